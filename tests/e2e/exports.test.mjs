// Exports and downloads after real crawls of the fixture: the reports screen, export jobs and
// direct saves with the files they leave in the audits folder, job polling on a fake clock,
// the notice's own timing, the gate while a crawl runs, saving and reopening the crawl file,
// the comparison of the two newest crawl files and the re-check of unanswered pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, openPage, crawlThroughRoute, closedPortURL, waitToast, screenshot, listArtifacts } from './helpers.mjs';

const accepted = { kestrum_eula_v2: 'accepted' };

let fixture;
let harness;
let site;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  site = fixture.site.replace(/\/$/, '');
  await crawlThroughRoute(harness, site + '/');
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

const auditFile = (name) => path.join(harness.dir, 'audits', name);
const posts = (s, p) => s.requests.filter((r) => r.method === 'POST' && r.path === p);
const eventNames = (s) => s.requests.filter((r) => r.path === '/api/telemetry/event').map((r) => [r.body.event, r.body.success]);

async function until(check, what, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('timed out waiting for ' + what);
}

// Stops the page's fake clock; from then on only runFor moves it.
async function pauseClock(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
}

async function loadCurrentAudit(page) {
  await page.evaluate(async () => { await refreshFullReport(false); });
}

async function menu(page, group, action) {
  await page.click(`#${group} .menu-title`);
  await page.click(`#${group} [data-action="${action}"]`);
}

