// What the window shows after real crawls of the fixture: files that are no HTML pages in no
// title or description finding, the meta tags of a start page below the root, nothing of the
// last crawl (row, cells, search) in a new one, a saved crawl file in the history without
// made-up counts, and the PageSpeed tab's own CSV.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, openPage, listArtifacts, waitToast } from './helpers.mjs';

let fixture;
let harness;
let s;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  s = await openPage(harness, { storage: { kestrum_eula_v2: 'accepted' } });
});
after(async () => { await s.close(); harness.stop(); await fixture.stop(); listArtifacts(); });

async function crawlFromWindow(url) {
  const { page } = s;
  await page.click('#navNew');
  await page.fill('#urlInp', url);
  await page.click('#startBtn');
  await page.waitForSelector('#screen-crawl:not([hidden])');
  await page.waitForFunction(() => $('statusText').textContent === 'Аудит завершён', null, { timeout: 120000 });
}

const section = (title) => s.page.evaluate((t) => {
  const sec = Array.from(document.querySelectorAll('.rsec')).find((el) => el.querySelector('.rsec-title').textContent === t);
  return sec ? { badge: sec.querySelector('.rbadge').textContent, body: sec.querySelector('.rsec-body').textContent } : null;
}, title);

test('a .ly score and a .txt.gz archive are in no title or description finding', async () => {
  const { page } = s;
  await crawlFromWindow(fixture.site + 'files/');
  const rows = await page.evaluate(() => D.rows.map((r) => [r.url.replace(/^.*\/files\//, ''), r.status, r.title]));
  assert.ok(rows.some(([u, st]) => u === 'score.ly' && st === 200), JSON.stringify(rows));
  assert.ok(rows.some(([u, st]) => u === 'notes.txt.gz' && st === 200), JSON.stringify(rows));
  assert.equal((await section('Страницы без Title')).badge, 'Все OK');
  assert.equal((await section('Страницы без Description')).badge, 'Все OK');
  assert.match((await section('Статистика краулинга')).body, /0Без Title0Без Desc/);
  const codes = await page.evaluate(() => D.issues.map((i) => i.code));
  assert.ok(!codes.includes('missing_title'), codes.join(' '));
  assert.ok(!codes.includes('missing_description'), codes.join(' '));
  // The stand-alone report page reads the same.
  const report = await s.context.newPage();
  await report.goto(harness.base + '/report');
  await report.waitForSelector('#rpMain:not([hidden])');
  const text = await report.textContent('#rpSections');
  assert.ok(!text.includes('Страницы без Title'), 'no untitled-pages section');
  assert.ok(!text.includes('Страницы без Description'));
  await report.close();
  assert.deepEqual(s.faults, []);
});

test('a start page below the root keeps its meta tags in the report', async () => {
  await crawlFromWindow(fixture.site + 'meta/index.html');
  const meta = await section('Мета-теги главной страницы');
  assert.match(meta.badge, /^\d+ тегов$/);
  assert.match(meta.body, /Команда документации/);
  assert.equal((await s.page.evaluate(() => D.si.title)), 'Документация');
  // After the audit an empty list reads as none found, not as data still to come.
  await s.page.evaluate(() => { D.si = { ...D.si, all_meta: [] }; drawReport(); });
  assert.match((await section('Мета-теги главной страницы')).body, /^Мета-теги не найдены$/);
  assert.deepEqual(s.faults, []);
});

test('a new crawl, a stored crawl and the current one again start with no row, cell or search of the last', async () => {
  const { page } = s;
  await crawlFromWindow(fixture.site);
  const firstSite = await page.evaluate(() => D.si.base_url);
  const chooseAndSearch = async () => {
    await page.evaluate(() => openTableTab('internal'));
    await page.waitForSelector('#tblBody tr.tr-row');
    await page.locator('#tblBody tr.tr-row').nth(0).locator('td').nth(1).click();
    await page.locator('#tblBody tr.tr-row').nth(2).locator('td').nth(2).click({ modifiers: ['Shift'] });
    assert.ok(await page.evaluate(() => hasSelectedCells()));
    await page.fill('#tblSearch', 'Главная');
    await page.waitForFunction(() => pagedState.internal && !pagedState.internal.loading && tblRows.length === 1);
    assert.ok(await page.evaluate(() => selectedTblRow !== null));
  };
  const assertNothingLeft = async (what) => {
    assert.equal(await page.evaluate(() => selectedTblRow), null, what + ': row');
    assert.equal(await page.evaluate(() => hasSelectedCells()), false, what + ': cells');
    assert.equal(await page.inputValue('#tblSearch'), '', what + ': search');
    await page.evaluate(() => openTableTab('internal'));
    await page.waitForFunction(() => pagedState.internal && !pagedState.internal.loading && pagedState.internal.rows.length > 1);
    assert.match(await page.textContent('#detailBody'), /Выбери строку в таблице/, what + ': detail pane');
  };

  await chooseAndSearch();
  await crawlFromWindow(fixture.site + 'files/');
  assert.notEqual(await page.evaluate(() => D.si.base_url + D.rows.length), firstSite + '0');
  await assertNothingLeft('new crawl');
  // "Open" in the pane has no row of the last site to open.
  const opens = harness.opens.length;
  await page.evaluate(() => runDetailAction('open'));
  await page.waitForTimeout(300);
  assert.equal(harness.opens.length, opens);

  // Opening a stored crawl and leaving it again.
  await page.evaluate(() => { selectTblRow(D.rows[0]); $('tblSearch').value = 'x'; });
  const history = await (await fetch(harness.base + '/api/history')).json();
  await page.evaluate((id) => openHistoryCrawl(id), history.history[history.history.length - 1].crawl_id);
  await page.waitForFunction(() => isShown('screen-report') && viewedCrawlID !== '');
  await assertNothingLeft('stored crawl');
  await page.evaluate(() => { selectTblRow(D.rows[0]); $('tblSearch').value = 'x'; });
  await page.evaluate(() => showCurrentAudit());
  await page.waitForFunction(() => isShown('screen-report') && viewedCrawlID === '');
  await assertNothingLeft('current crawl again');
  assert.deepEqual(s.faults, []);
});

test('a saved crawl file in the history shows no counts and stays out of the sums', async () => {
  const { page } = s;
  await page.keyboard.press('Control+s');
  await waitToast(page, 'Краул сохранён');
  await page.click('#navHistory');
  await page.waitForFunction(() => historyCache.some((e) => e.legacy === true));
  const entries = await page.evaluate(() => historyCache.map((e) => ({ legacy: e.legacy === true, pages: e.pages || 0 })));
  const rows = await page.$$eval('#historyBody .hist-row', (els) => els.map((el) => el.querySelector('.hist-meta').textContent));
  const legacyIndex = entries.findIndex((e) => e.legacy);
  assert.match(rows[legacyIndex], / · — страниц · — ошибок$/);
  for (const [i, e] of entries.entries()) {
    if (!e.legacy) assert.match(rows[i], new RegExp(' · ' + e.pages + ' страниц · \\d+ ошибок$'));
  }
  const sum = entries.filter((e) => !e.legacy).reduce((n, e) => n + e.pages, 0);
  const figures = await page.$$eval('#historyStats .hist-stat', (els) => els.map((el) => [el.querySelector('.hist-stat-label').textContent, el.querySelector('.hist-stat-num').textContent]));
  assert.deepEqual(figures.find(([label]) => label === 'Страниц проверено'), ['Страниц проверено', String(sum)]);
  assert.deepEqual(s.faults, []);
});

test('the PageSpeed tab CSV holds the rows the PageSpeed tab shows', async () => {
  const { page } = s;
  await page.evaluate(() => showCurrentAudit());
  await page.evaluate(() => downloadTabCsv('pagespeed'));
  const name = await waitToast(page, 'CSV pagespeed готов');
  assert.match(name, /_pagespeed\.csv$/);
  const text = fs.readFileSync(path.join(harness.dir, 'audits', name), 'utf8').replace(/^\uFEFF/, '');
  const lines = text.split('\r\n').filter(Boolean);
  assert.equal(lines[0], '"Address";"Mobile Performance";"Desktop Performance";"SEO";"Error"');
  const shown = await page.evaluate(() => pageSpeedRows(D.si).length);
  assert.equal(lines.length - 1, shown);
  if (shown) assert.ok(lines[1].startsWith('"' + (await page.evaluate(() => D.si.base_url)) + '"'));
  assert.deepEqual(s.faults, []);
});
