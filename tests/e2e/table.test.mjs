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
  // Both moments are taken in the page, so a slow test process does not move them.
  const sent = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/table') sent.push({ q: new URL(r.url()).searchParams }); });
  await page.evaluate(() => {
    window.__lastKeyAt = 0;
    window.__searchAt = [];
    document.getElementById('tblSearch').addEventListener('input', () => { window.__lastKeyAt = performance.now(); });
    const pageFetch = window.fetch;
    window.fetch = function (url, ...rest) {
      if (String(url).startsWith('/api/table')) window.__searchAt.push(performance.now());
      return pageFetch.call(this, url, ...rest);
    };
  });
  await page.type('#tblSearch', 'abc', { delay: 30 });
  await page.waitForFunction(() => !pagedState.internal.loading && pagedState.internal.paramKey.endsWith('|abc|'));
  await page.waitForTimeout(400);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].q.get('q'), 'abc');
  assert.equal(sent[0].q.get('offset'), '0');
  assert.equal(sent[0].q.get('filter'), '4xx');
  const pause = await page.evaluate(() => (window.__searchAt.length === 1 ? window.__searchAt[0] - window.__lastKeyAt : -1));
  assert.ok(pause >= 255 && pause < 900, 'search sent ' + pause + ' ms after the last key');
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

const issueRows = [
  { severity: 'high', title: 'Thin Content', source: 'content', evidence: { scope: 'site_configuration' }, urls: Array.from({ length: 12 }, (_, i) => 'https://x.test/' + i), how_to_fix: 'Добавить текст' },
  { severity: 'medium', code: 'canonical_to_external', source: 'canonical', count: 3 },
  { issue: 'foo_bar', evidence: { scope: 'site' } },
];

async function headings(page) {
  return page.$$eval('#tblHead th', (ths) => ths.map((th) => th.textContent));
}

