// The data table after a real crawl of the fixture: paging, sorting, filters, search, the stored
// crawl's id, tabs and headings in both languages, labels, hidden tabs, the PageSpeed row, cell
// selection and copying, opening a row's address, and the hostile page in every tab. A tab of
// 1,000 rows and states a crawl cannot produce come as prepared answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts, crawlThroughRoute } from './helpers.mjs';
import {
  accepted, loadAudit, openTable, waitTab, clickTab, nextFrame, scrollGrid, tableQueries, servePagedRows, tableRoute,
} from './table-support.mjs';

let fixture;
let harness;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  await crawlThroughRoute(harness, fixture.site);
});
after(() => { harness.stop(); fixture.stop(); listArtifacts(); });

const HOSTILE = '<img src=x onerror=window.__xss=1>"\'';
const thousand = Array.from({ length: 1000 }, (_, i) => ({
  url: 'https://big.test/p' + String(i).padStart(4, '0'),
  status: i === 5 ? 204 : (i % 10 === 3 ? 404 : 200),
  title: 'Страница ' + i,
  content_type: 'text/html',
  crawl_depth: 1,
}));

async function domRowsWithinBound(page) {
  return page.evaluate(() => {
    const wrap = document.getElementById('tblWrap');
    const rows = document.querySelectorAll('#tblBody tr.tr-row').length;
    return { rows, bound: Math.ceil(wrap.clientHeight / 27) + 70 };
  });
}

