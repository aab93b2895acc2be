#pragma once
// Installs the site-fact steps of the end-of-crawl pass in the crawl's service entries: the
// site probes, the text-uniqueness check and the background PageSpeed run. The program and
// the harness call it once at start-up.

namespace zv {

void installSiteFactServices();

}  // namespace zv
