// The in-app report after a real crawl of the fixture and with prepared payloads for the states
// a crawl cannot produce: the score, readiness of every export control, the certificate, the
// site profile, 2,000-page crawls, links through the open route and hostile crawled text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts, crawlThroughRoute } from './helpers.mjs';
import { HOSTILE, goodSite, pageRow, rows, payload, servePayload, hostilePayload, assertNothingRan } from './report-support.mjs';

let fixture;
let harness;
let s;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  await crawlThroughRoute(harness, fixture.site);
  s = await openPage(harness, { storage: { kestrum_eula_v2: 'accepted' } });
});
after(async () => {
  if (s) await s.close();
  harness.stop();
  fixture.stop();
  listArtifacts();
});

async function showLoadedReport() {
  await s.page.evaluate(async () => { await refreshFullReport(false); showReport('navCurrent'); });
}

async function showPrepared(body) {
  await servePayload(s.page, body);
  await showLoadedReport();
}

// Each section as shown: title, badge, badge style, open or folded, and its body text.
async function sections() {
  return s.page.evaluate(() => Array.from(document.querySelectorAll('#reportSections .rsec')).map((sec) => ({
    title: sec.querySelector('.rsec-title').textContent,
    badge: sec.querySelector('.rbadge').textContent,
    style: sec.querySelector('.rbadge').className.replace('rbadge ', ''),
    open: !sec.querySelector('.rsec-body').hidden,
    body: sec.querySelector('.rsec-body').textContent,
  })));
}

async function section(title) {
  const found = (await sections()).find((x) => x.title === title);
  assert.ok(found, 'section ' + title);
  return found;
}

async function heroScore() { return s.page.textContent('.rhero-num span:first-child'); }

test('after a crawl of the fixture the report shows its hero and sections, in both languages', async () => {
  const { page } = s;
  await page.unroute('**/api/fullreport*');
  await showLoadedReport();
  const list = await sections();
  // A multi-page crawl with robots.txt, no render fallback and PageSpeed skipped: 25 of 28.
  assert.equal(list.length, 25);
  assert.equal(list[0].title, 'Основные данные');
  assert.ok(list[0].open);
  assert.deepEqual(list.filter((x) => x.open).map((x) => x.title), ['Основные данные']);
  const profile = list.find((x) => x.title === 'Тип сайта');
  assert.deepEqual([profile.badge, profile.style, profile.open], ['OK', 'bok', false]);
  const stats = list.find((x) => x.title === 'Статистика краулинга');
  assert.equal(stats.badge, await page.evaluate(() => D.rows.length + ' стр.'));
  assert.equal((await section('Страницы с ошибками (4xx/5xx)')).badge, '2 шт.');
  assert.equal((await section('Редиректы')).style, 'bwa');
  assert.equal((await section('Дублированные Title')).badge, '2 стр.');
  assert.match(await page.textContent('#reportHero'), /Оценка сайта\d+ из 100/);
  assert.equal(await page.textContent('#statusReport'), 'Можно скачать');
  // Folding a section by its head.
  await page.click('.rsec[data-section="Robots.txt"] .rsec-head');
  assert.ok((await section('Robots.txt')).open);
  assert.match((await section('Robots.txt')).body, /Disallow: \/private/);
  await page.click('.rsec[data-section="Robots.txt"] .rsec-head');
  assert.ok(!(await section('Robots.txt')).open);
  await screenshot(page, 'report-inapp-ru');
  await page.evaluate(() => setUiLang('en'));
  await showLoadedReport();
  assert.equal((await sections())[0].title, 'Основные данные', 'the report stays Russian');
  await screenshot(page, 'report-inapp-en');
  await page.evaluate(() => setUiLang('ru'));
  assert.deepEqual(s.faults, []);
});

test('scores: the bare site scores 29; checks and warnings follow the page rows', async () => {
  const bare = { base_url: 'http://bare.example.test', ps_status: 'skipped' };
  const cases = [
    // No HTTPS, robots.txt, sitemap, favicon, title, description, viewport, language, Open Graph
    // title or canonical, no error rows and no page rows: 4 of 14.
    [payload({ si: bare, internal: [] }), '29', '0 ошибок', '0 замечаний', '4 тестов ОК'],
    [payload({ si: goodSite(), internal: rows(4) }), '100', '0 ошибок', '0 замечаний', '14 тестов ОК'],
    // One redirect row and one row without title: 13 of 14, two warnings.
    [payload({ si: goodSite(), internal: [pageRow(1, { status: 301 }), pageRow(2, { title: '  ' })] }), '93', '0 ошибок', '2 замечаний', '13 тестов ОК'],
  ];
  for (const [body, score, errors, warnings, passed] of cases) {
    await showPrepared(body);
    assert.equal(await heroScore(), score);
    const bars = await s.page.$$eval('.rbar-label', (els) => els.map((e) => e.textContent));
    assert.deepEqual(bars, [errors, warnings, passed]);
  }
  const classOf = await s.page.$eval('.rhero-num span:first-child', (e) => e.className);
  assert.equal(classOf, 'clok');
});