test('headings and tab labels in both languages, issue labels, hidden tabs and the PageSpeed row', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page } = s;
  await page.route((u) => u.pathname === '/api/issues', (route) => route.fulfill({
    contentType: 'application/json', body: JSON.stringify({ tab: 'issues', rows: issueRows, total: 3, offset: 0, limit: 220, hasMore: false }),
  }));
  // The site information first without any PageSpeed fact, then with a finished run.
  let pagespeed = {};
  await page.route('**/api/fullreport*', async (route) => {
    const answer = await (await route.fetch()).json();
    for (const k of Object.keys(answer.siteInfo)) if (k.startsWith('ps_')) delete answer.siteInfo[k];
    Object.assign(answer.siteInfo, pagespeed);
    await route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) });
  });
  await loadAudit(page);
  await openTable(page);
  await waitTab(page, 'internal');
  assert.deepEqual(await headings(page), ['URL', 'Код ответа', 'Title', 'Тип контента', 'Глубина']);
  assert.equal(await page.textContent('.seo-tab[data-tab="internal"]'), 'Внутренние' + await page.textContent('#tb_internal'));
  assert.equal(await page.$$eval('.seo-tab', (b) => b.length), 30);

  await clickTab(page, 'pagespeed');
  assert.equal(await page.textContent('#tb_pagespeed'), '0');
  assert.equal(await page.textContent('#tblBody td.tbl-empty'), 'Нет данных');
  pagespeed = { ps_status: 'done', ps_mobile_performance: 64, ps_performance: 91, ps_seo: 100 };
  await page.evaluate(async () => { await refreshFullReport(false); renderTbl(); });
  assert.equal(await page.textContent('#tb_pagespeed'), '1');
  assert.deepEqual(await page.$$eval('#tblBody tr.tr-row td', (tds) => tds.map((td) => td.textContent)).then((c) => c.slice(1)), ['64', '91', '100', '']);
  await page.selectOption('#tblFilterSel', 'error');
  assert.equal(await page.$$eval('#tblBody tr.tr-row', (r) => r.length), 0);
  assert.equal(await page.textContent('#tblShown') + '/' + await page.textContent('#tblTotal'), '0/1');

  await clickTab(page, 'issues');
  const russian = await page.$$eval('#tblBody tr.tr-row', (rows) => rows.map((r) => Array.from(r.cells).slice(0, 4).map((c) => c.textContent)));
  assert.deepEqual(russian, [
    ['Высокая', 'Мало контента', '1 настройка · 12 стр.', 'Контент'],
    ['Средняя', 'Проблема canonical', '3 стр.', 'Canonical'],
    ['Инфо', 'foo bar', 'Весь сайт', '—'],
  ]);
  assert.equal(await page.getAttribute('#tblBody tr[data-i="0"] td[data-c="0"] span', 'class'), 'ser');
  await screenshot(page, 'table-issues-ru');

  // English: the internal headings and tab labels change, the issues headings stay Russian and
  // the labels show the stored words.
  await page.click('#sideBar .lang-btn[data-lang="en"]');
  await waitTab(page, 'issues');
  assert.deepEqual(await headings(page), ['Важность', 'Проблема', 'Охват', 'Раздел', 'Что исправить']);
  const english = await page.$$eval('#tblBody tr.tr-row', (rows) => rows.map((r) => Array.from(r.cells).slice(0, 2).map((c) => c.textContent)));
  assert.deepEqual(english, [['high', 'Thin Content'], ['medium', 'canonical_to_external'], ['info', 'foo_bar']]);
  assert.equal(await page.textContent('.seo-tab[data-tab="issues"] '), 'Issues3');
  await screenshot(page, 'table-issues-en');
  await clickTab(page, 'internal');
  assert.deepEqual(await headings(page), ['Address', 'Status Code', 'Title', 'Content Type', 'Depth']);
  assert.equal(await page.textContent('#tblStatusBar'), await page.textContent('#tblStatusBar'));
  assert.match(await page.textContent('#tblStatusBar'), /Pages: \d+\s+HTTP errors: \d+\s+External: \d+\s+Selected: 0/);
  await page.click('#sideBar .lang-btn[data-lang="ru"]');
  // A menu entry opens a tab with its filter; the request carries that keyword.
  await page.evaluate(() => menuAction('tab:response:redirect'));
  await waitTab(page, 'response');
  assert.equal(await page.inputValue('#tblFilterSel'), 'redirect');
  assert.equal(tableQueries(s.requests).pop().get('filter'), 'redirect');
  await page.evaluate(() => menuAction('tab:response:nonsense'));
  await waitTab(page, 'response');
  assert.equal(await page.inputValue('#tblFilterSel'), 'all');
  assert.equal(tableQueries(s.requests).pop().get('filter'), 'all');

  // Hidden tabs: the card stands before the uniqueness section; the last visible tab stays.
  await page.click('#navSettings');
  const order = await page.evaluate(() => {
    const labels = Array.from(document.querySelectorAll('#screen-settings .set-label')).map((l) => l.dataset.ui);
    return labels.indexOf('settings.tabsTitle') + 1 === labels.indexOf('settings.unique');
  });
  assert.equal(order, true);
  const keys = await page.$$eval('#seoTabsMount input[data-seo-tab]', (b) => b.map((x) => x.dataset.seoTab));
  assert.equal(keys.length, 30);
  for (const key of keys.slice(1)) await page.uncheck(`#seoTabsMount input[data-seo-tab="${key}"]`);
  await page.click('#seoTabsMount input[data-seo-tab="internal"]');
  assert.equal(await page.textContent('#statusText'), 'Нельзя скрыть все вкладки таблицы');
  assert.equal(await page.isChecked('#seoTabsMount input[data-seo-tab="internal"]'), true);
  assert.equal(Object.keys(JSON.parse(await page.evaluate(() => localStorage.getItem('kestrum_seo_tabs')))).length, 29);
  await page.evaluate(() => openTableTab('links'));
  assert.deepEqual(await page.$$eval('.seo-tab', (b) => b.map((x) => x.dataset.tab)), ['internal']);
  assert.equal(await page.evaluate(() => tblTab), 'internal');
  // A stored preference that hides every tab is removed when it is read.
  await page.evaluate(() => localStorage.setItem('kestrum_seo_tabs', JSON.stringify(Object.fromEntries(SEO_TABS.map((t) => [t.key, false])))));
  assert.equal(await page.evaluate(() => visibleSeoTabs().length), 30);
  assert.equal(await page.evaluate(() => localStorage.getItem('kestrum_seo_tabs')), null);
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('cell rectangles over scrolled-out rows, length copies, and opening a row\'s address', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page, context, requests } = s;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.base });
  await servePagedRows(page, tableRoute('internal'), thousand);
  const titles = [
    { url: 'https://big.test/long', status: 200, title: 'Ж'.repeat(71) },
    { url: 'javascript:window.__xss=1', status: 200, title: 'script address' },
    { url: 'https://big.test/empty', status: 200, title: '' },
  ];
  await servePagedRows(page, tableRoute('titles'), titles);
  await loadAudit(page);
  await openTable(page);
  await waitTab(page, 'internal');
  const copied = async () => {
    await page.evaluate(() => document.execCommand('copy'));
    return page.evaluate(() => navigator.clipboard.readText());
  };

  // From row 0 to row 400, with the rows in between scrolled out of the document.
  await page.click('#tblBody td[data-r="0"][data-c="0"]');
  for (let y = 2000; y <= 400 * 27 - 100; y += 2000) await scrollGrid(page, y);
  await scrollGrid(page, 400 * 27 - 100);
  await page.waitForFunction(() => pagedState.internal.rows.length >= 440 && !pagedState.internal.loading);
  await page.click('#tblBody td[data-r="400"][data-c="1"]', { modifiers: ['Shift'] });
  assert.match(await page.textContent('#copyHint'), /^Выбрано ячеек: \d+\. Ctrl\+C скопирует выделение$/);
  assert.equal(await page.evaluate(() => document.querySelector('#tblBody td[data-r="0"]')), null);
  const text = await copied();
  const lines = text.split('\n');
  assert.equal(lines.length, 401);
  assert.equal(lines[0], 'https://big.test/p0000\t200');
  assert.equal(lines[5], 'https://big.test/p0005\t204');
  assert.equal(lines[400], 'https://big.test/p0400\t200');
  assert.equal(await page.textContent('#copyHint'), 'Скопировано: 401 строк');
  // A press outside the grid clears the cells.
  await page.click('#tableDomain');
  assert.equal(await page.evaluate(() => hasSelectedCells()), false);

  // A length cell copies the number of characters; a length of 0 copies nothing.
  await clickTab(page, 'titles');
  await page.click('#tblBody td[data-r="0"][data-c="2"]');
  assert.equal(await page.textContent('#tblBody td[data-r="0"][data-c="2"]'), '71');
  assert.equal(await copied(), '71');
  await page.click('#tblBody td[data-r="0"][data-c="2"]');
  await page.click('#tblBody td[data-r="2"][data-c="2"]', { modifiers: ['Shift'] });
  assert.equal(await copied(), '71\n14\n');

  // Enter opens the selected row through the back end; a javascript: address never.
  requests.length = 0;
  await page.click('#tblBody td[data-r="1"][data-c="1"]');
  await page.click('#tableDomain');
  await page.keyboard.press('Enter');
  assert.match(await page.textContent('#copyHint'), /^Открываются только адреса http и https/);
  await page.dblclick('#tblBody td[data-r="1"][data-c="0"]');
  await page.click('#tblBody td[data-r="0"][data-c="1"]');
  await page.click('#tableDomain');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('copyHint').textContent.startsWith('Открываю URL'));
  assert.equal(await page.textContent('#copyHint'), 'Открываю URL: https://big.test/long');
  for (let i = 0; i < 100 && !harness.opens.length; i++) await new Promise((r) => setTimeout(r, 20));
  const opens = requests.filter((r) => r.path === '/api/open/url');
  assert.deepEqual(opens.map((r) => r.query), ['?url=' + encodeURIComponent('https://big.test/long')]);
  assert.equal(harness.opens.length, 1);
  assert.match(harness.opens[0], /https:\/\/big\.test\/long/);
  assert.equal(await page.textContent('#tblStatSel'), '1');
  // Ctrl+C with a row and no cells copies the row's address.
  await page.evaluate(() => clearTblSelection());
  await page.keyboard.press('Control+C');
  await page.waitForFunction(() => document.getElementById('copyHint').textContent === 'Скопировано');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://big.test/long');
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('a scroll writes into the rows already built exactly what a new grid would hold, and the scroll stays where it was put', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page } = s;
  // Cells of every shape: plain text, escaped text, blanks, status spans of each class, and
  // markup-like crawled text, changing from row to row.
  const mixed = Array.from({ length: 1000 }, (_, i) => ({
    url: i % 7 === 0 ? 'https://big.test/q?a=1&b=' + i : 'https://big.test/m' + i,
    status: [200, 301, 404, 0, 204][i % 5],
    title: i % 11 === 0 ? HOSTILE + i : (i % 13 === 0 ? '' : 'Страница ' + (i % 4)),
    content_type: i % 3 ? 'text/html' : '',
    crawl_depth: i % 4,
  }));
  let gate = null;
  await servePagedRows(page, tableRoute('internal'), mixed, { hold: () => (gate ? gate.promise : null) });
  await loadAudit(page);
  await openTable(page);
  await waitTab(page, 'internal');
  // What a new grid at the same place holds, beside what the reused one holds.
  const compare = async (where) => {
    const seen = await page.evaluate(() => {
      const body = document.getElementById('tblBody');
      const kept = body.innerHTML;
      const scroll = document.getElementById('tblWrap').scrollTop;
      tblBuilt = null;
      buildTblBody(false);
      return { kept, fresh: body.innerHTML, scroll, rows: body.querySelectorAll('tr.tr-row').length };
    });
    if (seen.kept !== seen.fresh) {
      let at = 0;
      while (seen.kept[at] === seen.fresh[at]) at++;
      assert.fail('grid at ' + where + ' differs at ' + at + ': ' + seen.kept.slice(at - 200, at + 200) + '\nnew: ' + seen.fresh.slice(at - 200, at + 200));
    }
    return seen;
  };
  // Places in the middle, and the end of what is held: fewer rows there, then more once the
  // next page has arrived under the same scroll position.
  for (const y of [270, 'end', 540, 4000, 'end', 100, 0, 5000, 'end']) {
    if (y === 'end') {
      const held = await page.evaluate(() => pagedState.internal.rows.length);
      gate = {};
      gate.promise = new Promise((resolve) => { gate.open = resolve; });
      await scrollGrid(page, 1e7);
      const atEnd = await compare('the end of ' + held + ' rows');
      assert.equal(await page.evaluate(() => pagedState.internal.rows.length), held);
      const open = gate.open;
      gate = null;
      open();
      if (held >= 1000) continue;
      await page.waitForFunction((h) => !pagedState.internal.loading && pagedState.internal.rows.length > h, held);
      await nextFrame(page);
      const grown = await compare('the end of ' + held + ' rows after the next page');
      assert.ok(grown.rows > atEnd.rows, 'rows after the next page ' + grown.rows);
      continue;
    }
    await scrollGrid(page, y);
    // A click on a row built below the grid's visible part (the grid keeps only what the detail
    // pane leaves), without scrolling it into view.
    if (y === 4000) await page.locator('#tblBody tr[data-i="160"] td[data-c="2"]').dispatchEvent('click');
    assert.equal(await page.evaluate(() => document.getElementById('tblWrap').scrollTop), y, 'the scroll position moved by itself');
    await compare(y);
    if (y === 5000) assert.equal(await page.evaluate(() => document.querySelector('#tblBody tr.sel').dataset.i), '160');
  }
  // Fewer rows than the scroll position reaches: the window starts past the last row.
  await scrollGrid(page, 5000);
  const past = await page.evaluate(() => {
    tblRows = tblRows.slice(0, 30);
    buildTblBody(false);
    const body = document.getElementById('tblBody');
    return { start: tblVirtualStart, kids: body.children.length, top: body.firstChild.firstChild.getAttribute('style') };
  });
  assert.ok(past.start > 30, 'window start ' + past.start);
  assert.deepEqual({ kids: past.kids, top: past.top }, { kids: 2, top: 'height:' + past.start * 27 + 'px' });
  // The browser then pulls the scroll position back into the shorter grid, and the rows return.
  await nextFrame(page);
  await nextFrame(page);
  const back = await compare('the end of 30 rows');
  assert.ok(back.rows > 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(s.faults, []);
  await s.close();
});