test('the reports screen offers the two Word reports and the data exports; each leaves its file and says so', async () => {
  const s = await open();
  const { page } = s;
  await page.click('#navReports');
  assert.equal(await page.textContent('#reportsBody .rep-empty-title'), 'Готового аудита пока нет');
  assert.equal(await page.textContent('#screen-reports .screen-sub'), 'Два понятных формата DOCX и отдельные выгрузки данных');
  await loadCurrentAudit(page);
  // The screen is drawn again by the load while it is shown.
  await page.waitForSelector('#reportsBody .rep-card');
  const counts = await page.evaluate(() => [D.rows.length, D.errors.length, D.ext.length]);
  assert.equal(await page.textContent('#reportsBody .rep-domain'), site.replace(/^http:\/\//, ''));
  assert.equal(await page.textContent('#reportsBody .rep-counts'), `${counts[0]} страниц · ${counts[1]} ошибок · ${counts[2]} внешних ссылок`);
  assert.deepEqual(await page.$$eval('#reportsBody .rep-card', (els) => els.map((e) => [
    e.querySelector('.rep-kicker').textContent, e.querySelector('.rep-card-title').textContent,
    e.querySelectorAll('.rep-features li').length, e.querySelector('button').textContent])), [
    ['Коротко и по делу', 'Стандартный аудит', 3, 'Скачать Standard DOCX'],
    ['Все доказательства', 'Полный технический аудит', 3, 'Скачать Full DOCX'],
  ]);
  assert.equal(await page.textContent('#reportsBody .rep-data-title'), 'Данные для дальнейшей работы');
  assert.deepEqual(await page.$$eval('#reportsBody .rep-data-buttons button', (els) => els.map((e) => e.textContent)), ['XLSX', 'CSV', 'Шаблон']);
  assert.equal(await page.textContent('#reportsBody .ready-title'), 'Отчёт готов');
  assert.ok(await page.isEnabled('#reportsBody .reports-docx-btn >> nth=0'));
  await screenshot(page, 'reports-ru');

  // The standard report: the exact job request, then status polls of that job until it is done.
  const started = page.waitForResponse((r) => r.url().endsWith('/api/export/start'));
  await page.click('#reportsBody [data-action="export-docx-standard"]');
  const job = (await (await started).json()).job;
  const docx = await waitToast(page, 'Стандартный DOCX готов');
  const start = posts(s, '/api/export/start').at(-1);
  assert.equal(JSON.stringify(start.body), '{"kind":"standard-docx","open":false,"crawl_id":""}');
  const polls = s.requests.filter((r) => r.path === '/api/export/status');
  assert.ok(polls.length >= 1);
  assert.deepEqual([...new Set(polls.map((r) => r.query))], ['?id=' + encodeURIComponent(job.id)]);
  assert.match(docx, /_report\.docx$/);
  assert.ok(fs.existsSync(auditFile(docx)));
  assert.ok(fs.existsSync(auditFile(docx.replace(/\.docx$/, '.txt'))));
  assert.equal(await page.textContent('#statusText'), 'Стандартный DOCX готов');
  assert.deepEqual(eventNames(s).filter(([e]) => e.startsWith('export')), [['export_start', undefined], ['export_job_created', true]]);
  await screenshot(page, 'download-notice-ru');

  // The other exports, each from its own control.
  const cases = [
    { click: '#reportsBody [data-action="export-docx-full"]', title: 'Полный DOCX готов', kind: 'full-docx', file: /_full_report\.docx$/ },
    { click: '#reportsBody [data-action="export-xlsx"]', title: 'XLSX готов', kind: 'xlsx', file: /_full\.xlsx$/ },
    { click: '#reportsBody [data-action="export-csv"]', title: 'CSV готов', route: '/api/save/csv', file: /_full\.csv$/, status: 'CSV сохранён' },
    { menu: ['menu-sitemaps', 'sitemap-xml'], title: 'Sitemap XML готов', route: '/api/save/sitemap', file: /_sitemap\.xml$/ },
    { menu: ['menu-sitemaps', 'sitemap-image'], title: 'Image Sitemap XML готов', route: '/api/save/image-sitemap', file: /_image_sitemap\.xml$/ },
    { menu: ['menu-bulk', 'csv-response'], title: 'CSV response готов', route: '/api/save/tabcsv', query: '?tab=response', file: /_response\.csv$/ },
  ];
  for (const c of cases) {
    const jobs = posts(s, '/api/export/start').length;
    await page.evaluate(() => hideDownloadToast());
    if (c.click) await page.click(c.click);
    else await menu(page, ...c.menu);
    const file = await waitToast(page, c.title);
    assert.match(file, c.file, c.title);
    assert.ok(fs.existsSync(auditFile(file)), file);
    if (c.kind) assert.equal(posts(s, '/api/export/start').at(-1).body.kind, c.kind);
    else {
      assert.equal(posts(s, '/api/export/start').length, jobs, c.title);
      assert.equal(posts(s, c.route).at(-1).query, c.query || '');
      assert.equal(await page.textContent('#statusText'), c.status || c.title.replace(/ готов$/, ' сохранён'));
    }
  }
  assert.equal(s.eventsNamed('export_done').filter((r) => r.body.success === true).length, 4);

  await page.click('#sideBar .lang-btn[data-lang="en"]');
  await page.click('#navReports');
  await screenshot(page, 'reports-en');
  await page.click('#reportsBody [data-action="export-csv"]');
  await waitToast(page, 'CSV готов');
  await screenshot(page, 'download-notice-en');
  assert.deepEqual(s.faults, []);
});

test('with one crawl file the comparison fails with its dialog in both languages; Compare CSV is sent without rows and fails as an export', async () => {
  const s = await open();
  const { page } = s;
  const languages = [
    ['ru', 'Сравнение', 'Не удалось сравнить краулы', 'Сравнение краулов', 'Нужно минимум два сохранённых .kscrawl.json в папке audits.'],
    ['en', 'Compare', 'Compare failed', 'Compare Crawls', 'Need at least two saved .kscrawl.json files in audits folder.'],
  ];
  for (const [lang, entry, status, title, body] of languages) {
    await page.evaluate((l) => setUiLang(l), lang);
    assert.equal(await page.textContent('#menu-view [data-action="compareLatest"] .ml'), entry);
    await menu(page, 'menu-view', 'compareLatest');
    await page.waitForFunction((t) => $('statusText').textContent === t, status);
    assert.equal(await page.textContent('#infoModalTitle'), title);
    assert.equal(await page.textContent('#infoModalBody'), body);
    await page.click('#infoModalOk');
  }
  assert.equal(posts(s, '/api/compare/latest').length, 2);

  await page.evaluate(() => downloadTabCsv('compare'));
  assert.equal(await waitToast(page, 'Ошибка экспорта'), 'HTTP 400');
  assert.equal(await page.textContent('#statusText'), 'Ошибка экспорта');
  assert.equal(posts(s, '/api/save/tabcsv').at(-1).query, '?tab=compare');
  assert.deepEqual(eventNames(s).filter(([e]) => e.startsWith('export')), [['export_start', undefined], ['export_done', false]]);
  assert.deepEqual(s.faults, []);
});

test('a job kept running is polled 900 ms after each answer, one poll at a time, with its message and progress', async () => {
  const steps = [];
  let holdNext = null;
  const s = await open({
    clock: true,
    beforeLoad: async (p) => {
      await p.route('**/api/export/start', (route) => route.fulfill({
        contentType: 'application/json', body: JSON.stringify({ ok: true, job: { id: 'exp-1-7', status: 'queued', progress: 1 } }),
      }));
      await p.route('**/api/export/status*', async (route) => {
        const n = steps.length + 1;
        steps.push(n);
        if (holdNext) { const h = holdNext; holdNext = null; await h; }
        const job = n <= 70
          ? { id: 'exp-1-7', status: 'running', progress: n, message: 'Шаг ' + n }
          : { id: 'exp-1-7', status: 'done', progress: 100, message: 'Стандартный DOCX готов', filename: 'site_report.docx', path: '/x/site_report.docx' };
        await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, job }) });
      });
    },
  });
  const { page } = s;
  await pauseClock(page);
  await loadCurrentAudit(page);
  await page.evaluate(() => downloadDocx('standard-docx'));
  await until(async () => (await page.textContent('#downloadToastText')) === '1%', 'first poll');
  assert.equal(await page.textContent('#downloadToastTitle'), 'Шаг 1');
  assert.equal(await page.textContent('#statusText'), 'Шаг 1');
  // About a minute of polling on the fake clock: each poll comes 900 ms after the last answer.
  for (let n = 2; n <= 70; n++) {
    await page.clock.runFor(899);
    assert.equal(steps.length, n - 1, 'no poll before 900 ms');
    let release;
    if (n === 30) holdNext = new Promise((r) => { release = r; });
    await page.clock.runFor(1);
    await until(() => steps.length === n, 'poll ' + n);
    if (release) {
      // While an answer is out, no other poll is made, however long it takes.
      await page.clock.runFor(5000);
      assert.equal(steps.length, n);
      release();
    }
    await until(async () => (await page.textContent('#downloadToastText')) === n + '%', 'progress ' + n);
    assert.equal(await page.textContent('#downloadToastTitle'), 'Шаг ' + n);
  }
  await page.clock.runFor(900);
  await until(async () => (await page.textContent('#downloadToastTitle')) === 'Стандартный DOCX готов', 'done');
  assert.equal(await page.textContent('#downloadToastText'), 'site_report.docx');
  await page.clock.runFor(5000);
  assert.equal(steps.length, 71);
  assert.deepEqual(s.faults, []);
});