test('paging by 220 rows, sorting, a filter change during a load, the search pause and the stored crawl id', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page, requests } = s;
  let holdAll = null;
  await servePagedRows(page, tableRoute('internal'), thousand, { hold: (q) => (q.get('filter') === 'all' && holdAll ? holdAll : null) });
  await loadAudit(page);
  await openTable(page);
  await waitTab(page, 'internal');

  // The first page, then the next one only once the built window reaches row 160.
  let q = tableQueries(requests);
  assert.equal(q.length, 1);
  assert.equal(requests.find((r) => r.path === '/api/table').query, '?tab=internal&offset=0&limit=220&filter=all&q=&sort=');
  assert.equal(await page.textContent('#tblShown'), '220 из 1000');
  assert.equal(await page.textContent('#tb_internal'), '1000');
  assert.equal(await page.getAttribute('#tblBody tr[data-i="5"] td[data-c="1"] span', 'class'), 'smu');
  let askedAt = -1;
  for (let y = 0; y < 220 * 27 && askedAt < 0; y += 270) {
    await scrollGrid(page, y);
    const end = await page.evaluate(() => tblVirtualEnd);
    const { rows, bound } = await domRowsWithinBound(page);
    assert.ok(rows <= bound, `rows in the document ${rows} > ${bound}`);
    if (tableQueries(requests).length > 1) askedAt = end;
    else assert.ok(end < 160, 'no second request at end ' + end);
  }
  assert.ok(askedAt >= 160 && askedAt < 160 + 12, 'second page asked at ' + askedAt);
  assert.equal(tableQueries(requests)[1].get('offset'), '220');
  // Scrolling on to the end reads the rest, one page after another, until hasMore is false.
  while (!(await page.evaluate(() => pagedState.internal.loaded))) {
    const before = tableQueries(requests).length;
    await page.evaluate(() => { const w = document.getElementById('tblWrap'); w.scrollTop = w.scrollHeight; });
    await page.waitForFunction((n) => pagedState.internal.loaded || (!pagedState.internal.loading && pagedState.internal.rows.length > n * 220 - 1), before);
    await nextFrame(page);
    const { rows, bound } = await domRowsWithinBound(page);
    assert.ok(rows <= bound);
  }
  assert.deepEqual(tableQueries(requests).map((p) => p.get('offset')), ['0', '220', '440', '660', '880']);
  assert.equal(await page.textContent('#tblShown'), '1000');
  await scrollGrid(page, 1000 * 27);
  assert.equal(tableQueries(requests).length, 5);
  assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll('#tblBody tr.tr-row')).pop().cells[0].textContent), 'https://big.test/p0999');

  // The same header twice: ascending, then descending, each from offset 0.
  requests.length = 0;
  await page.click('#tblHead th[data-c="0"]');
  await page.waitForFunction(() => !pagedState.internal.loading && pagedState.internal.rows.length);
  await page.click('#tblHead th[data-c="0"]');
  await page.waitForFunction(() => !pagedState.internal.loading && pagedState.internal.rows[0].url.endsWith('p0999'));
  assert.deepEqual(requests.filter((r) => r.path === '/api/table').map((r) => r.query.match(/sort=[^&]*/)[0]), ['sort=url%3Aasc', 'sort=url%3Adesc']);
  assert.equal(await page.getAttribute('#tblHead th[data-c="0"]', 'class'), 'srt-d');

  // A filter chosen while the first page of "all" is still on its way: the late page is dropped.
  let releaseAll;
  holdAll = new Promise((r) => { releaseAll = r; });
  await page.evaluate(() => { tblSort = { col: -1, asc: true }; resetPagedTab('internal'); applyTblFilter(false); });
  await page.waitForFunction(() => pagedState.internal.loading);
  assert.equal(await page.textContent('#tblBody td.tbl-empty'), 'Загружаю данные...');
  await page.selectOption('#tblFilterSel', '4xx');
  await page.waitForFunction(() => pagedState.internal.rows.length === 100);
  const lateDone = page.waitForEvent('requestfinished', (r) => r.url().includes('filter=all'));
  releaseAll();
  holdAll = null;
  await lateDone;
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  await nextFrame(page);
  const statuses = await page.evaluate(() => tblRows.map((r) => r.status));
  assert.equal(statuses.length, 100);
  assert.ok(statuses.every((st) => st === 404));
  assert.equal(await page.textContent('#tblBody tr[data-i="0"] td[data-c="1"]'), '404');

  // Typing "abc" quickly: one request, about 260 ms after the last key, from offset 0 with q=abc.
  const sent = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/table') sent.push({ at: Date.now(), q: new URL(r.url()).searchParams }); });
  await page.type('#tblSearch', 'abc', { delay: 30 });
  const typedAt = Date.now();
  await page.waitForFunction(() => !pagedState.internal.loading && pagedState.internal.paramKey.endsWith('|abc|'));
  await page.waitForTimeout(400);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].q.get('q'), 'abc');
  assert.equal(sent[0].q.get('offset'), '0');
  assert.equal(sent[0].q.get('filter'), '4xx');
  const pause = sent[0].at - typedAt;
  assert.ok(pause >= 180 && pause < 900, 'search sent after ' + pause + ' ms');
  // Switching tabs clears sort and filter, keeps the search.
  await clickTab(page, 'links');
  assert.equal(await page.inputValue('#tblFilterSel'), 'all');
  assert.equal(await page.inputValue('#tblSearch'), 'abc');
  await page.fill('#tblSearch', '');
  await page.waitForFunction(() => pagedState.links && pagedState.links.paramKey.endsWith('|links|all||') && !pagedState.links.loading);

  // A stored crawl: every table request carries its id; back on the current crawl none does.
  const history = await (await fetch(harness.base + '/api/history')).json();
  const id = history.history[0].id || history.history[0].crawl_id;
  assert.ok(id, JSON.stringify(history.history[0]));
  requests.length = 0;
  await page.evaluate(async (crawl) => {
    viewedCrawlID = crawl;
    D = emptyAuditData();
    resetPagedTables();
    await refreshFullReport(false);
    switchView('table');
  }, id);
  await waitTab(page, 'links');
  await clickTab(page, 'external');
  const stored = requests.filter((r) => ['/api/table', '/api/links'].includes(r.path));
  assert.ok(stored.length >= 2);
  for (const r of stored) assert.equal(new URLSearchParams(r.query).get('crawl_id'), id, r.query);
  requests.length = 0;
  await page.evaluate(async () => { await showCurrentAudit(); switchView('table'); });
  await waitTab(page, 'external');
  assert.ok(await page.evaluate(() => Object.values(pagedState).every((st) => st.paramKey === '' || st.paramKey.startsWith('current|'))));
  for (const r of requests.filter((x) => x.path.startsWith('/api/table') || x.path === '/api/links')) assert.equal(new URLSearchParams(r.query).has('crawl_id'), false);
  assert.deepEqual(s.faults, []);
  await s.close();
});