test('readiness governs every export control: running crawl, PageSpeed in the background, a stored crawl', async () => {
  const { page } = s;
  const controls = () => page.evaluate(() => Array.from(document.querySelectorAll(
    '#reportDocxGroup button, #menu-bulk [data-action="export-docx-standard"], #menu-bulk [data-action="export-docx-full"]'))
    .map((b) => b.disabled));
  await showPrepared(payload({ si: goodSite({ ps_status: 'running' }) }));
  assert.equal(await page.textContent('#reportReadyTitle'), 'Отчёт можно скачать');
  assert.equal(await page.textContent('#reportReadySub'), 'PageSpeed ещё работает в фоне. DOCX/XLSX сформируются без ожидания внешнего API.');
  assert.ok(await page.$eval('#reportReadyCard', (c) => c.classList.contains('warn') && !c.classList.contains('ready')));
  assert.equal(await page.$eval('#statusDot', (d) => d.className), 'status-dot warn');
  assert.ok((await controls()).every((d) => d === false));
  const ps = await section('Производительность (PageSpeed)');
  assert.deepEqual([ps.badge, ps.style, ps.body], ['—', 'bmu', 'Анализ PageSpeed выполняется (~25 сек после завершения краулинга)...']);

  // A crawl runs: the progress answer disables them all.
  await page.route('**/api/progress', (route) => route.fulfill({ contentType: 'application/json', body: '{"crawling":true,"msg":"Краулинг","pct":0.3,"total":5,"errors":0}' }));
  await page.evaluate(() => pollProgress());
  await page.waitForFunction(() => document.getElementById('statusReport').textContent === 'Готовится');
  assert.ok((await controls()).every((d) => d === true));
  assert.ok((await controls()).length >= 6);
  assert.equal(await page.textContent('#reportReadyTitle'), 'Аудит выполняется');
  await page.click('#reportDocxBtn', { force: true });
  assert.ok(await page.isHidden('#reportDocxMenu'));
  await page.unroute('**/api/progress');
  await page.evaluate(() => { auditRunning = false; updateReportReadiness(); });
  assert.ok((await controls()).every((d) => d === false));

  // PageSpeed scores: the mobile score leads; metrics coloured by their numbers.
  await showPrepared(payload({ si: goodSite({ ps_status: 'done', ps_mobile_performance: 45, ps_performance: 92, ps_accessibility: 88, ps_seo: 100,
    ps_lcp: '2,9 s', ps_cls: '0.05', ps_tbt: '700 ms', ps_ttfb: 'Root document took 1,230 ms', ps_si: '3.1 s' }) }));
  const scored = await section('Производительность (PageSpeed)');
  assert.deepEqual([scored.badge, scored.style], ['45/100', 'ber']);
  const metricClasses = await page.$$eval('.rsec[data-section="Производительность (PageSpeed)"] .rrow', (rs) =>
    rs.map((r) => [r.querySelector('.rrow-name').textContent, (r.querySelector('.rrow-val span') || {}).className || '']));
  assert.deepEqual(metricClasses, [['LCP', 'clwa'], ['CLS', 'clok'], ['TBT', 'cler'], ['TTFB', 'clwa'], ['Speed Index', '']]);
  assert.deepEqual(await page.$$eval('.rcircle', (cs) => cs.map((c) => c.className.replace('rcircle ', '') + ' ' + c.textContent)),
    ['ps-er 45Mobile', 'ps-ok 92Desktop', 'ps-wa 88Accessibility', 'ps-ok 100SEO']);

  // A stored crawl is always ready, whatever its PageSpeed fields say.
  await showPrepared(payload({ si: goodSite({ ps_status: 'error', ps_error: 'quota' }) }));
  assert.equal(await page.textContent('#reportReadyBadge'), 'С ошибкой');
  await page.evaluate(() => { viewedCrawlID = 'stored-1'; auditRunning = true; updateReportReadiness(); });
  assert.equal(await page.textContent('#reportReadyTitle'), 'Сохранённый аудит');
  assert.ok((await controls()).every((d) => d === false));
  await page.evaluate(() => { viewedCrawlID = ''; auditRunning = false; updateReportReadiness(); });
});