test('the notice hides 9 s after each show, a later show not cancelling an earlier hide; "Закрыть" hides it at once', async () => {
  const s = await open({ clock: true });
  const { page } = s;
  await pauseClock(page);
  await page.evaluate(() => showDownloadToast());
  assert.equal(await page.textContent('#downloadToastTitle'), 'Экспорт готов');
  assert.equal(await page.textContent('#downloadToastText'), 'Файл сохранён в audits');
  await page.clock.runFor(5000);
  await page.evaluate(() => showDownloadToast('Второй', 'файл'));
  await page.clock.runFor(3990);
  assert.ok(await page.isVisible('#downloadToast'));
  await page.clock.runFor(20);
  assert.ok(await page.isHidden('#downloadToast'));
  // A notice closed by hand takes its pending hide along: the next one stays its full 9 s.
  await page.evaluate(() => showDownloadToast('Третий', 'файл'));
  await page.clock.runFor(5000);
  await page.click('#toastClose');
  assert.ok(await page.isHidden('#downloadToast'));
  await page.evaluate(() => showDownloadToast('Четвёртый', 'файл'));
  await page.clock.runFor(8990);
  assert.ok(await page.isVisible('#downloadToast'));
  await page.clock.runFor(20);
  assert.ok(await page.isHidden('#downloadToast'));
  assert.deepEqual(s.faults, []);
});

