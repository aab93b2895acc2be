#pragma once
// Destroying what an operation no longer needs (the crawl a load has just replaced: hundreds of
// megabytes of rows, link records and inlink entries) on a thread of its own, so the operation
// returns without waiting for the memory to be freed. Releases run one after another in the
// order they were handed over; whatever is still queued when the program ends is released then.

#include <functional>

namespace zv {

// Runs `release` on the release thread (on the calling thread when no thread can be started).
// It must own what it destroys and must not throw; an exception it throws is dropped.
void releaseInBackground(std::function<void()> release);

// Returns once every release handed over before the call has run.
void waitForBackgroundReleases();

}  // namespace zv
