// A page whose title is about 1 MiB (the crawler keeps it whole): the titles tab shows it, its
// row is selected and its detail pane opened on every detail tab, and no task of the page takes
// 200 ms or more on the way (the browser's own long-task entries, from the titles tab on). The
// same steps on the same crawl with a title of 200 characters run first: on a machine so loaded
// that they already take longer, the huge title may add no more than 100 ms to the longest
// task. The length column still counts the whole title and a copied cell holds all of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, openPage, screenshot, listArtifacts } from './helpers.mjs';
import { accepted, loadAudit, openTable, clickTab, nextFrame } from './table-support.mjs';

let fixture;
let harness;
const SITE = 'http://127.0.0.1:9';
const SHORT = 'Заголовок ' + 'длиннее обычного '.repeat(12); // listed on the tab as too long, like the huge one
const HUGE = 'Заголовок ' + 'очень длинный title '.repeat(Math.ceil((1 << 20) / 36));

// A crawl file in the harness's audits folder whose home page has the given title.
function crawlWithTitle(name, title) {
  const pages = [{ url: SITE + '/', status: 200, content_type: 'text/html', title, crawl_depth: 0 }];
  for (let i = 1; i < 40; i++) {
    pages.push({ url: SITE + '/p' + i, status: 200, content_type: 'text/html', title: 'Страница ' + i, crawl_depth: 1 });
  }
  const file = path.join(harness.dir, 'audits', name + '.kscrawl.json');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ version: '5.1.2', base_url: SITE + '/', site_info: { base_url: SITE + '/' }, internal: pages, links: [] }));
  return file;
}

before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
});
after(() => { harness.stop(); fixture.stop(); listArtifacts(); });

// Opens the crawl, then the titles tab, the home page's row and each of its detail tabs; the
// durations of the long tasks from the titles tab on.
async function titleSteps(file, check) {
  const opened = await fetch(harness.base + '/api/open/crawl?path=' + encodeURIComponent(file));
  assert.equal(opened.status, 200, await opened.text());
  const s = await openPage(harness, { storage: accepted });
  const { page, faults } = s;
  await loadAudit(page);
  await openTable(page);
  await nextFrame(page);
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push(Math.round(e.duration));
    }).observe({ type: 'longtask', buffered: false });
  });
  await clickTab(page, 'titles');
  await page.waitForSelector('#tblBody tr.tr-row');
  await nextFrame(page);
  await page.locator('#tblBody tr.tr-row', { hasText: 'Заголовок' }).first().click();
  const detailTabs = await page.evaluate(() => offeredDetailTabs());
  for (const d of detailTabs.concat(['url'])) {
    await page.evaluate((t) => switchDetailTab(t), d);
    await nextFrame(page);
  }
  await page.evaluate(() => { document.getElementById('tblWrap').scrollLeft = 400; });
  await nextFrame(page);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  const tasks = await page.evaluate(() => window.__longTasks);
  if (check) await check(page);
  assert.deepEqual(faults, []);
  await s.close();
  return tasks;
}

test('the titles tab, the row and its detail pane with a 1 MiB title stay responsive', async () => {
  const short = await titleSteps(crawlWithTitle('short', SHORT));
  const huge = await titleSteps(crawlWithTitle('huge', HUGE), async (page) => {
    const shown = await page.textContent('#detailBody');
    assert.ok(shown.includes('Заголовок'), 'the detail pane shows the title');
    const cell = await page.textContent('#tblBody tr.tr-row.sel td[data-c="1"]');
    assert.ok(cell.startsWith('Заголовок') && cell.length < 2000, 'the cell shows the start of the title');
    const length = await page.textContent('#tblBody tr.tr-row.sel td[data-c="2"]');
    assert.equal(Number(length), [...HUGE].length);
    const copied = await page.evaluate(() => cellCopyValue(selectedTblRow, tblColumns()[1]));
    assert.equal(copied.length, HUGE.length);
    await screenshot(page, 'huge-title');
  });
  const worst = (tasks) => Math.max(0, ...tasks);
  console.log('long tasks, short title: ' + (short.join(', ') || 'none') + '; 1 MiB title: ' + (huge.join(', ') || 'none'));
  const limit = Math.max(200, worst(short) + 100);
  assert.ok(worst(huge) < limit, `a task of ${worst(huge)} ms (limit ${limit} ms; long tasks: ${huge.join(', ')})`);
});
