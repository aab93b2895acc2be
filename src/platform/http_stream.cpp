/*
 * Carries an answer from buffered, through streaming after the first flush, to completed. A failed
 * flush or chunk sets failed_ and finishes the context, so the handler can notice and later writes
 * are dropped. complete() acts once and finishes the context in every case.
 */
#include "platform/http_stream.h"

namespace zv::http {

StreamingWriter::StreamingWriter(Transport transport, std::shared_ptr<RequestContext> context)
    : transport_(std::move(transport)), context_(std::move(context)) {}

void StreamingWriter::writeHeader(int status) {
  if (status_ == 0) status_ = status;
}

void StreamingWriter::write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  if (failed_ || completed_) return;
  if (!started_) {
    pending_.append(data);
    return;
  }
  if (!data.empty() && !transport_.send(data)) {
    failed_ = true;
    context_->finish();
  }
}

bool StreamingWriter::flush() {
  if (failed_ || completed_) return false;
  // Once started, writes go straight to the transport, so nothing is left to flush.
  if (started_) return true;
  if (status_ == 0) status_ = 200;
  started_ = true;
  if (!transport_.start(status_, headers_, std::move(pending_), true)) {
    failed_ = true;
    context_->finish();
    return false;
  }
  pending_.clear();
  return true;
}

bool StreamingWriter::discard() {
  if (started_) return false;
  status_ = 0;
  headers_.clear();
  pending_.clear();
  return true;
}

void StreamingWriter::complete() {
  if (completed_) return;
  completed_ = true;
  if (!started_) {
    started_ = true;
    transport_.start(status_ == 0 ? 200 : status_, headers_, std::move(pending_), false);
  } else {
    // Reached after a failed start or send as well, so the transport must accept end() then.
    transport_.end();
  }
  context_->finish();
}

}  // namespace zv::http
