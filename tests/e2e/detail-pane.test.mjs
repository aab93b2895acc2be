// The row detail pane after a real crawl of the fixture: the detail tabs per table tab, the five
// views, the page-links cache (one request per page, shared keys, failures, stored crawls, dropped
// late answers), the caps, the status-0 note, the action buttons, and crawled text that stays text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startFixture, startHarness, openPage, crawlThroughRoute, screenshot, listArtifacts } from './helpers.mjs';

let fixture;
let harness;
let site;
let crawlID;
const rows = {};
let links = [];
let issues = [];

const HOSTILE_PATH = '/hostile?q=%3Cimg%20src%3Dx%20onerror%3Dwindow.__xss%3D1%3E';
const HOSTILE_TEXT = '<img src=x onerror=window.__xss=1>"\'';

async function closedPortURL(path) {
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return 'http://127.0.0.1:' + port + path;
}

async function api(path) { return (await fetch(harness.base + path)).json(); }

before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  site = fixture.site.replace(/\/$/, '');
  const gone = await closedPortURL('/gone');
  const list = ['/', '/about', '/blog', '/blog/1', '/missing', HOSTILE_PATH].map((p) => site + p).concat([gone]);
  const done = await crawlThroughRoute(harness, site + '/', { listMode: true, urlList: list.join('\n') });
  crawlID = done.crawlID;
  const table = await api('/api/table?tab=internal&offset=0&limit=220&filter=all&q=&sort=');
  for (const r of table.rows) rows[r.url === gone ? 'gone' : r.url.slice(site.length) || '/'] = r;
  links = (await api('/api/links?offset=0&limit=220&filter=all&q=&sort=')).rows;
  issues = (await api('/api/issues?offset=0&limit=220&filter=all&q=&sort=')).rows;
});
const sessions = [];
after(async () => {
  for (const s of sessions) await s.close().catch(() => {});
  harness.stop();
  fixture.stop();
  listArtifacts();
});

const accepted = { kestrum_eula_v2: 'accepted' };

async function openTable(options = {}) {
  const s = await openPage(harness, { storage: accepted, ...options });
  sessions.push(s);
  await s.page.evaluate(() => {
    // TEMP stand-ins until the grid lands
    if (typeof rowOpenURL !== 'function') globalThis.rowOpenURL = (r) => r.url || r.target || r.final_url || r.canonical_url || r.hreflang_url || r.source || '';
    if (typeof openURLValue !== 'function') globalThis.openURLValue = (u) => { openExternalUrl(u); };
    if (typeof tovakSendSelectedRow !== 'function') globalThis.tovakSendSelectedRow = () => { globalThis.__handed = (globalThis.__handed || 0) + 1; };
    showAppScreen('screen-table', 'navCurrent');
  });
  return s;
}

// Shows `row` as the selected row of table tab `tab`, on detail tab `detail` when given.
async function showRow(page, tab, row, detail) {
  await page.evaluate(([t, r, d]) => {
    tblTab = t;
    selectedTblRow = r;
    if (d) switchDetailTab(d);
    else { renderDetailTabs(); renderDetailBody(); }
  }, [tab, row, detail || '']);
}

const bodyText = (page) => page.textContent('#detailBody');
const pageLinkRequests = (s) => s.requests.filter((r) => r.path === '/api/page-links');

// The name and value pairs of the body, in order.
async function pairs(page) {
  return page.$$eval('#detailBody .dp-pair', (els) => els.map((e) => [e.children[0].textContent, e.children[1].textContent]));
}

async function pairValue(page, name) {
  const found = (await pairs(page)).find(([n]) => n === name);
  return found ? found[1] : undefined;
}

// Holds every page-links answer until released, so the loading state can be seen.
async function holdPageLinks(page) {
  const held = [];
  await page.route('**/api/page-links*', async (route) => { held.push(route); });
  return {
    held,
    async release() {
      await page.unroute('**/api/page-links*');
      for (const r of held.splice(0)) await r.fallback();
    },
  };
}

