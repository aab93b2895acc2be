// The crawl history after real crawls of the fixture: the history screen and its figures, a
// stored crawl opened read-only (every data and export request names it, none after going
// back), two quick openings, a snapshot that cannot be opened, the start field's suggestions
// and hostile addresses shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, openPage, crawlThroughRoute, waitToast, screenshot, listArtifacts } from './helpers.mjs';

const HOSTILE = '<img src=x onerror=window.__xss=1>"\'';
const accepted = { kestrum_eula_v2: 'accepted' };

let fixture;
let harness;
let site;
let siteCrawl;
let listCrawl;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  site = fixture.site.replace(/\/$/, '');
  // The site crawl, made last, stays the current crawl.
  const list = [site + '/', site + '/about'];
  listCrawl = (await crawlThroughRoute(harness, site + '/', { listMode: true, urlList: list.join('\n') })).crawlID;
  siteCrawl = (await crawlThroughRoute(harness, site + '/')).crawlID;
});
const sessions = [];
after(async () => {
  for (const s of sessions) await s.close().catch(() => {});
  harness.stop();
  fixture.stop();
  listArtifacts();
});

async function open(options = {}) {
  const s = await openPage(harness, { storage: accepted, ...options });
  sessions.push(s);
  return s;
}

const auditsDir = () => path.join(harness.dir, 'audits');
const api = async (p) => (await fetch(harness.base + p)).json();

// A snapshot file beside the real ones: a copy of the list crawl's snapshot under another id
// and address, finished `minutes` from now (started a minute before).
function writeSnapshotCopy(id, address, minutes) {
  const source = fs.readdirSync(auditsDir()).find((f) => f.startsWith(listCrawl));
  const doc = JSON.parse(fs.readFileSync(path.join(auditsDir(), source), 'utf8'));
  const at = (m) => new Date(Date.now() + m * 60000).toISOString().replace(/\.\d+Z$/, 'Z');
  const summary = { ...doc.history_summary, crawl_id: id, base_url: address, started_at: at(minutes - 1), finished_at: at(minutes) };
  fs.writeFileSync(path.join(auditsDir(), id + '.kscrawl.json'), JSON.stringify({ ...doc, base_url: address, history_summary: summary }));
}

// Requests that read crawl data or write exports, with the crawl they name ("" for none).
const DATA_PATHS = /^\/api\/(fullreport|table|links|issues|compare|chains|page-links|save\/.+|export\/start)$/;
function dataRequests(s, from = 0) {
  return s.requests.slice(from).filter((r) => DATA_PATHS.test(r.path)).map((r) => ({
    path: r.path,
    crawl: r.path === '/api/export/start' ? r.body.crawl_id : (new URLSearchParams(r.query).get('crawl_id') || ''),
  }));
}

async function showHistoryScreen(page) {
  await page.click('#navHistory');
  await page.waitForFunction(() => !historyLoading && isShown('screen-history'));
}

const figures = (page) => page.$$eval('#historyStats .hist-stat', (els) => els.map((e) => [
  e.querySelector('.hist-stat-label').textContent, e.querySelector('.hist-stat-num').textContent]));

const historyRows = (page) => page.$$eval('#historyBody .hist-row', (els) => els.map((e) => ({
  url: e.querySelector('.hist-url').textContent,
  meta: e.querySelector('.hist-meta').textContent,
  badge: e.querySelector('.hist-badge').textContent,
  tone: e.querySelector('.hist-badge').className.replace('hist-badge ', ''),
  id: e.querySelector('.hist-open').dataset.crawlId,
})));

