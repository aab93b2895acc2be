// Paging of the data table: every tab but PageSpeed is read from the back end 220 rows at a
// time. Each tab keeps the rows of one parameter key (crawl, tab, filter, search, sort); an
// answer for an older key or an older request is dropped.
const pagedLimit = 220;
const PAGED_TABS = new Set(SEO_TABS.map((t) => t.key).filter((k) => k !== 'pagespeed').concat(['errors', 'titleDupes', 'descDupes']));
let pagedState = {};
let pagedGenCounter = 0;

// The table's view state; the screen's script reads and changes it.
let tblTab = 'internal';
let tblSort = { col: -1, asc: true };
let tblFilter = 'all';
let tblRows = [];
let tblFilteredTotal = 0;
const tblRowHeight = 27;
const tblOverscan = 35;
let tblVirtualStart = 0;
let tblVirtualEnd = 0;

const TAB_ROUTES = {
  links: '/api/links', issues: '/api/issues', compare: '/api/compare',
  'redirect-chains': '/api/chains?type=redirect', 'canonical-issues': '/api/chains?type=canonical',
  'hreflang-issues': '/api/chains?type=hreflang', 'sitemap-issues': '/api/chains?type=sitemap',
};

function tabRoute(tab) { return TAB_ROUTES[tab] || '/api/table?tab=' + encodeURIComponent(tab); }

function newPagedState() {
  return { rows: [], total: null, loading: false, loaded: false, hasMore: true, paramKey: '', gen: 0 };
}

function pagedStateFor(tab) {
  if (!pagedState[tab]) pagedState[tab] = newPagedState();
  return pagedState[tab];
}

function tblSearchText() { const el = $('tblSearch'); return el ? el.value : ''; }

// "" when no column is sorted, else the sorted column's key, a colon and the direction.
function tblSortParam(tab) {
  const cols = COLS[tab] || [];
  const c = tblSort.col >= 0 ? cols[tblSort.col] : null;
  return c ? c.k + ':' + (tblSort.asc ? 'asc' : 'desc') : '';
}

function pagedParamKey(tab) {
  return [viewedCrawlID || 'current', tab, tblFilter || 'all', tblSearchText(), tblSortParam(tab)].join('|');
}

function resetPagedTab(tab) { pagedState[tab] = newPagedState(); }

function resetPagedTables() { pagedState = {}; }

function tabCount(tab) {
  const st = pagedState[tab];
  if (st && typeof st.total === 'number') return st.total;
  const totals = D.tableTotals || {};
  if (typeof totals[tab] === 'number') return totals[tab];
  if (tab === 'pagespeed') return pageSpeedRows(D.si).length;
  if (st) return st.rows.length;
  const held = { internal: D.rows, errors: D.errors, external: D.ext, titleDupes: D.titleDupes, descDupes: D.descDupes,
    issues: D.issues, links: D.links, compare: D.compare && D.compare.rows };
  return Array.isArray(held[tab]) ? held[tab].length : 0;
}

function loadedHint(held, total) {
  return tr('Загружено ', 'Loaded ') + held + ' / ' + total;
}

async function loadPagedRows(tab, append) {
  if (!PAGED_TABS.has(tab)) return;
  let st = pagedStateFor(tab);
  if (st.loading) return;
  const key = pagedParamKey(tab);
  if (!append && st.rows.length && st.paramKey !== key) { resetPagedTab(tab); st = pagedStateFor(tab); }
  st.paramKey = key;
  st.loading = true;
  st.gen = ++pagedGenCounter;
  const gen = st.gen;
  const offset = append ? st.rows.length : 0;
  const route = tabRoute(tab);
  const url = withViewedCrawl(route + (route.includes('?') ? '&' : '?') + 'offset=' + offset + '&limit=' + pagedLimit +
    '&filter=' + encodeURIComponent(tblFilter || 'all') + '&q=' + encodeURIComponent(tblSearchText()) +
    '&sort=' + encodeURIComponent(tblSortParam(tab)));
  setCopyHint(tr('Загружаю ', 'Loading ') + tab + '...');
  const current = () => pagedState[tab] === st && st.paramKey === key && st.gen === gen;
  try {
    const res = await fetch(url);
    if (!res.ok) throw new Error('HTTP ' + res.status);
    const a = await res.json();
    if (!current()) return;
    const answer = a && typeof a === 'object' ? a : {};
    let rows = answer.rows;
    if (!Array.isArray(rows)) rows = answer.links;
    if (!Array.isArray(rows)) rows = answer.compare && answer.compare.rows;
    if (!Array.isArray(rows)) rows = [];
    st.rows = append ? st.rows.concat(rows) : rows;
    st.total = typeof answer.total === 'number' ? answer.total : st.rows.length;
    st.hasMore = answer.hasMore === true || st.rows.length < st.total;
    st.loaded = !st.hasMore;
    st.loading = false;
    D.tableTotals = D.tableTotals || {};
    D.tableTotals[tab] = st.total;
    if (tab === tblTab && isShown('screen-table')) {
      applyTblFilter(true);
      setCopyHint(loadedHint(st.rows.length, st.total));
    }
    updateTblBadges();
  } catch (e) {
    if (!current()) return;
    st.loading = false;
    if (tab !== tblTab) return;
    if (isShown('screen-table')) buildTblBody(false);
    setCopyHint(tr('Не удалось загрузить: ', 'Loading failed: ') + ((e && e.message) || String(e)));
  }
}

function ensureHeavyTabData(tab) {
  if (!PAGED_TABS.has(tab)) return;
  const key = pagedParamKey(tab);
  let st = pagedStateFor(tab);
  if (st.paramKey && st.paramKey !== key) { resetPagedTab(tab); st = pagedStateFor(tab); }
  st.paramKey = key;
  if (st.loading || st.rows.length || st.loaded || st.hasMore === false) return;
  loadPagedRows(tab, false);
}

function maybeLoadMorePagedRows() {
  if (!PAGED_TABS.has(tblTab)) return;
  const st = pagedState[tblTab];
  if (!st || st.loading || !st.hasMore || !st.rows.length) return;
  if (tblVirtualEnd >= Math.max(0, st.rows.length - 60)) loadPagedRows(tblTab, true);
}
