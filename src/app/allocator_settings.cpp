// The settings the application binaries' allocator starts with. The allocator reads them before
// its first allocation; the MALLOC_CONF environment variable still overrides each of them.
//
// narenas:1 — one arena for the whole process. A crawl allocates on its workers and frees on the
// coordinator, the rows publisher and the end-of-crawl helpers; with the default of four arenas
// per core, the room one thread frees stays in an arena that the threads allocating next do not
// use, and resident memory grows by it. The per-thread caches keep the frequent small
// allocations off the arena's locks, so the single arena costs no measurable time.
//
// oversize_threshold:65536 — blocks from 64 KiB up come from the allocator's arena for large
// blocks, whose freed pages go back to the system at once rather than after the decay time: the
// large buffers a crawl's last steps build and drop one after another then do not add up.
//
// tcache_max:1024 — each thread keeps freed blocks of up to 1 KiB for its own next allocations
// (32 KiB by default). The caches of a crawl's thirty-odd threads held about 9 MB of freed blocks;
// larger blocks now go back to the arena, where any thread reuses them.
extern "C" {
const char* malloc_conf = "narenas:1,oversize_threshold:65536,tcache_max:1024";
}