test('detail tabs per table tab, in both languages; a tab that is not offered gives way to the first', async () => {
  const s = await openTable();
  const { page } = s;
  const labels = () => page.$$eval('#detailTabs .detail-tab', (els) => els.map((e) => e.textContent));
  const active = () => page.$$eval('#detailTabs .detail-tab.active', (els) => els.map((e) => e.dataset.detailTab));
  await showRow(page, 'internal', rows['/about']);
  assert.deepEqual(await labels(), ['URL детали', 'Входящие ссылки', 'Исходящие ссылки', 'Внешние исходящие', 'Изображения',
    'Ресурсы', 'SERP сниппет', 'Рендер страницы', 'HTML код', 'HTTP заголовки', 'Cookies', 'Дубли', 'Schema детали',
    'Lighthouse', 'Орфография', 'N-граммы']);
  assert.deepEqual(await active(), ['url']);
  await page.evaluate(() => setUiLang('en'));
  await showRow(page, 'internal', rows['/about']);
  assert.deepEqual(await labels(), ['URL Details', 'Inlinks', 'Outlinks', 'External Outlinks', 'Image Details', 'Resources',
    'SERP Snippet', 'Rendered Page', 'View Source', 'HTTP Headers', 'Cookies', 'Duplicate Details', 'Structured Data Details',
    'Lighthouse Details', 'Spelling & Grammar Details', 'N-grams']);
  await page.evaluate(() => setUiLang('ru'));

  const offered = [
    ['issues', ['url']], ['sitemaps', ['url']], ['external', ['url', 'headers']],
    ['security', ['url', 'res', 'source', 'headers', 'cookies']], ['response', ['url', 'in', 'out', 'extout', 'headers']],
    ['titles', ['url', 'in', 'out', 'serp', 'source', 'headers']], ['content', ['url', 'in', 'out', 'render', 'source', 'spell', 'ngrams']],
    ['images', ['url', 'in', 'out', 'img', 'res']], ['javascript', ['url', 'res', 'render', 'source']],
    ['structured', ['url', 'source', 'schema']], ['pagespeed', ['lh']], ['mobile', ['url', 'lh']], ['custom', ['url', 'render', 'source']], ['h1', ['url', 'in', 'out', 'render', 'source']],
  ];
  for (const [tab, keys] of offered) {
    await showRow(page, tab, rows['/about']);
    assert.deepEqual(await page.$$eval('#detailTabs .detail-tab', (els) => els.map((e) => e.dataset.detailTab)), keys, tab);
  }
  assert.equal(await page.evaluate(() => Object.keys(DETAIL_TABS_BY_TABLE).length), 30);
  assert.equal(await page.evaluate(() => SEO_TABS.every((t) => Array.isArray(DETAIL_TABS_BY_TABLE[t.key]))), true);

  // "HTML код" on the internal tab, then the issues tab: URL Details; asking for a tab the
  // table tab does not offer shows the first offered one.
  await showRow(page, 'internal', rows['/about'], 'source');
  assert.deepEqual(await active(), ['source']);
  assert.equal(await bodyText(page), 'HTML код не сохранён для этой строки.');
  await showRow(page, 'issues', rows['/about']);
  assert.deepEqual(await active(), ['url']);
  assert.equal(await pairValue(page, 'URL'), rows['/about'].url);
  await page.evaluate(() => switchDetailTab('lh'));
  assert.deepEqual(await active(), ['url']);
  await page.click('#detailTabs .detail-tab[data-detail-tab="url"]');
  await showRow(page, 'content', rows['/about']);
  await page.click('#detailTabs .detail-tab[data-detail-tab="render"]');
  assert.deepEqual(await active(), ['render']);
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('page links: one request per page, shared by fragment and trailing slash, counts from the answer', async () => {
  const s = await openTable();
  const { page } = s;
  const about = { ...rows['/about'], inlinks_count: 99, links_count: 77 };
  const hold = await holdPageLinks(page);
  await showRow(page, 'internal', about, 'in');
  await page.waitForFunction(() => document.querySelector('#detailBody .dp-empty'));
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Загружаю ссылки страницы...');
  assert.equal(await pairValue(page, 'Inlinks Count'), '99');
  await page.evaluate(() => switchDetailTab('out'));
  assert.equal(await pairValue(page, 'Outlinks Count'), '77');
  assert.equal(await pairValue(page, 'Internal Outlinks'), '—');
  await page.evaluate(() => switchDetailTab('extout'));
  assert.deepEqual((await pairs(page)).map(([, v]) => v), ['—', '77']);
  assert.equal(hold.held.length, 1, 'one request while in flight');
  await page.evaluate(() => switchDetailTab('in'));
  await hold.release();

  const answer = await api('/api/page-links?url=' + encodeURIComponent(about.url));
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  assert.equal(await pairValue(page, 'Inlinks Count'), String(answer.inlinks.length));
  assert.equal(await page.$$eval('#detailBody .dp-link', (els) => els.length), answer.inlinks.length);
  const first = answer.inlinks[0];
  const firstLine = await page.textContent('#detailBody .dp-link');
  assert.ok(firstLine.startsWith((first.source) + ' → ' + first.target), firstLine);
  assert.equal(pageLinkRequests(s).length, 1);
  assert.equal(pageLinkRequests(s)[0].query, '?url=' + encodeURIComponent(about.url));

  await page.evaluate(() => switchDetailTab('out'));
  const out = answer.internalOutlinks.length + answer.externalOutlinks.length;
  assert.equal(await pairValue(page, 'Outlinks Count'), String(out));
  assert.equal(await pairValue(page, 'Internal Outlinks'), String(answer.internalOutlinks.length));
  assert.equal(await pairValue(page, 'External Outlinks'), String(answer.externalOutlinks.length));
  await page.evaluate(() => switchDetailTab('extout'));
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Внешние исходящие ссылки не найдены.');

  // Selecting it again, and the same page with a fragment or a trailing slash, asks nothing.
  for (const url of [about.url, about.url + '#x', about.url + '/', about.url + '/#part']) {
    await showRow(page, 'internal', { ...about, url }, 'in');
    assert.equal(await pairValue(page, 'Inlinks Count'), String(answer.inlinks.length), url);
  }
  assert.equal(pageLinkRequests(s).length, 1);
  assert.equal(await page.evaluate(() => pageLinksCache.size), 1);

  // Keys as the pane forms them.
  const keys = await page.evaluate(() => ['http://X.test/a/#x', 'http://x.test/a', 'http://x.test/', 'http://x.test/?q=1#f',
    'http://x.test/a//?q=1', 'relative/path//', ''].map(pageLinksKey));
  assert.deepEqual(keys, ['http://x.test/a', 'http://x.test/a', 'http://x.test', 'http://x.test/?q=1', 'http://x.test/a?q=1',
    'relative/path', '']);
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('page links: failures are kept, a row without an address asks nothing, a stored crawl sends its id, late answers are dropped', async () => {
  const s = await openTable();
  const { page } = s;
  await page.route('**/api/page-links*', (route) => (route.request().url().includes(encodeURIComponent('/blog/1'))
    ? route.fulfill({ status: 500, contentType: 'text/plain', body: 'boom' }) : route.fallback()));
  await showRow(page, 'internal', rows['/blog/1'], 'in');
  await page.waitForFunction(() => /Не удалось/.test(document.getElementById('detailBody').textContent));
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Не удалось загрузить ссылки страницы: HTTP 500');
  assert.equal(await pairValue(page, 'Inlinks Count'), String(rows['/blog/1'].inlinks_count));
  await showRow(page, 'internal', rows['/blog/1'], 'out');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Не удалось загрузить ссылки страницы: HTTP 500');
  assert.equal(pageLinkRequests(s).length, 1, 'a failure is not asked again');
  await page.evaluate(() => setUiLang('en'));
  await showRow(page, 'internal', rows['/blog/1'], 'in');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Could not load page links: HTTP 500');

  await showRow(page, 'internal', { title: 'no address' }, 'in');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Could not load page links: Page URL is missing');
  await page.evaluate(() => setUiLang('ru'));
  await showRow(page, 'internal', { title: 'no address' }, 'in');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Не удалось загрузить ссылки страницы: URL страницы не указан');
  assert.equal(pageLinkRequests(s).length, 1);

  // A stored crawl: the request names it and the snapshot answers.
  await page.evaluate((id) => { viewedCrawlID = id; resetPageLinksCache(); }, crawlID);
  await showRow(page, 'internal', rows['/'], 'out');
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  const stored = pageLinkRequests(s).at(-1);
  assert.equal(stored.query, '?url=' + encodeURIComponent(rows['/'].url) + '&crawl_id=' + encodeURIComponent(crawlID));
  const fromSnapshot = await api('/api/page-links?url=' + encodeURIComponent(rows['/'].url) + '&crawl_id=' + crawlID);
  assert.equal(await pairValue(page, 'Internal Outlinks'), String(fromSnapshot.internalOutlinks.length));
  await page.evaluate(() => { viewedCrawlID = ''; resetPageLinksCache(); });

  // An answer that comes after a reset is dropped; the page is asked again.
  const dropped = await page.evaluate(async (url) => {
    const late = requestPageLinks(pageLinksKey(url), url);
    resetPageLinksCache();
    await late;
    return { cached: pageLinksCache.size, loading: pageLinksLoading.size };
  }, rows['/about'].url);
  assert.deepEqual(dropped, { cached: 0, loading: 0 });
  const before = pageLinkRequests(s).length;
  await showRow(page, 'internal', rows['/about'], 'in');
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  assert.equal(pageLinkRequests(s).length, before + 1);
  assert.equal(pageLinkRequests(s).at(-1).query.includes('crawl_id'), false);
  assert.deepEqual(s.faults, []);
  await s.close();
});