test('while a crawl runs from the window the Word entries are disabled and the Скачать menus stay closed; nothing is sent', async () => {
  const s = await open();
  const { page } = s;
  await loadCurrentAudit(page);
  await page.click('#navNew');
  await page.fill('#urlInp', site + '/slow/');
  await page.click('#startBtn');
  await until(() => posts(s, '/api/start').length === 1, 'the start request');
  // Polled on a timer rather than on animation frames, and said in full when it does not come.
  try {
    await page.waitForFunction(() => auditRunning && $('statusReport').textContent === 'Готовится', null, { polling: 50, timeout: 30000 });
  } catch (e) {
    const state = await page.evaluate(() => ({
      auditRunning, statusText: $('statusText').textContent, statusReport: $('statusReport').textContent,
      crawlStatus: $('crawlStatus').textContent, modal: $('infoModal').hidden ? '' : $('infoModalBody').textContent,
    }));
    const progress = await (await fetch(harness.base + '/api/progress')).json();
    throw new Error('the running crawl was not shown: ' + JSON.stringify({ state, progress, faults: s.faults }));
  }
  for (const sel of ['#menu-bulk [data-action="export-docx-standard"]', '#menu-bulk [data-action="export-docx-full"]',
    '#reportDocxBtn', '#reportDocxMenu [data-action="export-docx-standard"]', '#tableDocxBtn', '#tableXlsxBtn']) {
    assert.equal(await page.evaluate((q) => document.querySelector(q).disabled, sel), true, sel);
  }
  for (const menuId of ['reportDocxMenu', 'tableDocxMenu']) {
    await page.evaluate(() => hideDownloadToast());
    // The status line is read in the same task: the progress polling rewrites it a moment later.
    const shown = await page.evaluate((id) => {
      toggleDocxMenu(id);
      return { hidden: $(id).hidden, status: $('statusText').textContent, title: $('downloadToastTitle').textContent, text: $('downloadToastText').textContent };
    }, menuId);
    assert.deepEqual(shown, { hidden: true, status: 'Аудит выполняется', title: 'Аудит выполняется', text: 'Идёт краулинг страниц. Экспорт будет доступен после завершения аудита.' });
  }
  await page.click('#menu-bulk .menu-title');
  await page.click('#menu-bulk [data-action="export-docx-standard"]', { force: true });
  assert.equal(posts(s, '/api/export/start').length, 0);
  await page.keyboard.press('F6');
  await page.waitForFunction(() => !auditRunning && D.rows.length > 0 && isShown('screen-report'), null, { timeout: 60000 });
  assert.equal(posts(s, '/api/export/start').length, 0);
  assert.deepEqual(s.faults, []);
});

