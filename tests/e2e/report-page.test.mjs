// The stand-alone report page: no crawl, a real crawl of the fixture, the 15 and 25 sections,
// its 15-check score, the certificate, the screenshot key and the loopback screenshot stub,
// failures of the load, and hostile crawled text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts, crawlThroughRoute } from './helpers.mjs';
import { HOSTILE, goodSite, rows, payload, everyProblem, hostilePayload, servePayload, assertNothingRan } from './report-support.mjs';

let fixture;
let harness;
let s;
const consoleLines = [];
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  s = await openPage(harness, { storage: { kestrum_eula_v2: 'accepted' } });
  s.page.on('console', (m) => consoleLines.push(m.text()));
});
after(async () => {
  if (s) await s.close();
  harness.stop();
  fixture.stop();
  listArtifacts();
});

async function openReport() {
  await s.page.goto(harness.base + '/report');
  await s.page.waitForFunction(() => !document.getElementById('rpOverlay').hidden ? document.getElementById('rpOverlayText').textContent !== 'Загружаю данные аудита...' : true);
}

async function openPrepared(body) {
  await servePayload(s.page, body);
  await openReport();
  assert.ok(await s.page.isVisible('#rpMain'));
}

async function sections() {
  return s.page.$$eval('.rp-sec', (list) => list.map((sec) => ({
    title: sec.querySelector('.rp-sec-title').textContent,
    badge: sec.querySelector('.rp-badge').textContent,
    style: sec.querySelector('.rp-badge').className.replace('rp-badge ', ''),
    open: !sec.querySelector('.rp-sec-body').hidden,
    body: sec.querySelector('.rp-sec-body').textContent,
  })));
}

async function section(title) {
  const found = (await sections()).find((x) => x.title === title);
  assert.ok(found, 'section ' + title);
  return found;
}

test('without a crawl the page says so; after a crawl of the fixture it shows the report', async () => {
  const { page } = s;
  await openReport();
  assert.equal(await page.textContent('#rpOverlayText'), 'Нет данных - запустите аудит на главной странице');
  assert.ok(await page.isHidden('#rpMain'));
  assert.equal(await page.title(), 'ZerurIVU 5.1.2 Report');

  await crawlThroughRoute(harness, fixture.site);
  await openReport();
  assert.ok(await page.isHidden('#rpOverlay'));
  assert.equal(await page.textContent('#rpBase'), fixture.site.replace(/\/$/, ''));
  assert.match(await page.textContent('#rpDate'), /^\d{2} [а-я]+ \d{4}/);
  const loads = s.requests.filter((r) => r.path === '/api/fullreport');
  assert.equal(loads[loads.length - 1].query, '', 'the full report, without query keys');
  const list = await sections();
  assert.deepEqual(list.filter((x) => x.open).map((x) => x.title), ['Основные данные']);
  assert.equal((await section('Страницы с ошибками')).badge, '2 шт.');
  assert.equal((await section('Статистика краулинга')).badge, await page.evaluate(() => reportPayload.internal.length + ' стр.'));
  // The crawled hostile page is among the rows; nothing of it ran.
  assert.ok(await page.evaluate((h) => reportPayload.internal.some((r) => r.title === h), HOSTILE));
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.equal(await page.$$eval('img[src="x"]', (l) => l.length), 0);
  await screenshot(page, 'report-page-ru');
  await page.evaluate(() => localStorage.setItem('kestrum_ui_lang', 'en'));
  await openReport();
  assert.equal((await sections())[0].title, 'Основные данные', 'the report page is Russian in both languages');
  await screenshot(page, 'report-page-en');
  await page.evaluate(() => localStorage.removeItem('kestrum_ui_lang'));
  assert.ok(!consoleLines.some((l) => l.includes('siteInfo') || l.includes(fixture.site)), consoleLines.join('\n'));
});

