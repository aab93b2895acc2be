#pragma once
// Giving the heap's free room back to the system after a large release (the copies of the
// end-of-crawl pass, a history text of gigabytes), so that resident memory follows what is in use.

namespace zv {

// Returns the pages the allocator holds free to the system: every arena's unused pages are
// purged when the program runs on the allocator its application binaries link, and the C
// library's heap is trimmed otherwise (the tests and the sanitizer builds). Safe from any thread.
void returnFreeHeapToSystem();

}  // namespace zv
