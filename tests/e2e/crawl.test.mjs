// Crawls from the window against the fixture site: the start record the page posts, refusals,
// the run to its report, a stop, a lost crawl followed again, the frozen log, and crawled text
// that must stay text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts } from './helpers.mjs';

let fixture;
let harness;
before(async () => { fixture = await startFixture(); harness = await startHarness(fixture); });
after(() => { harness.stop(); fixture.stop(); listArtifacts(); });

const accepted = { kestrum_eula_v2: 'accepted' };

// Until the light report route is served, the page gets a light answer made of what the
// progress route counted, so the crawl run can be followed to its end.
async function lightReportFallback(page) {
  await page.route('**/api/fullreport*', async (route) => {
    const real = await route.fetch();
    if (real.status() !== 404) return route.fulfill({ response: real });
    const progress = await (await fetch(new URL('/api/progress', route.request().url()))).json();
    const rows = Array.from({ length: progress.total || 0 }, (_, i) => ({ url: 'row-' + i, status_code: 200 }));
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ crawlID: '', siteInfo: { base_url: progress.url || '', ps_status: 'skipped' }, internal: rows, errors: [], external: [], titleDupes: [], descDupes: [], sitemapURLs: [], tableTotals: { internal: rows.length, errors: 0 }, light: true, historical: false, issues: [] }) });
  });
}

async function waitStatus(page, text, timeout = 60000) {
  await page.waitForFunction((t) => document.getElementById('statusText').textContent === t, text, { timeout });
}