const TAB_GROUPS = ['internal', 'security', 'response', 'titles', 'content', 'canonical-issues', 'links', 'sitemaps', 'pagespeed', 'custom'];

test('the hostile page shows literally in every tab; screenshots of the tab groups in both languages', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page } = s;
  await loadAudit(page);
  await openTable(page);
  const tabs = await page.evaluate(() => SEO_TABS.map((t) => t.key));
  for (const lang of ['ru', 'en']) {
    await page.click(`#sideBar .lang-btn[data-lang="${lang}"]`);
    for (const tab of tabs) {
      await clickTab(page, tab);
      await nextFrame(page);
      const state = await page.evaluate(() => ({
        injected: document.querySelectorAll('#tblBody img, #tblBody script, #tblBody a').length,
        xss: window.__xss,
      }));
      assert.deepEqual(state, { injected: 0, xss: undefined }, tab);
      if (TAB_GROUPS.includes(tab)) await screenshot(page, `table-${tab}-${lang}`);
    }
  }
  await page.click('#sideBar .lang-btn[data-lang="ru"]');
  // Crawled markup arrives as text: the hostile title in the pages tab, its anchors in the links.
  const cellsOf = (col) => page.$$eval(`#tblBody td[data-c="${col}"]`, (tds) => tds.map((td) => td.textContent));
  await clickTab(page, 'internal');
  assert.ok((await cellsOf(2)).includes(HOSTILE));
  await clickTab(page, 'links');
  await page.fill('#tblSearch', '__xss');
  await page.waitForFunction(() => pagedState.links.paramKey.includes('|__xss|') && !pagedState.links.loading);
  assert.ok((await cellsOf(3)).includes('"\''));
  assert.ok((await cellsOf(1)).some((t) => t.includes('/hostile?q=%3Cimg')));
  await page.fill('#tblSearch', '');
  assert.deepEqual(s.faults, []);
  await s.close();
});
