#pragma once
// A response writer for transports that answer from another thread: it keeps the answer in memory
// until the handler ends, or until its first flush, when the head and the bytes so far go out and
// every later write is sent on as a chunk. The transport supplies the three steps.

#include <functional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace zv::http {

class StreamingWriter : public ResponseWriter {
 public:
  struct Transport {
    // The head and the first bytes; streaming is false when the handler ended without flushing
    // (the body is then the whole answer). False when the answer cannot be started.
    std::function<bool(int status, const HeaderMap& headers, std::string body, bool streaming)>
        start;
    // A later chunk of a streamed answer; false when the client has gone.
    std::function<bool(std::string_view chunk)> send;
    // The end of a streamed answer.
    std::function<void()> end;
  };

  StreamingWriter(Transport transport, std::shared_ptr<RequestContext> context);

  HeaderMap& header() override { return headers_; }
  void writeHeader(int status) override;
  void write(std::string_view data) override;
  bool flush() override;
  bool sent() const override { return started_; }
  bool discard() override;

  // Called by the transport once the handler has returned: sends a buffered answer whole, or
  // ends a streamed one.
  void complete();

 private:
  Transport transport_;
  std::shared_ptr<RequestContext> context_;
  int status_ = 0;
  HeaderMap headers_;
  std::string pending_;
  bool started_ = false;
  bool failed_ = false;
  bool completed_ = false;
};

}  // namespace zv::http
