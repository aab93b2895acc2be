// A crawl of 1,301 addresses (600 of them broken) from the window: every screen that counts
// pages counts the whole crawl, not the 500 rows of the light report's lists; the screens that
// can only draw the loaded rows say so; the detail pane keeps its height beside the long grid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts } from './helpers.mjs';

let fixture;
let harness;
let s;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  s = await openPage(harness, { storage: { kestrum_eula_v2: 'accepted' }, viewport: { width: 1280, height: 820 } });
});
after(async () => { await s.close(); harness.stop(); await fixture.stop(); listArtifacts(); });

const section = (page, title) => page.evaluate((t) => {
  const sec = Array.from(document.querySelectorAll('.rsec')).find((el) => el.querySelector('.rsec-title').textContent === t);
  return sec ? { badge: sec.querySelector('.rbadge').textContent, body: sec.querySelector('.rsec-body').textContent } : null;
}, title);

async function menu(page, group, action) {
  if (await page.isVisible('#infoModal')) await page.click('#infoModalOk');
  await page.click(`#${group} .menu-title`);
  await page.click(`#${group} [data-action="${action}"]`);
}

const modalText = async (page) => { await page.waitForSelector('#infoModal:not([hidden])'); return page.textContent('#infoModalBody'); };

test('a crawl of 1,301 addresses with 600 broken ones: every screen counts them all', async () => {
  const { page } = s;
  await page.fill('#urlInp', fixture.site + 'big/');
  await page.click('#startBtn');
  await page.waitForFunction(() => $('statusText').textContent === 'Аудит завершён', null, { timeout: 120000 });
  assert.equal(await page.evaluate(() => D.rows.length), 500, 'the light report carries 500 rows');
  assert.deepEqual(await page.evaluate(() => [D.tableTotals.internal, D.tableTotals.errors]), [1301, 600]);

  // The hero: the error bar and the failed checks of the score come from the whole crawl.
  const hero = await page.textContent('#reportHero');
  assert.match(hero, /600 ошибок/);
  // Errors, pages without title and noindex pages fail their checks; so do the home-page checks
  // of a plain-HTTP fixture (HTTPS, favicon, viewport, Open Graph, canonical).
  assert.match(hero, /\d+ замечаний/);
  const stats = await section(page, 'Статистика краулинга');
  assert.equal(stats.badge, '1301 стр.');
  assert.match(stats.body, /^1301Страниц600Ошибок0Редиректов0Внешних70Без Title0Без Desc14Noindex/);
  assert.equal((await section(page, 'Страницы с ошибками (4xx/5xx)')).badge, '600 шт.');
  assert.match((await section(page, 'Страницы с ошибками (4xx/5xx)')).body, /\.\.\.и ещё 580 страниц/);
  assert.equal((await section(page, 'Страницы без Title')).badge, '70 стр.');
  assert.match((await section(page, 'Страницы без Title')).body, /\.\.\.и ещё 50 страниц/);
  assert.equal((await section(page, 'Закрытые от индексации')).badge, '14 стр.');
  assert.match((await section(page, 'Ссылочная структура')).body, /1301Внутренних стр\./);
  assert.deepEqual(await page.evaluate(() => [$('statusTotal').textContent, $('statusErrors').textContent]), ['1301', '600']);
  await screenshot(page, 'whole-crawl-report-ru');
  await page.evaluate(() => setUiLang('en'));
  await page.evaluate(() => showReport('navCurrent'));
  await screenshot(page, 'whole-crawl-report-en');
  await page.evaluate(() => setUiLang('ru'));
  await page.evaluate(() => showReport('navCurrent'));

  // The message after a stop counts the collected pages, not the loaded rows.
  await page.evaluate(() => { auditStopping = true; finishCrawl(); });
  await page.waitForFunction(() => /^Аудит остановлен\. Показано собранных страниц: /.test($('statusText').textContent));
  assert.equal(await page.textContent('#statusText'), 'Аудит остановлен. Показано собранных страниц: 1301');

  // The reports screen, the diagnostics, the crawl summary.
  await page.click('#navReports');
  assert.match(await page.textContent('#reportsBody .rep-counts'), /^1301 страниц · 600 ошибок · /);
  await menu(page, 'menu-help', 'diagnostics');
  const diag = await modalText(page);
  assert.match(diag, /Pages: 1301/);
  assert.match(diag, /Errors: 600/);
  await menu(page, 'menu-analysis', 'crawlSummary');
  const summary = await modalText(page);
  assert.match(summary, /Pages: 1301\nNo response: 0\nErrors 4xx\/5xx: 600\nRedirects: 0\nMissing title: 70\nMissing description: 0\nDirectories \(первые 500 страниц\):/);

  // The graphs draw the loaded rows and say that they are the first 500.
  await menu(page, 'menu-visual', 'vis:Force-Directed Crawl Diagram');
  await page.waitForSelector('#siteVizMeta');
  assert.match(await page.textContent('#siteVizMeta'), /первые 500 страниц · всего 1301/);
  await page.click('#infoModalOk');
  assert.deepEqual(s.faults, []);
});

test('the detail pane keeps its height beside the grid of the long crawl; the background card stays off it', async () => {
  const { page } = s;
  for (const viewport of [{ width: 1280, height: 820 }, { width: 1600, height: 1000 }]) {
    await page.setViewportSize(viewport);
    await page.evaluate(() => openTableTab('internal'));
    await page.waitForFunction(() => pagedState.internal && pagedState.internal.rows.length > 0 && !pagedState.internal.loading);
    // Scroll far enough that the table holds 800 rows and more.
    for (let i = 0; i < 8 && (await page.evaluate(() => pagedState.internal.rows.length)) < 800; i++) {
      await page.evaluate(() => { const w = $('tblWrap'); w.scrollTop = w.scrollHeight; });
      await page.waitForTimeout(400);
    }
    assert.ok(await page.evaluate(() => pagedState.internal.rows.length) >= 800);
    await page.click('#tblBody tr.tr-row');
    const box = await page.evaluate(() => {
      const pane = $('tblDetail').getBoundingClientRect();
      const grid = $('tblWrap').getBoundingClientRect();
      const card = $('auditFloat');
      const c = card.hidden ? null : card.getBoundingClientRect();
      return { pane: pane.height, paneTop: pane.top, paneBottom: pane.bottom, grid: grid.height, cardBottom: c && c.bottom, view: innerHeight };
    });
    assert.ok(Math.abs(box.pane - 300) <= 2, 'pane height ' + box.pane + ' at ' + viewport.width);
    assert.ok(box.grid >= 120, 'grid height ' + box.grid);
    assert.ok(box.paneBottom <= box.view, 'the pane is inside the window');
    assert.ok(box.cardBottom === null || box.cardBottom <= box.paneTop, 'the card stands above the pane');
    assert.match(await page.textContent('#detailBody'), /127\.0\.0\.1/);
    await screenshot(page, 'whole-crawl-table-' + viewport.width);
  }
  await page.setViewportSize({ width: 1280, height: 820 });
  assert.deepEqual(s.faults, []);
});
