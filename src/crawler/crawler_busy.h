#pragma once
// The busy slot that a crawl and a re-check of unanswered pages share.

namespace zv {

// Held by a re-check for its whole run. Not acquired while a crawl runs or another re-check
// holds it; while it is held, claimCrawlStart refuses.
class RecheckSlot {
 public:
  RecheckSlot();
  ~RecheckSlot();
  RecheckSlot(const RecheckSlot&) = delete;
  RecheckSlot& operator=(const RecheckSlot&) = delete;
  bool acquired() const { return acquired_; }

 private:
  bool acquired_ = false;
};

}  // namespace zv