test('with two crawl files the comparison opens the compare tab; XLSX and CSV then save the comparison directly', async () => {
  const s = await open();
  const { page } = s;
  await loadCurrentAudit(page);
  await menu(page, 'menu-view', 'compareLatest');
  await page.waitForFunction(() => $('statusText').textContent === 'Сравнение готово');
  assert.ok(await page.isVisible('#screen-table'));
  assert.equal(await page.evaluate(() => tblTab), 'compare');
  await page.waitForFunction(() => pagedState.compare && !pagedState.compare.loading);
  const rows = await page.evaluate(() => D.compare.rows.length);
  assert.ok(rows > 0);
  assert.equal(await page.textContent('#tb_compare'), String(rows));

  // Only the table's own XLSX button on the compare tab writes the comparison workbook.
  const jobs = posts(s, '/api/export/start').length;
  await page.click('#tableXlsxBtn');
  const workbook = await waitToast(page, 'Compare XLSX готов');
  assert.match(workbook, /_compare\.xlsx$/);
  assert.ok(fs.existsSync(auditFile(workbook)));
  assert.equal(posts(s, '/api/save/comparexlsx').length, 1);
  assert.equal(posts(s, '/api/export/start').length, jobs);
  // Every other entry that names the workbook starts the audit workbook job, as it says, while
  // the table was last on the compare tab: the table's own menu, the bulk-export menu and the
  // reports screen.
  const clearToast = () => page.evaluate(() => setText('downloadToastTitle', ''));
  await clearToast();
  await page.click('#tableDocxBtn');
  await page.click('#tableDocxMenu [data-action="export-xlsx"]');
  assert.match(await waitToast(page, 'XLSX готов'), /_full\.xlsx$/);
  await clearToast();
  await menu(page, 'menu-bulk', 'export-xlsx');
  assert.match(await waitToast(page, 'XLSX готов'), /_full\.xlsx$/);
  await clearToast();
  await page.click('#navReports');
  await page.click('#reportsBody [data-action="export-xlsx"]');
  assert.match(await waitToast(page, 'XLSX готов'), /_full\.xlsx$/);
  assert.equal(posts(s, '/api/save/comparexlsx').length, 1);
  assert.deepEqual(posts(s, '/api/export/start').slice(jobs).map((r) => r.body.kind), ['xlsx', 'xlsx', 'xlsx']);
  await page.evaluate(() => openTableTab('compare'));
  await page.evaluate(() => downloadTabCsv());
  const csv = await waitToast(page, 'Compare CSV готов');
  assert.match(csv, /_compare\.csv$/);
  assert.ok(fs.existsSync(auditFile(csv)));
  assert.deepEqual(s.faults, []);
});

test('the crawl is saved with Ctrl+S and the newest crawl file reopened from the File menu', async () => {
  const s = await open();
  const { page } = s;
  await loadCurrentAudit(page);
  const histories = s.requests.filter((r) => r.path === '/api/history').length;
  await page.keyboard.press('Control+s');
  const saved = await waitToast(page, 'Краул сохранён');
  assert.match(saved, /\.kscrawl\.json$/);
  assert.ok(fs.existsSync(auditFile(saved)));
  assert.equal(await page.textContent('#statusText'), 'Краул сохранён');
  await until(() => s.requests.filter((r) => r.path === '/api/history').length > histories, 'history reload');

  const loads = s.requests.length;
  await menu(page, 'menu-file', 'openLatest');
  assert.equal(await waitToast(page, 'Краул открыт'), saved);
  assert.ok(await page.isVisible('#screen-report'));
  assert.equal(await page.textContent('#statusText'), 'Краул открыт');
  const reloads = s.requests.slice(loads).filter((r) => r.path === '/api/fullreport');
  assert.deepEqual(reloads.map((r) => r.query), ['?light=1']);
  assert.deepEqual(s.faults, []);
});

test('without loaded rows only the comparison saves are sent; every other save shows the reports screen', async () => {
  const s = await open();
  const { page } = s;
  await page.evaluate(() => { tblTab = 'compare'; });
  for (const [call, route, title] of [['downloadTableXlsx()', '/api/save/comparexlsx', 'Compare XLSX готов'], ["downloadTabCsv('compare')", '/api/save/tabcsv', 'Compare CSV готов']]) {
    await page.evaluate(call);
    await waitToast(page, title);
    assert.equal(posts(s, route).length, 1, call);
  }
  await page.evaluate(() => { tblTab = 'internal'; });
  const refused = ['downloadCsv()', "downloadTabCsv('internal')", 'downloadSitemap()', 'downloadImageSitemap()', 'downloadXlsx()',
    "downloadDocx('standard-docx')", "downloadDocx('full-docx')", 'saveCrawlProject()', 'recrawlZero()'];
  const sent = s.requests.filter((r) => r.method === 'POST' && r.path !== '/api/telemetry/event').length;
  for (const call of refused) {
    await page.evaluate(() => newAudit());
    await page.evaluate(call);
    assert.ok(await page.isVisible('#screen-reports'), call);
  }
  assert.equal(s.requests.filter((r) => r.method === 'POST' && r.path !== '/api/telemetry/event').length, sent);
  assert.deepEqual(s.faults, []);
});