test('the certificate: expiring, valid, expired, being checked and no HTTPS', async () => {
  const cases = [
    [{ ssl_valid: true, ssl_days_left: 10 }, 'Истекает!', 'ber', true, 'cler'],
    [{ ssl_valid: true, ssl_days_left: 20 }, '20 дн.', 'bok', true, 'clwa'],
    [{ ssl_valid: true, ssl_days_left: 90 }, '90 дн.', 'bok', false, 'clok'],
    // An expired certificate shows its data rows, not a check that never ends.
    [{ ssl_valid: false, ssl_days_left: -3 }, 'Ошибка', 'ber', true, 'cler'],
    [{ ssl_valid: false, ssl_days_left: 0, is_https: true }, 'Проверяется', 'bmu', false, null],
    [{ ssl_valid: false, ssl_days_left: 0, is_https: false }, 'Нет HTTPS', 'bwa', false, null],
  ];
  for (const [fields, badge, style, renewHint, expiryClass] of cases) {
    await showPrepared(payload({ si: goodSite(fields) }));
    const ssl = await section('SSL сертификат');
    assert.deepEqual([ssl.badge, ssl.style], [badge, style], JSON.stringify(fields));
    assert.equal(ssl.body.includes('Сертификат скоро истекает — продлите заранее.'), renewHint, JSON.stringify(fields));
    const rowsShown = await s.page.$$eval('.rsec[data-section="SSL сертификат"] .rrow', (rs) => rs.map((r) => [r.querySelector('.rrow-name').textContent, (r.querySelector('.rrow-val span') || {}).className]));
    if (expiryClass === null) {
      assert.deepEqual(rowsShown, []);
      assert.equal(ssl.body, fields.is_https ? 'Проверка SSL...' : 'Сайт не использует HTTPS.');
      continue;
    }
    assert.deepEqual(rowsShown.map((r) => r[0]), ['Статус', 'Выдан', 'Действует до', 'Дней осталось']);
    assert.equal(rowsShown[2][1], expiryClass);
    assert.match(ssl.body, fields.ssl_valid ? /✓ Валидный/ : /✗ Ошибка/);
  }
});

test('site profiles: a landing page opens its section with the hint, a multi-page site keeps it folded', async () => {
  const hint = 'Лендинг может ранжироваться по узким и брендовым запросам';
  const cases = [
    ['landing_single_page', 'Landing', 'bmu', true, 'Landing page'],
    ['spa_single_page', 'SPA', 'bwa', true, 'SPA / one-page'],
    ['multi_page', 'OK', 'bok', false, 'Multi-page'],
  ];
  for (const [profile, badge, style, open, pill] of cases) {
    await showPrepared(payload({ si: goodSite({ site_profile: profile, site_profile_reason: 'одна страница', js_route_count: 4 }) }));
    const sec = await section('Тип сайта');
    assert.deepEqual([sec.badge, sec.style, sec.open], [badge, style, open], profile);
    assert.equal(sec.body.includes(hint), profile !== 'multi_page', profile);
    assert.ok(sec.body.includes(pill) && sec.body.includes('JS маршрутов4') && sec.body.includes('HTML страниц3'), profile);
  }
  await showPrepared(payload({ si: goodSite() }));
  assert.ok(!(await sections()).some((x) => x.title === 'Тип сайта'));
});

test('sections that depend on the site information: indexing, sitemap coverage, JS fallback, uniqueness', async () => {
  const cases = [
    [{ indexing_blocked: true, robots_blocks_all: true, indexing_block_reason: ['meta robots noindex'] }, 'Индексация', 'Закрыт', 'ber', true, 'Закрыт от индексации'],
    [{ robots_exists: false }, 'Индексация', 'Проверено', 'bwa', true, 'robots.txtОтсутствует'],
    [{ crawl_coverage_expected: 40, crawl_coverage_crawled: 30, crawl_coverage_percent: 75, crawl_coverage_incomplete: true, crawl_coverage_message: 'лимит страниц' },
      'Sitemap.xml', '3 URL', 'ber', true, 'Покрытие аудита30 из 40 URL (75.0%)Отчёт неполный: лимит страниц'],
    [{ sitemap_exists: false }, 'Sitemap.xml', 'Отсутствует', 'ber', false, '✗ Отсутствует'],
    [{ render_fallback_attempts: 3, render_fallback_successes: 2, render_fallback_skipped: 1, render_fallback_warning: 'лимит рендеров' },
      'JavaScript fallback', 'Проверь', 'bwa', true, 'Покрытие JS может быть неполным. лимит рендеров'],
    [{ render_fallback_attempts: 2, render_fallback_successes: 2 }, 'JavaScript fallback', 'Готово', 'bok', false, 'Успешно2'],
    [{ unique_checked: true, unique_percent: 85, unique_provider: '' }, 'Уникальность текста', '85.0%', 'ber', false, 'Источникручной вводНиже 90% — блок попадёт в DOCX.'],
    [{ unique_checked: true, unique_percent: 96.25, unique_provider: 'content-watch' }, 'Уникальность текста', '96.3%', 'bok', false, '90% и выше — блок в DOCX не выводится.'],
    [{ unique_error: 'no key' }, 'Уникальность текста', 'Ошибка', 'ber', false, 'Проверка уникальности не вернула процент.no key'],
  ];
  for (const [fields, title, badge, style, open, text] of cases) {
    await showPrepared(payload({ si: goodSite(fields) }));
    const sec = await section(title);
    assert.deepEqual([sec.badge, sec.style, sec.open], [badge, style, open], JSON.stringify(fields));
    assert.ok(sec.body.includes(text), title + ': ' + sec.body);
  }
  await showPrepared(payload({ si: goodSite() }));
  const shown = (await sections()).map((x) => x.title);
  for (const t of ['Индексация', 'JavaScript fallback', 'Производительность (PageSpeed)', 'Тип сайта']) assert.ok(!shown.includes(t), t);
});

