// Helpers of the data-table browser tests: the light report loaded into the page, the table
// opened, prepared table answers served through request interception, and waits on the grid.

// Loads the current crawl's light report into the page and shows the report screen.
export async function loadAudit(page) {
  await page.evaluate(async () => { await refreshFullReport(false); showReport('navCurrent'); });
}

export async function openTable(page) {
  await page.click('#screen-report [data-rh="table"]');
  await page.waitForSelector('#screen-table:not([hidden])');
}

// Waits until the shown tab is `tab` and its first answer (or the page's own rows) is in.
export async function waitTab(page, tab) {
  await page.waitForFunction((t) => {
    if (tblTab !== t) return false;
    if (!PAGED_TABS.has(t)) return true;
    const st = pagedState[t];
    return !!st && !st.loading && (st.rows.length > 0 || st.hasMore === false);
  }, tab);
}

export async function clickTab(page, tab) {
  await page.click(`.seo-tab[data-tab="${tab}"]`);
  await waitTab(page, tab);
}

export async function nextFrame(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

export async function scrollGrid(page, top) {
  await page.evaluate((y) => { document.getElementById('tblWrap').scrollTop = y; }, top);
  await nextFrame(page);
}

export function tableQueries(requests, path = '/api/table') {
  return requests.filter((r) => r.path === path).map((r) => new URLSearchParams(r.query));
}

// Serves `rows` on the requests `match` accepts as the table routes would: the filter keywords
// "4xx" and "all", a substring search on the address, sorting by a field, offset and limit.
// `hold(query)` may return a promise that delays the answer.
export async function servePagedRows(page, match, rows, { hold } = {}) {
  await page.route((u) => match(u), async (route) => {
    const q = new URL(route.request().url()).searchParams;
    if (hold) await hold(q);
    let list = rows;
    const filter = q.get('filter') || 'all';
    if (filter === '4xx') list = list.filter((r) => r.status >= 400 && r.status < 500);
    const search = (q.get('q') || '').trim().toLowerCase();
    if (search) list = list.filter((r) => String(r.url).toLowerCase().includes(search));
    const [field, dir] = (q.get('sort') || '').split(':');
    if (field) {
      list = list.slice().sort((a, b) => String(a[field]).localeCompare(String(b[field])));
      if (dir === 'desc') list.reverse();
    }
    const offset = Number(q.get('offset')) || 0;
    const limit = Number(q.get('limit')) || 200;
    const page = list.slice(offset, offset + limit);
    await route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ tab: q.get('tab') || 'internal', rows: page, total: list.length, offset, limit, hasMore: offset + page.length < list.length }),
    });
  });
}

export function tableRoute(tab) {
  return (u) => u.pathname === '/api/table' && u.searchParams.get('tab') === tab;
}

export const accepted = { kestrum_eula_v2: 'accepted' };