test('a clean crawl shows 15 sections, one with every problem and a PageSpeed status 25', async () => {
  await openPrepared(payload({ si: goodSite(), internal: rows(3) }));
  const clean = await sections();
  assert.equal(clean.length, 15);
  assert.equal(await s.page.textContent('.rp-score span:first-child'), '100');
  await openPrepared(everyProblem());
  const all = await sections();
  assert.equal(all.length, 25);
  assert.deepEqual(all.map((x) => x.title), [
    'Основные данные', 'Технические данные', 'Robots.txt', 'Sitemap.xml', 'Open Graph', 'Статистика краулинга',
    'Страницы с ошибками', 'Редиректы', 'Дублированные Title', 'Дублированные Description', 'Страницы без Title',
    'Страницы без Description', 'Закрытые от индексации', 'Медленные страницы', 'Внешние ссылки', 'Анализ длин Title и Desc',
    'DNS записи', 'SSL сертификат', 'Производительность (PageSpeed)', 'Уникальность текста', 'Теги заголовков', 'Изображения',
    'Ссылочная структура', 'Скрипты и стили', 'Мета-теги (главная)']);
  const ps = all.find((x) => x.title === 'Производительность (PageSpeed)');
  assert.deepEqual([ps.badge, ps.style, ps.body], ['Загружается', 'bmu', 'Анализ PageSpeed Insights выполняется (~25 сек после аудита)...']);
  assert.deepEqual(all.find((x) => x.title === 'Дублированные Title').body.match(/Одинаковый заголовок - 2 стр\./g).length, 1);
  assert.ok(all.find((x) => x.title === 'Дублированные Description').body.includes('2 стр. с одинаковым описанием'));
  assert.equal(all.find((x) => x.title === 'Теги заголовков').badge, 'H1 ✓ · H2:0 · H3:0');
  // Errors 1, warnings: one redirect and the three failed page checks; 11 of 15 passed.
  assert.deepEqual(await s.page.$$eval('.rp-bar-label', (l) => l.map((e) => e.textContent)), ['1 ошибок', '4 замечаний', '11 тестов успешно']);
  assert.deepEqual(await s.page.$$eval('.rp-card-val', (l) => l.map((e) => e.textContent)), ['73', '1', '1', '511 мс']);
  await screenshot(s.page, 'report-page-problems-ru');
});

test('the 15-check score: every check but charset scores 93; the bar widths follow the 15 checks', async () => {
  await openPrepared(payload({ si: goodSite({ charset: '' }), internal: rows(2) }));
  assert.equal(await s.page.textContent('.rp-score span:first-child'), '93');
  assert.equal(await s.page.$eval('.rp-score span:first-child', (e) => e.className), 'ok');
  assert.equal((await section('Технические данные')).badge, 'Проблемы');
  // Three error rows: 3 / 15 × 250 = 50 per cent of the bar.
  await openPrepared(payload({ si: goodSite(), internal: rows(2), errors: rows(3, { status: 500 }) }));
  assert.equal(await s.page.$eval('.rp-bar-fill.bad', (e) => e.style.width), '50%');
  assert.equal(await s.page.textContent('.rp-score span:first-child'), '93');
});

test('the certificate: the data rows show whenever the days are known, expired ones included', async () => {
  const cases = [
    [{ ssl_valid: false, ssl_days_left: -3 }, 'Ошибка', 'bwa', true],
    [{ ssl_valid: true, ssl_days_left: 10 }, 'Истекает!', 'bwa', true],
    [{ ssl_valid: true, ssl_days_left: 20 }, '20 дн.', 'bok', true],
    [{ ssl_valid: true, ssl_days_left: 0, is_https: true }, 'Проверяется', 'bmu', false],
    [{ ssl_valid: false, ssl_days_left: 0, is_https: false }, 'Нет HTTPS', 'bwa', false],
  ];
  for (const [fields, badge, style, dataRows] of cases) {
    await openPrepared(payload({ si: goodSite(fields) }));
    const ssl = await section('SSL сертификат');
    assert.deepEqual([ssl.badge, ssl.style], [badge, style], JSON.stringify(fields));
    assert.equal(ssl.body.includes('Дней осталось'), dataRows, JSON.stringify(fields));
    if (dataRows) assert.ok(ssl.body.includes(fields.ssl_valid ? '✓ Валидный' : '✗ Ошибка'));
  }
});

test('the PageSpeed metrics are coloured by the number in their texts', async () => {
  await openPrepared(payload({ si: goodSite({ ps_status: 'done', ps_performance: 92, ps_lcp: '2,9 s', ps_cls: '0.05',
    ps_tbt: '150 ms', ps_ttfb: 'Root document took 2,010 ms', ps_si: '3.1 s' }) }));
  const rows = await s.page.$$eval('.rp-sec', (list) => {
    const sec = list.find((x) => x.querySelector('.rp-sec-title').textContent === 'Производительность (PageSpeed)');
    return Array.from(sec.querySelectorAll('.rp-row')).map((r) => [r.querySelector('.rp-row-name').textContent,
      (r.querySelector('.rp-row-val > span:not(.muted)') || {}).className || '']);
  });
  assert.deepEqual(rows, [['LCP', 'warn'], ['CLS', 'ok'], ['TBT', 'ok'], ['TTFB', 'bad'], ['Speed Index', '']]);
});