test('2,000 pages: the sections count the whole crawl from the payload\'s totals and list its first rows', async () => {
  const internal = rows(500, { load_time_ms: 2500 });
  const errors = rows(40, { status: 404 });
  const body = payload({ internal, errors, tableTotals: { internal: 2000, errors: 160 } });
  body.reportTotals = { answered: 2000, slow: 1900 };
  await showPrepared(body);
  assert.equal((await section('Статистика краулинга')).badge, '2000 стр.');
  const slow = await section('Медленные страницы (>2сек)');
  assert.equal(slow.badge, '1900 стр.');
  assert.ok(slow.body.includes('...и ещё 1880 страниц'));
  assert.equal(await s.page.textContent('#statusTotal'), '2000');
  assert.equal(await s.page.textContent('#statusErrors'), '160');
  const errSection = await section('Страницы с ошибками (4xx/5xx)');
  assert.equal(errSection.badge, '160 шт.');
  assert.equal(await s.page.$$eval('.rsec[data-section="Страницы с ошибками (4xx/5xx)"] tbody tr', (r) => r.length), 20);
  assert.ok(errSection.body.includes('...и ещё 140 страниц'));
  await screenshot(s.page, 'report-inapp-2000-ru');
});

test('links open through the open route and only web addresses get one; hostile text stays text', async () => {
  const { page } = s;
  // The fixture's hostile page as crawled, placed into every list besides the prepared texts.
  const crawled = await (await fetch(harness.base + '/api/fullreport?light=1')).json();
  const hostileRow = crawled.internal.find((r) => r.url.includes('/hostile'));
  assert.equal(hostileRow.title, HOSTILE);
  const body = hostilePayload();
  body.internal.push(hostileRow);
  body.errors.push({ ...hostileRow, status: 500 });
  body.titleDupes.push(hostileRow, hostileRow);
  await showPrepared(body);
  await page.evaluate(() => document.querySelectorAll('#reportSections .rsec:not(.open) .rsec-head').forEach((h) => h.click()));
  const found = await assertNothingRan(page, assert, '#reportBody');
  assert.ok(found.hrefs.length > 0);
  const list = await sections();
  const ssl = list.find((x) => x.title === 'SSL сертификат');
  assert.deepEqual([ssl.badge, ssl.style], ['Ошибка', 'ber']);
  assert.ok(list.find((x) => x.title === 'Мета-теги главной страницы').body.includes(HOSTILE));
  assert.ok(list.find((x) => x.title === 'Robots.txt').body.includes(HOSTILE));
  assert.equal(await page.$$eval('#reportBody a', (as) => as.filter((a) => a.textContent.startsWith('javascript:')).length), 0);
  await screenshot(page, 'report-inapp-hostile-ru');

  const url = 'https://other.example.test/' + encodeURIComponent(HOSTILE);
  const link = page.locator('#reportBody a[data-open-url]', { hasText: 'other.example.test' }).first();
  await link.click();
  const deadline = Date.now() + 5000;
  while (!harness.opens.some((l) => l.includes('other.example.test')) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  const asked = s.requests.filter((r) => r.path === '/api/open/url');
  assert.equal(asked.length, 1);
  assert.equal(new URLSearchParams(asked[0].query).get('url'), new URL(url).href);
  assert.ok(harness.opens.some((l) => l.includes('other.example.test')), harness.opens.join('\n'));
  assert.equal(s.context.pages().length, 1, 'no window of its own');
  assert.deepEqual(s.faults, []);
});