test('the history screen lists the stored crawls with their figures, in both languages', async () => {
  const s = await open();
  const { page } = s;
  await showHistoryScreen(page);
  const listed = (await api('/api/history')).history;
  assert.equal(listed.length, 2);
  assert.deepEqual(await figures(page), [['Всего аудитов', '2'], ['На этой неделе', '2'],
    ['Страниц проверено', String(listed[0].pages + listed[1].pages)]]);
  const rows = await historyRows(page);
  assert.deepEqual(rows.map((r) => r.id), listed.map((h) => h.crawl_id));
  for (const [i, r] of rows.entries()) {
    const h = listed[i];
    assert.equal(r.url, h.base_url.replace(/^http:\/\//, ''));
    assert.match(r.meta, /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d · \d+ страниц · \d+ ошибок$/);
    // The listing leaves out a zero error count.
    const errors = h.errors || 0;
    assert.ok(r.meta.endsWith(' · ' + h.pages + ' страниц · ' + errors + ' ошибок'));
    assert.equal(r.badge, 'Готов');
    assert.equal(r.tone, errors > 0 ? 'has-errors' : 'clean');
  }
  // The site crawl has error pages, the two-page list crawl none.
  assert.deepEqual(rows.map((r) => r.tone).sort(), ['clean', 'has-errors']);
  assert.equal(await page.textContent('#screen-history .screen-sub'), 'Последние проверки и быстрый доступ к отчётам');
  assert.equal(await page.getAttribute('#navHistory', 'class'), 'side-btn active');
  assert.equal(await page.textContent('#statusText'), 'История аудитов');
  await screenshot(page, 'history-ru');
  await page.click('#sideBar .lang-btn[data-lang="en"]');
  await showHistoryScreen(page);
  assert.equal(await page.textContent('#screen-history .screen-title'), 'Audit history');
  await screenshot(page, 'history-en');
  assert.deepEqual(s.faults, []);
});

test('a stored crawl opens read-only; every data and export request names it until the current crawl is shown again', async () => {
  const s = await open();
  const { page } = s;
  await showHistoryScreen(page);
  const opened = s.requests.length;
  await page.click(`#historyBody .hist-open[data-crawl-id="${listCrawl}"]`);
  await page.waitForFunction(() => isShown('screen-report') && D.rows.length > 0);
  assert.equal(await page.evaluate(() => viewedCrawlID), listCrawl);
  assert.equal(await page.evaluate(() => D.rows.length), 2);
  assert.equal(await page.getAttribute('#navHistory', 'class'), 'side-btn active');
  assert.equal(await page.textContent('#reportReadyTitle'), 'Сохранённый аудит');
  assert.equal(await page.textContent('#statusReport'), 'Можно скачать');

  // The table, a row's links, a save and a job of the stored crawl.
  await page.click('#screen-report [data-rh="table"]');
  await page.waitForFunction(() => pagedState.internal && pagedState.internal.rows.length === 2);
  const linksAsked = page.waitForRequest((r) => r.url().includes('/api/page-links'));
  await page.click('#tblBody tr.tr-row td');
  await page.click('#detailTabs [data-detail-tab="in"]');
  await linksAsked;
  await page.click('.seo-tab[data-tab="links"]');
  await page.waitForFunction(() => pagedState.links && !pagedState.links.loading && pagedState.links.rows.length > 0);
  await page.evaluate(() => downloadTabCsv('links'));
  const linksFile = await waitToast(page, 'CSV links готов');
  await page.evaluate(() => downloadXlsx());
  const workbook = await waitToast(page, 'XLSX готов');
  const stored = dataRequests(s, opened);
  for (const p of ['/api/fullreport', '/api/table', '/api/links', '/api/page-links', '/api/save/tabcsv', '/api/export/start']) {
    assert.ok(stored.some((r) => r.path === p), p + ' asked');
  }
  assert.deepEqual(stored.filter((r) => r.crawl !== listCrawl), []);
  // The stored crawl's files are named from its own site and hold its two pages.
  assert.ok(fs.existsSync(path.join(auditsDir(), linksFile)));
  assert.ok(fs.existsSync(path.join(auditsDir(), workbook)));
  // Saving the crawl is refused: it is a copy already kept in the history.
  await page.keyboard.press('Control+s');
  assert.equal(await waitToast(page, 'Сохранённый аудит'), 'Эта копия уже хранится в истории.');
  assert.equal(s.requests.filter((r) => r.path === '/api/save/crawl').length, 0);

  const back = s.requests.length;
  await page.click('#navCurrent');
  await page.waitForFunction(() => isShown('screen-report') && viewedCrawlID === '' && D.rows.length > 2);
  await page.click('#screen-report [data-rh="table"]');
  await page.waitForFunction(() => pagedState.internal && pagedState.internal.rows.length > 2);
  await page.evaluate(() => downloadCsv());
  await waitToast(page, 'CSV готов');
  const current = dataRequests(s, back);
  assert.ok(current.some((r) => r.path === '/api/fullreport'));
  assert.ok(current.some((r) => r.path === '/api/table'));
  assert.ok(current.some((r) => r.path === '/api/save/csv'));
  assert.deepEqual(current.filter((r) => r.crawl !== ''), []);
  assert.deepEqual(s.faults, []);
});

test('opening one stored crawl and quickly another shows only the second', async () => {
  const s = await open();
  const { page } = s;
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route((u) => u.pathname === '/api/fullreport' && u.searchParams.get('crawl_id') === siteCrawl, async (route) => {
    await held;
    await route.continue();
  });
  await showHistoryScreen(page);
  await page.click(`#historyBody .hist-open[data-crawl-id="${siteCrawl}"]`);
  await page.waitForFunction(() => $('statusText').textContent === 'Открываю сохранённый аудит...');
  await page.click(`#historyBody .hist-open[data-crawl-id="${listCrawl}"]`);
  await page.waitForFunction(() => isShown('screen-report') && D.rows.length === 2);
  release();
  await page.waitForResponse((r) => new URL(r.url()).searchParams.get('crawl_id') === siteCrawl);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => viewedCrawlID), listCrawl);
  assert.equal(await page.evaluate(() => D.rows.length), 2);
  assert.equal(await page.evaluate(() => D.crawlID), listCrawl);
  assert.ok(await page.isVisible('#screen-report'));
  assert.deepEqual(s.faults, []);
});

