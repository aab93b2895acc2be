// The links of one page (inlinks, internal and external outlinks), asked for once per page and
// kept until the shown crawl changes. Keys are normalised page addresses, so addresses that
// differ only by a fragment or a trailing slash share one entry.
let pageLinksCache = new Map();
let pageLinksLoading = new Map();
let pageLinksGeneration = 0;

const PAGE_LINK_VIEWS = ['in', 'out', 'extout'];

function pageLinksAddress(row) {
  if (!row) return '';
  return String(row.url || row.target || '');
}

function pageLinksKey(address) {
  const text = String(address || '');
  let u;
  try { u = new URL(text); } catch (e) { return text.replace(/\/+$/, ''); }
  u.hash = '';
  if (u.pathname !== '/') u.pathname = u.pathname.replace(/\/+$/, '');
  return u.href.replace(/\/$/, '');
}

function pageLinksState(fields) {
  return { loading: false, error: '', inlinks: [], internalOutlinks: [], externalOutlinks: [], ...fields };
}


function pageLinksForRow(row) {
  const address = pageLinksAddress(row);
  const key = pageLinksKey(address);
  if (!key) return pageLinksState({ error: tr('URL страницы не указан', 'Page URL is missing') });
  const cached = pageLinksCache.get(key);
  if (cached) return cached;
  if (!pageLinksLoading.has(key)) requestPageLinks(key, address);
  return pageLinksState({ loading: true });
}

async function requestPageLinks(key, address) {
  const generation = pageLinksGeneration;
  pageLinksLoading.set(key, true);
  const path = withViewedCrawl('/api/page-links?url=' + encodeURIComponent(address));
  let state;
  try {
    const res = await fetch(path);
    if (!res.ok) throw new Error('HTTP ' + res.status);
    const a = (await res.json()) || {};
    state = pageLinksState({
      inlinks: detailListOf(a.inlinks), internalOutlinks: detailListOf(a.internalOutlinks), externalOutlinks: detailListOf(a.externalOutlinks),
    });
  } catch (e) {
    state = pageLinksState({ error: (e && e.message) || 'request failed' });
  }
  // A reset meanwhile belongs to another crawl: its answer is dropped.
  if (generation !== pageLinksGeneration) return;
  pageLinksCache.set(key, state);
  pageLinksLoading.delete(key);
  if (selectedTblRow && pageLinksKey(pageLinksAddress(selectedTblRow)) === key && PAGE_LINK_VIEWS.includes(detailTab)) {
    renderDetailBody();
  }
}

function resetPageLinksCache() {
  pageLinksGeneration++;
  pageLinksCache = new Map();
  pageLinksLoading = new Map();
}