test('the screenshot key: the stub is asked only without a PageSpeed screenshot', async () => {
  const { page } = s;
  const base = 'https://shop.example.test/';
  const takes = async () => (await fixture.stubRequests()).filter((r) => r.path === '/take').length;
  await openPrepared(payload({ si: goodSite({ base_url: base }) }));
  assert.ok(await page.isVisible('.rp-shot-empty'));
  assert.equal(await page.getAttribute('.rp-shot-empty', 'title'), 'Нажмите чтобы добавить API ключ для скриншотов');
  await page.click('.rp-shot-empty');
  assert.ok(await page.isVisible('#rpKeyModal'));
  assert.ok(await page.isHidden('#rpKeyRemove'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'rpKeyInput');
  assert.equal(await page.getAttribute('#rpKeyInput', 'placeholder'), 'Вставьте Access Key...');
  await page.fill('#rpKeyInput', '  K  ');
  const before = await takes();
  await page.click('#rpKeySave');
  assert.ok(await page.isHidden('#rpKeyModal'));
  // The stub answers with no picture: the placeholder comes back.
  await page.waitForSelector('.rp-shot-empty');
  const asked = s.requests.filter((r) => r.path === '/take');
  assert.equal(asked[asked.length - 1].query, '?access_key=K&url=' + encodeURIComponent(base) +
    '&viewport_width=1280&viewport_height=800&format=jpg&image_quality=80&block_ads=true&block_cookie_banners=true');
  assert.equal(await takes(), before + 1);

  // With a PageSpeed screenshot the key changes nothing and the service is not asked.
  const shot = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
  const loadsBefore = s.requests.filter((r) => r.path === '/api/fullreport').length;
  await servePayload(page, payload({ si: goodSite({ base_url: base, screenshot: shot }) }));
  await page.evaluate(() => loadReportPage());
  await page.waitForSelector('img.rp-shot');
  assert.equal(await page.getAttribute('img.rp-shot', 'src'), shot);
  assert.equal(await page.getAttribute('img.rp-shot', 'title'), 'Нажмите для настройки скриншотов');
  const afterShot = await takes();
  await page.click('img.rp-shot');
  assert.equal(await page.inputValue('#rpKeyInput'), 'K');
  assert.ok(await page.isVisible('#rpKeyRemove'));
  await page.click('#rpKeyCancel');
  assert.ok(await page.isHidden('#rpKeyModal'));
  assert.equal(await takes(), afterShot);
  assert.equal(s.requests.filter((r) => r.path === '/api/fullreport').length, loadsBefore + 1, 'one load; a key change rebuilds from memory');

  // Removing the key: the placeholder without the service.
  await servePayload(page, payload({ si: goodSite({ base_url: base }) }));
  await page.evaluate(() => loadReportPage());
  // The key is still held: the service is asked again, then the key is removed.
  await page.waitForSelector('.rp-shot-empty');
  assert.equal(await takes(), afterShot + 1);
  await page.click('.rp-shot-empty');
  await page.click('#rpKeyRemove');
  assert.ok(await page.isVisible('.rp-shot-empty'));
  assert.equal(await takes(), afterShot + 1);
  await page.click('.rp-shot-empty');
  assert.ok(await page.isHidden('#rpKeyRemove'));
  await page.click('#rpKeyCancel');
});

test('a failed load says so in the overlay', async () => {
  const { page } = s;
  await page.unroute('**/api/fullreport*');
  await page.route('**/api/fullreport*', (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'boom\n' }));
  await openReport();
  assert.equal(await page.textContent('#rpOverlayText'), 'Ошибка: HTTP 500');
  await page.unroute('**/api/fullreport*');
  await page.route('**/api/fullreport*', (route) => route.fulfill({ contentType: 'application/json', body: '{"siteInfo":' }));
  await openReport();
  assert.match(await page.textContent('#rpOverlayText'), /^Ошибка: .+/);
  await servePayload(page, { siteInfo: { base_url: '  ' } });
  await openReport();
  assert.equal(await page.textContent('#rpOverlayText'), 'Нет данных - запустите аудит на главной странице');
});

test('hostile crawled text shows literally and links are web addresses opened through the open route', async () => {
  const { page } = s;
  const crawled = await (await fetch(harness.base + '/api/fullreport')).json();
  const hostileRow = crawled.internal.find((r) => r.url.includes('/hostile'));
  const body = hostilePayload();
  body.internal.push(hostileRow);
  body.errors.push({ ...hostileRow, status: 500 });
  body.titleDupes.push(hostileRow, hostileRow);
  await openPrepared(body);
  await page.evaluate(() => document.querySelectorAll('.rp-sec:not(.open) .rp-sec-head').forEach((h) => h.click()));
  await assertNothingRan(page, assert, '#rpMain');
  assert.ok(await page.isVisible('.rp-shot-empty'), 'a screenshot that is no image is not shown');
  await screenshot(page, 'report-page-hostile-ru');
  const link = page.locator('a[data-open-url]', { hasText: 'other.example.test' }).first();
  await link.click();
  const deadline = Date.now() + 5000;
  while (!harness.opens.some((l) => l.includes('other.example.test')) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.ok(harness.opens.some((l) => l.includes('other.example.test')), harness.opens.join('\n'));
  assert.equal(s.context.pages().length, 1);
  assert.equal(page.url(), harness.base + '/report');
  assert.deepEqual(s.faults, []);
});