test('the start record: limits, time-outs, uniqueness, addresses and the URL list', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page } = s;
  const bodies = [];
  await page.route('**/api/start', (route) => {
    bodies.push(route.request().postDataJSON());
    return route.fulfill({ contentType: 'application/json', body: '{"error":"test refusal"}' });
  });
  async function startWith({ url = 'fixture.test', timeout = '', unique = '' }) {
    await page.click('#navSettings');
    await page.fill('#settingsTimeout', timeout);
    await page.fill('#settingsUniquePercent', unique);
    await page.click('#navNew');
    await page.fill('#urlInp', url);
    await page.click('#startBtn');
    await page.waitForSelector('#infoModal:not([hidden])');
    assert.equal(await page.textContent('#infoModalTitle'), 'Аудит не запущен');
    assert.equal(await page.textContent('#infoModalBody'), 'test refusal');
    await page.click('#infoModalOk');
    return bodies[bodies.length - 1];
  }
  const cases = [
    [{ timeout: '' }, { timeoutSec: 15, maxPages: 0, workers: 20, url: 'https://fixture.test' }],
    [{ timeout: '7' }, { timeoutSec: 7 }],
    [{ timeout: '3.9' }, { timeoutSec: 3 }],
    [{ unique: '87.5' }, { uniquePercent: 87.5, uniqueChecked: true }],
    [{ unique: '150' }, { uniquePercent: 100, uniqueChecked: true }],
    [{ unique: '' }, { uniquePercent: 0, uniqueChecked: false }],
    [{ url: 'example.test/a' }, { url: 'https://example.test/a' }],
    [{ url: 'HTTP://X.TEST' }, { url: 'HTTP://X.TEST' }],
  ];
  for (const [input, expected] of cases) {
    const body = await startWith(input);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(body[k], v, JSON.stringify(input) + ' ' + k);
    assert.equal(Object.keys(body).length, 37);
  }
  assert.equal(s.eventsNamed('crawl_start_error').length, cases.length);
  assert.deepEqual(s.eventsNamed('crawl_start_error')[0].body, { event: 'crawl_start_error', count: 0, success: false });

  // A list of four lines that name one page.
  await page.click('#startModeList');
  await page.fill('#urlListInp', 'example.test/a\n# a comment\n\nHTTPS://EXAMPLE.TEST:443/a#part');
  assert.equal(await page.textContent('#listUrlCount'), '1 URL');
  await page.click('#startBtn');
  await page.waitForSelector('#infoModal:not([hidden])');
  await page.click('#infoModalOk');
  const list = bodies[bodies.length - 1];
  assert.equal(list.listMode, true);
  assert.equal(list.url, 'https://example.test/a');
  assert.equal(list.urlList, 'https://example.test/a');
  await page.fill('#urlListInp', '# nothing\n\n');
  const before = bodies.length;
  await page.click('#startBtn');
  assert.equal(await page.textContent('#downloadToastTitle'), 'Список URL пуст');
  assert.equal(bodies.length, before);
  await page.click('#startModeSpider');
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('a crawl runs to its report; secrets stay out of storage; crawled text stays text', async () => {
  const s = await openPage(harness, { storage: accepted, beforeLoad: lightReportFallback });
  const { page } = s;
  await page.click('#navSettings');
  await page.fill('#pageSpeedKey', 'PS-SECRET-KEY-123');
  await page.evaluate(() => setCfgVal('customHeaders', 'X-Secret-Header: HEADER-SECRET-456'));
  await page.click('#navNew');
  await page.fill('#maxPages', '');
  await page.fill('#urlInp', fixture.site);
  await page.evaluate(() => {
    window.__statuses = [];
    new MutationObserver(() => window.__statuses.push($('statusText').textContent))
      .observe($('statusText'), { childList: true, characterData: true, subtree: true });
  });
  await page.click('#startBtn');
  await page.waitForSelector('#screen-crawl:not([hidden])');
  const start = s.requests.find((r) => r.path === '/api/start');
  assert.equal(start.body.maxPages, 0);
  assert.equal(start.body.pageSpeedKey, 'PS-SECRET-KEY-123');
  assert.equal(start.body.customHeaders, 'X-Secret-Header: HEADER-SECRET-456');
  assert.deepEqual(s.eventsNamed('crawl_start').map((r) => r.body), [{ event: 'crawl_start', count: 0 }]);
  assert.ok((await page.evaluate(() => window.__statuses)).includes('Аудит выполняется без лимита страниц'));
  await screenshot(page, 'crawl-ru');
  await waitStatus(page, 'Аудит завершён');
  await page.waitForTimeout(3000);
  assert.equal(s.requests.filter((r) => r.path === '/api/fullreport').length, 1, 'one report load per crawl');
  assert.ok(await page.isVisible('#screen-report'));
  await screenshot(page, 'report-ru');
  const stored = await page.evaluate(() => Object.keys(localStorage).map((k) => localStorage.getItem(k)).join('\n'));
  assert.ok(!stored.includes('PS-SECRET-KEY-123'));
  assert.ok(!stored.includes('HEADER-SECRET-456'));
  const log = await page.textContent('#crawlLog');
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length), 0);
  if (log.includes('onerror')) assert.ok(log.includes('<img src=x onerror=window.__xss=1>') || log.includes('%3Cimg'));
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('a refused second start follows the running crawl; the log freezes while selected; a stop ends it', async () => {
  const s = await openPage(harness, { storage: accepted, beforeLoad: lightReportFallback });
  const { page } = s;
  await page.fill('#urlInp', fixture.site);
  await page.click('#startBtn');
  await page.waitForSelector('#screen-crawl:not([hidden])');
  await page.waitForTimeout(1500);
  // Read in the same task: the progress poll rewrites the status line as the crawl goes on.
  assert.equal(await page.evaluate(() => { newAudit(); return document.getElementById('statusText').textContent; }),
    'Сначала дождись завершения текущего аудита');
  // The page forgets the crawl (as after a reload) and starts again: the back end refuses.
  await page.reload();
  await page.fill('#urlInp', fixture.site);
  await page.keyboard.press('F5');
  await page.waitForSelector('#infoModal:not([hidden])');
  assert.equal(await page.textContent('#infoModalTitle'), 'Аудит не запущен');
  assert.equal(await page.textContent('#infoModalBody'), 'Аудит уже выполняется');
  assert.equal(s.eventsNamed('crawl_start_error').length, 1);
  await page.click('#infoModalOk');
  assert.ok(await page.isVisible('#screen-crawl'));
  const polls = s.requests.filter((r) => r.path === '/api/progress').length;
  await page.waitForTimeout(1500);
  assert.ok(s.requests.filter((r) => r.path === '/api/progress').length > polls, 'the crawl is followed again');

  // Selecting in the log freezes it until 1.2 s after the button is released.
  const box = await page.locator('#crawlLog').boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  const frozenAt = s.requests.filter((r) => r.path === '/api/logs').length;
  await page.waitForTimeout(2000);
  assert.equal(s.requests.filter((r) => r.path === '/api/logs').length, frozenAt);
  await page.mouse.up();
  await page.waitForTimeout(900);
  assert.equal(s.requests.filter((r) => r.path === '/api/logs').length, frozenAt);
  await page.waitForTimeout(1400);
  assert.ok(s.requests.filter((r) => r.path === '/api/logs').length > frozenAt);

  await page.keyboard.press('F6');
  await page.waitForFunction(() => /^Аудит остановлен\. Показано собранных страниц: \d+$/.test(document.getElementById('statusText').textContent), null, { timeout: 60000 });
  const n = Number((await page.textContent('#statusText')).split(': ')[1]);
  assert.ok(n > 0);
  assert.deepEqual(s.faults, []);
  await s.close();
});