test('Recrawl 0: nothing is sent without unanswered rows or for a stored crawl; otherwise the pages are fetched again and the table reloaded', async () => {
  const s = await open();
  const { page } = s;
  await loadCurrentAudit(page);
  await page.evaluate(() => showReport('navCurrent'));
  await page.click('#screen-report [data-rh="table"]');
  await page.click('#tblRecrawlBtn');
  assert.equal(await page.textContent('#statusText'), 'URL со статусом 0 нет');
  assert.equal(await page.textContent('#copyHint'), 'URL со статусом 0 нет');
  assert.equal(posts(s, '/api/recrawl-zero').length, 0);

  // A crawl of a list with two unanswered pages: one whose connection is closed without an
  // answer (it comes back later) and one on a port where nothing listens.
  const list = [site + '/', fixture.flaky, await closedPortURL('/gone')];
  const listCrawl = (await crawlThroughRoute(harness, site + '/', { listMode: true, urlList: list.join('\n') })).crawlID;
  // The crawl ran outside the window, so the window's table pages are dropped by hand.
  await page.evaluate(() => resetPagedTables());
  await loadCurrentAudit(page);
  assert.equal(await page.evaluate(() => D.rows.filter((r) => r.status === 0).length), 2);
  await page.evaluate(() => showReport('navCurrent'));
  await page.click('#screen-report [data-rh="table"]');
  await page.waitForFunction(() => pagedState.internal && pagedState.internal.rows.length === 3);

  // A stored crawl is a read-only copy: nothing is fetched again for it.
  await page.evaluate((id) => openHistoryCrawl(id), listCrawl);
  await page.waitForFunction(() => isShown('screen-report') && D.rows.length === 3);
  await page.click('#screen-report [data-rh="table"]');
  await page.click('#tblRecrawlBtn');
  assert.equal(await waitToast(page, 'Сохранённый аудит'), 'Recrawl 0 проверяет только текущий аудит.');
  assert.equal(posts(s, '/api/recrawl-zero').length, 0);
  await page.click('#navCurrent');
  await page.waitForFunction(() => viewedCrawlID === '' && D.rows.length === 3 && isShown('screen-report'));
  await page.click('#screen-report [data-rh="table"]');
  await page.waitForFunction(() => pagedState.internal && pagedState.internal.rows.length === 3);

  await fetch(site + '/__flaky', { method: 'POST' });
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/recrawl-zero', async (route) => { await held; await route.continue(); });
  const tables = s.requests.filter((r) => r.path === '/api/table').length;
  await page.click('#tblRecrawlBtn');
  await page.waitForFunction(() => $('copyHint').textContent === 'Recrawl 0 выполняется...');
  assert.equal(await page.textContent('#statusText'), 'Recrawl 0: перепроверяю 2 URL');
  release();
  await page.waitForFunction(() => $('statusText').textContent.startsWith('Recrawl 0: обновлено'), null, { timeout: 60000 });
  assert.equal(await page.textContent('#statusText'), 'Recrawl 0: обновлено 1 из 2');
  assert.equal(posts(s, '/api/recrawl-zero').length, 1);
  await page.waitForFunction(() => pagedState.internal && pagedState.internal.rows.length === 3 && !pagedState.internal.loading);
  assert.ok(s.requests.filter((r) => r.path === '/api/table').length > tables);
  const flaky = await page.evaluate((u) => [D.rows.find((r) => r.url === u).status, pagedState.internal.rows.find((r) => r.url === u).status], fixture.flaky);
  assert.deepEqual(flaky, [200, 200]);
  assert.deepEqual(s.faults, []);
});