test('a snapshot that cannot be read leads back to the history with its error, and the current crawl is loaded again', async () => {
  // A copy of a real snapshot, listed and then removed before it is opened.
  const gone = 'gone-20200101T000000.000000000Z-00000000000000aa';
  writeSnapshotCopy(gone, site + '/gone', -60 * 24 * 30);
  const s = await open();
  const { page } = s;
  await showHistoryScreen(page);
  assert.equal((await historyRows(page)).length, 3);
  fs.rmSync(path.join(auditsDir(), gone + '.kscrawl.json'));
  const before = s.requests.length;
  await page.click(`#historyBody .hist-open[data-crawl-id="${gone}"]`);
  assert.equal(await waitToast(page, 'Не удалось открыть историю'), 'HTTP 404');
  await page.waitForFunction(() => isShown('screen-history') && viewedCrawlID === '' && !historyLoading);
  await page.waitForFunction(() => D.rows.length > 0);
  assert.equal(await page.evaluate(() => D.crawlID), siteCrawl);
  const loads = dataRequests(s, before).filter((r) => r.path === '/api/fullreport').map((r) => r.crawl);
  assert.deepEqual(loads, [gone, '']);
  assert.equal((await historyRows(page)).length, 2);
  assert.deepEqual(s.faults, []);
});

// A history answer made by the test: `finished` and `started` are hours before now.
function historyEntry(id, { finished, started, pages = 3, errors = 0, status = 'done', base = 'https://site-' + id + '.example/' }) {
  const ago = (h) => (h === undefined ? '' : new Date(Date.now() - h * 3600 * 1000).toISOString());
  return { crawl_id: id, base_url: base, status, started_at: ago(started), finished_at: ago(finished), pages, errors, external: 0 };
}

test('the week counts entries of at most 7 × 24 hours ago; loading, failure and empty texts', async () => {
  let answer = { status: 500, body: 'boom' };
  let held = Promise.resolve();
  const s = await open({
    beforeLoad: (p) => p.route('**/api/history', async (route) => {
      await held;
      if (answer.status !== 200) await route.fulfill({ status: answer.status, contentType: 'text/plain', body: answer.body });
      else await route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer.body) });
    }),
  });
  const { page } = s;
  // The start-up load failed; the screen's own load is held to show its loading text.
  await page.waitForFunction(() => !historyLoading && historyError === 'HTTP 500');
  let release;
  held = new Promise((r) => { release = r; });
  await page.click('#navHistory');
  await page.waitForFunction(() => historyLoading);
  assert.equal(await page.textContent('#historyBody'), 'Загружаю историю...');
  release();
  await page.waitForFunction(() => !historyLoading);
  assert.equal(await page.textContent('#historyBody'), 'Не удалось загрузить историю: HTTP 500');

  answer = { status: 200, body: { ok: true, history: [], problems: [] } };
  await showHistoryScreen(page);
  assert.equal(await page.textContent('#historyBody'), 'История появится после первого завершённого аудита.');

  const entries = [
    historyEntry('a', { finished: 6 * 24 + 23, started: 8 * 24, pages: 5, errors: 2 }),
    historyEntry('b', { finished: 7 * 24 + 1, started: 7 * 24 + 2, pages: 7 }),
    historyEntry('c', { started: 2, pages: 11, status: 'cancelled' }),
    historyEntry('d', { pages: 13, status: 'cancelled', errors: 1 }),
  ];
  answer = { status: 200, body: { ok: true, history: entries, problems: [] } };
  await showHistoryScreen(page);
  assert.deepEqual(await figures(page), [['Всего аудитов', '4'], ['На этой неделе', '2'], ['Страниц проверено', '36']]);
  const rows = await historyRows(page);
  assert.deepEqual(rows.map((r) => [r.url, r.badge, r.tone]), [
    ['site-a.example/', 'Готов', 'has-errors'], ['site-b.example/', 'Готов', 'clean'],
    ['site-c.example/', 'Остановлен', 'clean'], ['site-d.example/', 'Остановлен', 'has-errors'],
  ]);
  assert.equal(rows[3].meta, '— · 13 страниц · 1 ошибок');

  // A later failure keeps the list that was shown.
  answer = { status: 503, body: 'down' };
  await showHistoryScreen(page);
  assert.equal((await historyRows(page)).length, 4);
  assert.equal(await page.evaluate(() => historyError), 'HTTP 503');
  assert.deepEqual(s.faults, []);
});


test('start-field suggestions: one per address whatever its letter case, at most 12, filtered by the typed text; hostile addresses stay text', async () => {
  const hostileAddress = 'http://127.0.0.1:9/' + HOSTILE;
  const extra = Array.from({ length: 12 }, (_, i) => 'https://shop' + i + '.example/');
  // Newest first: the hostile address, the two spellings of one address, then the shops.
  [hostileAddress, 'https://Example.COM/Catalog/', 'https://example.com/catalog/', ...extra].forEach((address, i) => {
    writeSnapshotCopy('copy-20240101T000000.000000000Z-' + String(i).padStart(16, '0'), address, 30 - i);
  });
  const s = await open();
  const { page } = s;
  await page.waitForFunction(() => !historyLoading && historyCache.length > 10);
  const listed = (await api('/api/history')).history.map((h) => h.base_url);
  assert.ok(listed.includes(hostileAddress));

  const shown = async () => page.$$eval('#urlSuggest .url-suggest-item', (els) => els.map((e) => [
    e.querySelector('.url-suggest-host').textContent, e.querySelector('.url-suggest-url').textContent, e.dataset.url]));
  // The field has the focus from the page load, before the history was in.
  await page.evaluate(() => document.activeElement.blur());
  await page.click('#urlInp');
  assert.ok(await page.isVisible('#urlSuggest'));
  assert.equal(await page.textContent('#urlSuggest .url-suggest-head span'), 'Сохранённые сайты');
  let items = await shown();
  assert.equal(items.length, 12);
  // The first twelve distinct addresses in history order; the case twin is dropped.
  const distinct = [];
  for (const a of listed) if (a && !distinct.some((d) => d.toLowerCase() === a.toLowerCase())) distinct.push(a);
  assert.deepEqual(items.map((i) => i[1]), distinct.slice(0, 12));
  assert.equal(distinct.filter((a) => a.toLowerCase() === 'https://example.com/catalog/').length, 1);
  await screenshot(page, 'url-suggest-ru');

  const cases = [
    ['catalog', ['example.com/catalog']],
    ['HTTPS://EXAMPLE.com/cat', ['example.com/catalog']],
    ['http://example.com', ['example.com/catalog']],
    ['onerror=window', ['127.0.0.1:9/' + HOSTILE]],
    ['nothing-like-it', []],
  ];
  for (const [typed, hosts] of cases) {
    await page.fill('#urlInp', typed);
    items = await shown();
    if (!hosts.length) { assert.ok(await page.isHidden('#urlSuggest'), typed); continue; }
    assert.deepEqual(items.map((i) => i[0].toLowerCase()), hosts.map((h) => h.toLowerCase()), typed);
  }
  await page.fill('#urlInp', 'onerror');
  assert.equal(await page.textContent('#urlSuggest .url-suggest-url'), hostileAddress);
  assert.equal(await page.$$eval('#urlSuggest img', (els) => els.length), 0);
  await page.click('#urlSuggest .url-suggest-item');
  assert.equal(await page.inputValue('#urlInp'), hostileAddress);
  assert.ok(await page.isHidden('#urlSuggest'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'urlInp');

  // Escape, the close button and a click outside the field close the box.
  for (const close of [() => page.keyboard.press('Escape'), () => page.click('#urlSuggest .url-suggest-close'), () => page.click('.start-hero')]) {
    await page.fill('#urlInp', '');
    await page.locator('#urlInp').dispatchEvent('input');
    assert.ok(await page.isVisible('#urlSuggest'));
    await close();
    assert.ok(await page.isHidden('#urlSuggest'));
  }

  // The history screen shows the hostile address as its text, too.
  await showHistoryScreen(page);
  const rows = await historyRows(page);
  assert.ok(rows.some((r) => r.url === '127.0.0.1:9/' + HOSTILE));
  assert.equal(await page.$$eval('#screen-history img', (els) => els.length), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(s.faults, []);
});
