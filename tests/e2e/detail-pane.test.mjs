// The row detail pane after a real crawl of the fixture: the detail tabs per table tab, the five
// views, the page-links cache (one request per page, shared keys, failures, stored crawls, dropped
// late answers), the caps, the status-0 note, the action buttons, and crawled text that stays text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, crawlThroughRoute, closedPortURL, screenshot, listArtifacts } from './helpers.mjs';
import { loadAudit, openTable, clickTab, waitTab } from './table-support.mjs';

let fixture;
let harness;
let site;
let crawlID;
const rows = {};
let links = [];
let issues = [];

const HOSTILE_PATH = '/hostile?q=%3Cimg%20src%3Dx%20onerror%3Dwindow.__xss%3D1%3E';
const HOSTILE_TEXT = '<img src=x onerror=window.__xss=1>"\'';

async function api(path) { return (await fetch(harness.base + path)).json(); }

before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  site = fixture.site.replace(/\/$/, '');
  const gone = await closedPortURL('/gone');
  const list = ['/', '/about', '/blog', '/blog/1', '/missing', HOSTILE_PATH].map((p) => site + p).concat([gone]);
  const done = await crawlThroughRoute(harness, site + '/', { listMode: true, urlList: list.join('\n') });
  crawlID = done.crawlID;
  const table = await api('/api/table?tab=internal&offset=0&limit=220&filter=all&q=&sort=');
  for (const r of table.rows) rows[r.url === gone ? 'gone' : r.url.slice(site.length) || '/'] = r;
  links = (await api('/api/links?offset=0&limit=220&filter=all&q=&sort=')).rows;
  issues = (await api('/api/issues?offset=0&limit=220&filter=all&q=&sort=')).rows;
});
const sessions = [];
after(async () => {
  for (const s of sessions) await s.close().catch(() => {});
  harness.stop();
  fixture.stop();
  listArtifacts();
});

const accepted = { kestrum_eula_v2: 'accepted' };

async function openPane(options = {}) {
  const s = await openPage(harness, { storage: accepted, ...options });
  sessions.push(s);
  await s.page.evaluate(() => showAppScreen('screen-table', 'navCurrent'));
  return s;
}

// Shows `row` as the selected row of table tab `tab`, on detail tab `detail` when given.
async function showRow(page, tab, row, detail) {
  await page.evaluate(([t, r, d]) => {
    tblTab = t;
    selectedTblRow = r;
    if (d) switchDetailTab(d);
    else { renderDetailTabs(); renderDetailBody(); }
  }, [tab, row, detail || '']);
}

const bodyText = (page) => page.textContent('#detailBody');
const pageLinkRequests = (s) => s.requests.filter((r) => r.path === '/api/page-links');

// The name and value pairs of the body, in order.
async function pairs(page) {
  return page.$$eval('#detailBody .dp-pair', (els) => els.map((e) => [e.children[0].textContent, e.children[1].textContent]));
}

async function pairValue(page, name) {
  const found = (await pairs(page)).find(([n]) => n === name);
  return found ? found[1] : undefined;
}

// The same on the real table: the tab is switched as a click on the tab strip does.
async function showOnGrid(page, tab, row, detail) {
  await page.evaluate((t) => { if (tblTab !== t) switchTab(t); }, tab);
  await waitTab(page, tab);
  await page.evaluate(([r, d]) => { selectedTblRow = r; switchDetailTab(d); }, [row, detail]);
}

// Holds every page-links answer until released, so the loading state can be seen.
async function holdPageLinks(page) {
  const held = [];
  await page.route('**/api/page-links*', async (route) => { held.push(route); });
  return {
    held,
    async release() {
      await page.unroute('**/api/page-links*');
      for (const r of held.splice(0)) await r.fallback();
    },
  };
}

test('detail tabs per table tab, in both languages; a tab that is not offered gives way to the first', async () => {
  const s = await openPane();
  const { page } = s;
  const labels = () => page.$$eval('#detailTabs .detail-tab', (els) => els.map((e) => e.textContent));
  const active = () => page.$$eval('#detailTabs .detail-tab.active', (els) => els.map((e) => e.dataset.detailTab));
  await showRow(page, 'internal', rows['/about']);
  assert.deepEqual(await labels(), ['URL детали', 'Входящие ссылки', 'Исходящие ссылки', 'Внешние исходящие', 'Изображения',
    'Ресурсы', 'SERP сниппет', 'Рендер страницы', 'HTML код', 'HTTP заголовки', 'Cookies', 'Дубли', 'Schema детали',
    'Lighthouse', 'Орфография', 'N-граммы']);
  assert.deepEqual(await active(), ['url']);
  await page.evaluate(() => setUiLang('en'));
  await showRow(page, 'internal', rows['/about']);
  assert.deepEqual(await labels(), ['URL Details', 'Inlinks', 'Outlinks', 'External Outlinks', 'Image Details', 'Resources',
    'SERP Snippet', 'Rendered Page', 'View Source', 'HTTP Headers', 'Cookies', 'Duplicate Details', 'Structured Data Details',
    'Lighthouse Details', 'Spelling & Grammar Details', 'N-grams']);
  await page.evaluate(() => setUiLang('ru'));

  const offered = [
    ['issues', ['url']], ['sitemaps', ['url']], ['external', ['url', 'headers']],
    ['security', ['url', 'res', 'source', 'headers', 'cookies']], ['response', ['url', 'in', 'out', 'extout', 'headers']],
    ['titles', ['url', 'in', 'out', 'serp', 'source', 'headers']], ['content', ['url', 'in', 'out', 'render', 'source', 'spell', 'ngrams']],
    ['images', ['url', 'in', 'out', 'img', 'res']], ['javascript', ['url', 'res', 'render', 'source']],
    ['structured', ['url', 'source', 'schema']], ['pagespeed', ['lh']], ['mobile', ['url', 'lh']], ['custom', ['url', 'render', 'source']], ['h1', ['url', 'in', 'out', 'render', 'source']],
  ];
  for (const [tab, keys] of offered) {
    await showRow(page, tab, rows['/about']);
    assert.deepEqual(await page.$$eval('#detailTabs .detail-tab', (els) => els.map((e) => e.dataset.detailTab)), keys, tab);
  }
  assert.equal(await page.evaluate(() => Object.keys(DETAIL_TABS_BY_TABLE).length), 30);
  assert.equal(await page.evaluate(() => SEO_TABS.every((t) => Array.isArray(DETAIL_TABS_BY_TABLE[t.key]))), true);

  // "HTML код" on the internal tab, then the issues tab: URL Details; asking for a tab the
  // table tab does not offer shows the first offered one.
  await showRow(page, 'internal', rows['/about'], 'source');
  assert.deepEqual(await active(), ['source']);
  assert.equal(await bodyText(page), 'HTML код не сохранён для этой строки.');
  await showRow(page, 'issues', rows['/about']);
  assert.deepEqual(await active(), ['url']);
  assert.equal(await pairValue(page, 'URL'), rows['/about'].url);
  await page.evaluate(() => switchDetailTab('lh'));
  assert.deepEqual(await active(), ['url']);
  await page.click('#detailTabs .detail-tab[data-detail-tab="url"]');
  await showRow(page, 'content', rows['/about']);
  await page.click('#detailTabs .detail-tab[data-detail-tab="render"]');
  assert.deepEqual(await active(), ['render']);
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('page links: one request per page, shared by fragment and trailing slash, counts from the answer', async () => {
  const s = await openPane();
  const { page } = s;
  const about = { ...rows['/about'], inlinks_count: 99, links_count: 77 };
  const hold = await holdPageLinks(page);
  await showRow(page, 'internal', about, 'in');
  await page.waitForFunction(() => document.querySelector('#detailBody .dp-empty'));
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Загружаю ссылки страницы...');
  assert.equal(await pairValue(page, 'Inlinks Count'), '99');
  await page.evaluate(() => switchDetailTab('out'));
  assert.equal(await pairValue(page, 'Outlinks Count'), '77');
  assert.equal(await pairValue(page, 'Internal Outlinks'), '—');
  await page.evaluate(() => switchDetailTab('extout'));
  assert.deepEqual((await pairs(page)).map(([, v]) => v), ['—', '77']);
  assert.equal(hold.held.length, 1, 'one request while in flight');
  await page.evaluate(() => switchDetailTab('in'));
  await hold.release();

  const answer = await api('/api/page-links?url=' + encodeURIComponent(about.url));
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  assert.equal(await pairValue(page, 'Inlinks Count'), String(answer.inlinks.length));
  assert.equal(await page.$$eval('#detailBody .dp-link', (els) => els.length), answer.inlinks.length);
  const first = answer.inlinks[0];
  const firstLine = await page.textContent('#detailBody .dp-link');
  assert.ok(firstLine.startsWith((first.source) + ' → ' + first.target), firstLine);
  assert.equal(pageLinkRequests(s).length, 1);
  assert.equal(pageLinkRequests(s)[0].query, '?url=' + encodeURIComponent(about.url));

  await page.evaluate(() => switchDetailTab('out'));
  const out = answer.internalOutlinks.length + answer.externalOutlinks.length;
  assert.equal(await pairValue(page, 'Outlinks Count'), String(out));
  assert.equal(await pairValue(page, 'Internal Outlinks'), String(answer.internalOutlinks.length));
  assert.equal(await pairValue(page, 'External Outlinks'), String(answer.externalOutlinks.length));
  await page.evaluate(() => switchDetailTab('extout'));
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Внешние исходящие ссылки не найдены.');

  // Selecting it again, and the same page with a fragment or a trailing slash, asks nothing.
  for (const url of [about.url, about.url + '#x', about.url + '/', about.url + '/#part']) {
    await showRow(page, 'internal', { ...about, url }, 'in');
    assert.equal(await pairValue(page, 'Inlinks Count'), String(answer.inlinks.length), url);
  }
  assert.equal(pageLinkRequests(s).length, 1);
  assert.equal(await page.evaluate(() => pageLinksCache.size), 1);

  // Keys as the pane forms them.
  const keys = await page.evaluate(() => ['http://X.test/a/#x', 'http://x.test/a', 'http://x.test/', 'http://x.test/?q=1#f',
    'http://x.test/a//?q=1', 'relative/path//', ''].map(pageLinksKey));
  assert.deepEqual(keys, ['http://x.test/a', 'http://x.test/a', 'http://x.test', 'http://x.test/?q=1', 'http://x.test/a?q=1',
    'relative/path', '']);
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('page links: failures are kept, a row without an address asks nothing, a stored crawl sends its id, late answers are dropped', async () => {
  const s = await openPane();
  const { page } = s;
  await page.route('**/api/page-links*', (route) => (route.request().url().includes(encodeURIComponent('/blog/1'))
    ? route.fulfill({ status: 500, contentType: 'text/plain', body: 'boom' }) : route.fallback()));
  await showRow(page, 'internal', rows['/blog/1'], 'in');
  await page.waitForFunction(() => /Не удалось/.test(document.getElementById('detailBody').textContent));
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Не удалось загрузить ссылки страницы: HTTP 500');
  assert.equal(await pairValue(page, 'Inlinks Count'), String(rows['/blog/1'].inlinks_count));
  await showRow(page, 'internal', rows['/blog/1'], 'out');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Не удалось загрузить ссылки страницы: HTTP 500');
  assert.equal(pageLinkRequests(s).length, 1, 'a failure is not asked again');
  await page.evaluate(() => setUiLang('en'));
  await showRow(page, 'internal', rows['/blog/1'], 'in');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Could not load page links: HTTP 500');

  await showRow(page, 'internal', { title: 'no address' }, 'in');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Could not load page links: Page URL is missing');
  await page.evaluate(() => setUiLang('ru'));
  await showRow(page, 'internal', { title: 'no address' }, 'in');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Не удалось загрузить ссылки страницы: URL страницы не указан');
  assert.equal(pageLinkRequests(s).length, 1);

  // A stored crawl: the request names it and the snapshot answers.
  await page.evaluate((id) => { viewedCrawlID = id; resetPageLinksCache(); }, crawlID);
  await showRow(page, 'internal', rows['/'], 'out');
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  const stored = pageLinkRequests(s).at(-1);
  assert.equal(stored.query, '?url=' + encodeURIComponent(rows['/'].url) + '&crawl_id=' + encodeURIComponent(crawlID));
  const fromSnapshot = await api('/api/page-links?url=' + encodeURIComponent(rows['/'].url) + '&crawl_id=' + crawlID);
  assert.equal(await pairValue(page, 'Internal Outlinks'), String(fromSnapshot.internalOutlinks.length));
  await page.evaluate(() => { viewedCrawlID = ''; resetPageLinksCache(); });

  // An answer that comes after a reset is dropped; the page is asked again.
  const dropped = await page.evaluate(async (url) => {
    const late = requestPageLinks(pageLinksKey(url), url);
    resetPageLinksCache();
    await late;
    return { cached: pageLinksCache.size, loading: pageLinksLoading.size };
  }, rows['/about'].url);
  assert.deepEqual(dropped, { cached: 0, loading: 0 });
  const before = pageLinkRequests(s).length;
  await showRow(page, 'internal', rows['/about'], 'in');
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  assert.equal(pageLinkRequests(s).length, before + 1);
  assert.equal(pageLinkRequests(s).at(-1).query.includes('crawl_id'), false);
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('the five views in their order: link, issue, comparison, issue-table row, page', async () => {
  const s = await openPane();
  const { page } = s;
  const names = async () => (await pairs(page)).map(([n]) => n);
  const buttons = () => page.$$eval('#detailBody .dp-actions button', (els) => els.map((e) => e.textContent));
  const note = () => page.$$eval('#detailBody .dp-note', (els) => els.map((e) => e.textContent));

  await page.evaluate(() => { tblTab = 'internal'; selectedTblRow = null; renderDetailBody(); });
  assert.equal(await bodyText(page), 'Выбери строку в таблице, чтобы открыть детали URL.');

  // Which view a row gets.
  const kinds = [
    ['internal', { source: 'http://a.test/', target: 'http://a.test/b', code: 'x', change: 'new_url' }, 'link'],
    ['links', { source: 'http://a.test/', url: 'http://a.test/' }, 'page'],
    ['internal', { code: 'x', change: 'new_url', issue: 'y' }, 'issue'],
    ['issues', { issue_code: 'old_key' }, 'issue'],
    ['internal', { change: 'new_url', issue: 'y' }, 'compare'],
    ['compare', { url: 'http://a.test/' }, 'compare'],
    ['redirect-chains', { url: 'http://a.test/', issue: 'redirect_chain', source: 'http://a.test/' }, 'issue-table'],
    ['internal', { url: 'http://a.test/' }, 'page'],
  ];
  const firstName = { link: 'Источник', issue: 'Код проблемы', compare: 'Тип изменения', 'issue-table': 'Issue', page: 'Код ответа' };
  for (const [tab, row, kind] of kinds) {
    await showRow(page, tab, row, 'url');
    assert.ok((await names()).includes(firstName[kind]), JSON.stringify(row) + ' ' + kind);
  }

  // A link record, whatever the detail tab.
  const link = links.find((l) => l.source === rows['/'].url && l.target === rows['/about'].url);
  await showRow(page, 'internal', link, 'source');
  assert.deepEqual(await names(), ['Источник', 'Назначение', 'Нормализованный URL', 'Статус цели', 'Статус источника', 'Анкор',
    'ALT / текст', 'Rel', 'Тип', 'Глубина источника', 'Глубина цели', 'Внутренняя', 'Nofollow', 'Sponsored', 'UGC', 'Title источника']);
  assert.deepEqual((await pairs(page)).map(([, v]) => v), [link.source, link.target, link.normalized_target_url, '200', '200', '/about',
    '/about', '—', 'html', '—', '—', 'Да', 'Нет', 'Нет', 'Нет', 'Главная']);
  assert.deepEqual(await buttons(), ['Открыть', 'Передать ZelvoFix']);
  assert.deepEqual(await note(), []);
  await showRow(page, 'links', { source: 'http://a.test/', target: 'http://a.test/x', target_status: 0, image_alt: '', text: 'alt text', link_type: 'image' });
  assert.equal((await note()).length, 1);
  assert.equal(await pairValue(page, 'Статус цели'), '0');
  assert.equal(await pairValue(page, 'ALT / текст'), 'alt text');
  assert.equal(await pairValue(page, 'Тип'), 'image');

  // An issue of the library, as the crawl found it, and one with every kind of evidence.
  const notFound = issues.find((i) => i.code === 'http_not_found');
  await showRow(page, 'issues', notFound);
  assert.deepEqual(await names(), ['Код проблемы', 'Важность', 'Проблема', 'Раздел', 'Охват', 'Доказательство', 'Описание',
    'Что исправить', 'Текст для отчёта']);
  assert.equal(await pairValue(page, 'Важность'), 'Высокая');
  assert.equal(await pairValue(page, 'Раздел'), 'Краул');
  assert.equal(await pairValue(page, 'Охват'), '1 страниц');
  assert.equal(await pairValue(page, 'Доказательство'), 'Коды ответа: 404 — 1');
  assert.equal(await page.textContent('#detailBody .dp-heading'), 'Затронутые URL');
  assert.deepEqual(await page.$$eval('#detailBody .dp-list .cell-url', (els) => els.map((e) => e.textContent)), [rows['/missing'].url]);
  assert.deepEqual(await buttons(), ['Передать ZelvoFix'], 'an issue has no address of its own');

  const evidence = {
    status_codes: { 404: 2, 500: 1 }, word_count_range: '0-119', measured_score: 41, required_score: 50,
    measured_percent: 72.5, required_percent: 90, required_shared_word_percent: 30, duplicate_group_count: 3, scope: 'site_configuration',
  };
  const urls = Array.from({ length: 130 }, (_, i) => (i === 5 ? 'not an address ' + i : 'http://a.test/p' + i));
  await showRow(page, 'issues', { code: 'canonical_to_external', severity: 'medium', source: 'canonical', urls, evidence });
  const lines = await page.$$eval('#detailBody .dp-pair:nth-child(6) .dp-line', (els) => els.map((e) => e.textContent));
  assert.deepEqual(lines, ['Коды ответа: 404 — 2, 500 — 1', 'Найдено слов: 0-119', 'Оценка: 41 из 100; требуется не ниже 50',
    'Уникальность: 72.5%; требуется не ниже 90%', 'Совпадает менее 30% значимых слов', 'Групп одинаковых значений: 3']);
  assert.equal(await pairValue(page, 'Охват'), 'Одна настройка, затронуто 130 страниц');
  assert.equal(await pairValue(page, 'Проблема'), 'Проблема canonical');
  assert.equal(await page.$$eval('#detailBody .dp-item', (els) => els.length), 120);
  assert.equal(await page.$$eval('#detailBody .dp-item .cell-url', (els) => els.length), 119, 'a text entry is no address cell');
  const coverage = [
    [{ code: 'a', count: 7, evidence: { scope: 'site' } }, 'Весь сайт', 'Список затронутых адресов приведён ниже.'],
    [{ code: 'a', affected_urls: ['http://a.test/1', 'http://a.test/2'], evidence: { duplicate_group_count: 0 } }, '2 страниц', 'Список затронутых адресов приведён ниже.'],
    [{ code: 'a' }, '0 страниц', 'Список затронутых адресов приведён ниже.'],
  ];
  for (const [row, want, proof] of coverage) {
    await showRow(page, 'issues', row);
    assert.equal(await pairValue(page, 'Охват'), want);
    assert.equal(await pairValue(page, 'Доказательство'), proof);
  }
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Затронутые URL не найдены.');

  // A comparison row and a row of an issue table.
  const change = { url: rows['/about'].url, change: 'field_changed', field: 'title', before: 'Old', after: '', severity: 'medium' };
  await showRow(page, 'compare', change);
  assert.deepEqual(await pairs(page), [['URL', change.url], ['Тип изменения', 'Изменение поля'], ['Раздел', 'Title'], ['Было', 'Old'],
    ['Стало', '—'], ['Важность', 'Средняя']]);
  assert.deepEqual(await buttons(), ['Открыть', 'Передать ZelvoFix']);
  await page.evaluate(() => setUiLang('en'));
  await showRow(page, 'compare', change);
  assert.equal(await pairValue(page, 'Тип изменения'), 'field_changed');
  await page.evaluate(() => setUiLang('ru'));
  const chain = { url: 'http://a.test/r1', final_url: 'http://a.test/about', issue: 'redirect_chain', detail: '2 hops',
    chain: ['http://a.test/r1', 'http://a.test/r2', 'http://a.test/about'], status: 301, final_status: 200, crawl_depth: 1 };
  await showRow(page, 'redirect-chains', chain);
  assert.deepEqual(await pairs(page), [['URL', chain.url], ['Issue', 'redirect_chain'], ['Detail', '2 hops'], ['Final URL', chain.final_url],
    ['Canonical URL', '—'], ['Hreflang URL', '—'], ['Lang', '—'], ['Status', '301'], ['Target / Final Status', '200'], ['Depth', '1'],
    ['Chain', 'http://a.test/r1 → http://a.test/r2 → http://a.test/about']]);
  assert.deepEqual(await buttons(), []);

  // Pages: URL Details, and the status-0 note with the error text above them.
  await showRow(page, 'internal', rows.gone, 'url');
  assert.deepEqual(await note(), ['Статус 0 значит, что корректный HTTP-ответ не получен. Используй Recrawl 0 вручную после проверки таймаута, WAF и количества потоков.' + rows.gone.error_text]);
  assert.equal(await page.textContent('#detailBody .dp-note-error'), rows.gone.error_text);
  assert.match(rows.gone.error_text, /Couldn't connect|Failed to connect/);
  assert.equal(await pairValue(page, 'Код ответа'), '0');
  assert.equal(await pairValue(page, 'Причина'), rows.gone.error_text);
  const beforeNote = await page.$eval('#detailBody', (b) => [...b.children].map((c) => c.className));
  assert.deepEqual(beforeNote, ['dp-actions', 'dp-note', 'dp-pairs']);
  await page.evaluate(() => setUiLang('en'));
  await showRow(page, 'internal', rows.gone, 'url');
  assert.match((await note())[0], /^Status 0 means no valid HTTP response was received\. Use Recrawl 0 manually after checking timeouts, WAF rules, and worker count\./);
  await page.evaluate(() => setUiLang('ru'));
  await showRow(page, 'internal', rows.gone, 'in');
  assert.deepEqual(await note(), [], 'the note stands on URL Details only');

  const about = rows['/about'];
  await showRow(page, 'internal', about, 'url');
  assert.deepEqual(await names(), ['URL', 'Код ответа', 'Причина', 'Content Type', 'Индексация', 'Проблемы URL', 'В sitemap', 'Глубина',
    'Найден со страницы', 'Путь краула', 'Входящие ссылки', 'Исходящие ссылки', 'Title', 'Description', 'H1', 'Canonical',
    'Проблемы canonical', 'Проблемы hreflang', 'Проблемы sitemap', 'Content Hash', 'Text Hash']);
  assert.equal(await pairValue(page, 'Индексация'), 'Индексируется');
  assert.equal(await pairValue(page, 'Причина'), '—');
  assert.equal(await pairValue(page, 'Путь краула'), about.crawl_path.join(' → '));
  assert.equal(await pairValue(page, 'Title'), 'Раздел /about');
  await showRow(page, 'internal', { ...about, indexed: 'no', canonical_issues: ['a', 'b'], url_issues: ['uppercase'] }, 'url');
  assert.equal(await pairValue(page, 'Индексация'), 'Не индексируется');
  assert.equal(await pairValue(page, 'Проблемы canonical'), 'a | b');

  // The heavy fields do not come with the table's rows: their tabs show their empty texts; the
  // text views show the text preview the rows carry.
  const empties = [['res', 'Ресурсы страницы не найдены или страница не HTML.'], ['source', 'HTML код не сохранён для этой строки.'],
    ['headers', 'HTTP заголовки не сохранены для этой строки.'], ['cookies', 'Cookies / Set-Cookie не найдены для этой строки.']];
  for (const [tab, text] of empties) {
    await showRow(page, 'internal', about, tab);
    assert.equal(await bodyText(page), text, tab);
  }
  assert.ok(about.text_snippet, 'the table row carries its text preview');
  for (const tab of ['render', 'spell', 'ngrams']) {
    await showRow(page, 'internal', about, tab);
    assert.equal(await page.textContent('#detailBody pre.dp-pre'), about.text_snippet, tab);
  }
  await showRow(page, 'internal', { ...about, text_snippet: '' }, 'spell');
  assert.equal(await bodyText(page), 'Для текстового анализа нужен сохранённый текст страницы.');
  await showRow(page, 'internal', { ...about, text_snippet: '' }, 'render');
  assert.equal(await bodyText(page), 'Видимый текст не сохранён для этой строки.');
  await showRow(page, 'internal', { ...about, header_text: 'HTTP/1.1 200 OK\nX-A: b' }, 'headers');
  assert.equal(await page.textContent('#detailBody pre.dp-pre'), 'HTTP/1.1 200 OK\nX-A: b');

  await showRow(page, 'internal', about, 'serp');
  assert.deepEqual(await page.$$eval('#detailBody .dp-serp > div', (els) => els.map((e) => e.textContent)), [about.title, about.url, about.description]);
  await showRow(page, 'internal', { url: 'http://a.test/x' }, 'serp');
  assert.deepEqual(await page.$$eval('#detailBody .dp-serp > div', (els) => els.map((e) => e.textContent)), ['http://a.test/x', 'http://a.test/x', 'Описание не найдено']);
  await page.evaluate(() => setUiLang('en'));
  await showRow(page, 'internal', { url: 'http://a.test/x' }, 'serp');
  assert.equal(await page.textContent('#detailBody .dp-serp-desc'), 'No description found');
  await page.evaluate(() => setUiLang('ru'));

  await showRow(page, 'internal', { ...about, img_count: 4, img_no_alt: 1, og_image: 'http://a.test/og.png' }, 'img');
  assert.deepEqual(await pairs(page), [['Images', '4'], ['Missing Alt Text', '1'], ['OG Image', 'http://a.test/og.png']]);
  await showRow(page, 'internal', about, 'dupes');
  assert.deepEqual(await names(), ['Title', 'Description', 'Content Hash', 'Text Hash']);
  await showRow(page, 'internal', { ...about, has_schema: true, schema_types: 'Organization, WebSite' }, 'schema');
  assert.deepEqual(await pairs(page), [['Structured Data', 'Present'], ['Types', 'Organization, WebSite'], ['AMP HTML', '—'], ['Hreflang', '—']]);
  await showRow(page, 'internal', about, 'schema');
  assert.equal(await pairValue(page, 'Structured Data'), 'Missing');

  await page.evaluate(() => { D.si = {}; });
  await showRow(page, 'internal', { ...about, hsts: 'max-age=1', mixed_content_count: 2 }, 'lh');
  assert.deepEqual(await pairs(page), [['PageSpeed Status', 'not checked'], ['Mobile Performance', '—'], ['Desktop Performance', '—'],
    ['SEO', '—'], ['Security: HSTS', 'max-age=1'], ['Security: CSP', '—'], ['Security: X-Frame', '—'], ['Mixed Content', '2'],
    ['Insecure Forms', '—'], ['Error', '—']]);
  await page.evaluate(() => { D.si = { ps_status: 'error', ps_mobile_performance: 0, ps_performance: 88, ps_seo: 92, ps_error: 'quota' }; });
  await showRow(page, 'pagespeed', { url: 'http://a.test/', status: 0, title: 'PageSpeed' }, 'url');
  assert.deepEqual((await pairs(page)).filter(([n]) => !n.startsWith('Security') && !n.includes('Content') && !n.includes('Forms')),
    [['PageSpeed Status', 'error'], ['Mobile Performance', '0'], ['Desktop Performance', '88'], ['SEO', '92'], ['Error', 'quota']]);

  await showRow(page, 'custom', { ...about, custom_matches: ['gtag'], custom_extracts: ['http://a.test/file.pdf'] }, 'url');
  const headings = await page.$$eval('#detailBody .dp-heading', (els) => els.map((e) => e.textContent));
  assert.deepEqual(headings, ['Custom Search / Extraction']);
  assert.deepEqual(await page.$$eval('#detailBody .dp-list .dp-item', (els) => els.map((e) => e.textContent)), ['gtag', 'http://a.test/file.pdf']);
  assert.equal(await page.evaluate((r) => pageDetailView(r, 'unknown')[0].textContent, about), 'Для этой вкладки пока нет собранных данных.');
  await page.evaluate(() => setUiLang('en'));
  assert.equal(await page.evaluate((r) => pageDetailView(r, 'unknown')[0].textContent, about), 'No collected data for this tab yet.');
  await page.evaluate(() => { selectedTblRow = null; renderDetailBody(); });
  assert.equal(await bodyText(page), 'Select a table row to open URL details.');
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('link lists stop at 160 links and show each link\'s parts', async () => {
  const s = await openPane();
  const { page } = s;
  const many = Array.from({ length: 200 }, (_, i) => ({ source: 'http://a.test/s' + i, target: 'http://a.test/t', anchor: i === 0 ? 'Read' : '',
    image_alt: i === 0 ? 'pic' : '', rel: i === 0 ? 'nofollow' : '', status: i === 0 ? 404 : 0, target_status: i === 1 ? 301 : 0,
    type: i === 0 ? 'html' : '', link_type: i === 1 ? 'image' : '' }));
  await page.route('**/api/page-links*', (route) => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ inlinks: many, internalOutlinks: 'not a list', externalOutlinks: null }) }));
  await showRow(page, 'internal', { url: 'http://a.test/t', inlinks_count: 5, links_count: 9 }, 'in');
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  assert.equal(await page.$$eval('#detailBody .dp-link', (els) => els.length), 160);
  assert.equal(await pairValue(page, 'Inlinks Count'), '200');
  const metas = await page.$$eval('#detailBody .dp-link-meta', (els) => els.slice(0, 3).map((e) => e.textContent));
  assert.deepEqual(metas, ['anchor: Read · alt: pic · rel: nofollow · status: 404 · html', 'status: 301 · image', 'status: 0 · link']);
  await page.evaluate(() => switchDetailTab('out'));
  assert.equal(await pairValue(page, 'Outlinks Count'), '0');
  assert.equal(await page.textContent('#detailBody .dp-empty'), 'Внутренние исходящие ссылки не найдены.');
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('with the grid: a clicked row, its page links once, the issues tab back on URL Details, the buttons', async () => {
  const s = await openPage(harness, { storage: accepted });
  sessions.push(s);
  const { page } = s;
  await loadAudit(page);
  await openTable(page);
  await waitTab(page, 'internal');
  const rowOf = (url) => page.locator('#tblBody tr.tr-row', { has: page.locator('td', { hasText: new RegExp('^' + url.replace(/[.?*+^$()[\]{}|\\/]/g, '\\$&') + '$') }) });
  await rowOf(rows['/about'].url).click();
  assert.equal(await pairValue(page, 'URL'), rows['/about'].url);
  await page.click('#detailTabs .detail-tab[data-detail-tab="in"]');
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  const answer = await api('/api/page-links?url=' + encodeURIComponent(rows['/about'].url));
  assert.equal(await pairValue(page, 'Inlinks Count'), String(answer.inlinks.length));
  await rowOf(rows['/'].url).click();
  await page.waitForFunction(() => document.querySelectorAll('#detailBody .dp-link').length > 0);
  await rowOf(rows['/about'].url).click();
  assert.equal(await pairValue(page, 'Inlinks Count'), String(answer.inlinks.length));
  assert.equal(pageLinkRequests(s).length, 2, 'one request per page');

  // "HTML код" on the internal tab; the issues tab offers URL Details alone.
  await page.click('#detailTabs .detail-tab[data-detail-tab="source"]');
  assert.equal(await page.textContent('#detailTabs .detail-tab.active'), 'HTML код');
  await clickTab(page, 'issues');
  assert.deepEqual(await page.$$eval('#detailTabs .detail-tab', (els) => els.map((e) => e.textContent + (e.classList.contains('active') ? '*' : ''))), ['URL детали*']);
  assert.equal(await pairValue(page, 'URL'), rows['/about'].url, 'the selected row stays');
  await clickTab(page, 'internal');
  assert.equal(await page.textContent('#detailTabs .detail-tab.active'), 'URL детали');

  // "Открыть" asks the back end to open the address; a double click on an address of the pane
  // does the same; a javascript: address is never opened.
  await page.click('#detailBody .dp-actions button:has-text("Открыть")');
  await page.waitForFunction(() => /^Открываю URL: /.test(document.getElementById('copyHint').textContent));
  assert.equal(await page.textContent('#copyHint'), 'Открываю URL: ' + rows['/about'].url);
  const opens = () => s.requests.filter((r) => r.path === '/api/open/url');
  // The page's request reaches the log a moment after the hint shows.
  const opensReach = async (n) => {
    for (let i = 0; i < 50 && opens().length < n; i++) await page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
  };
  await opensReach(1);
  assert.deepEqual(opens().map((r) => r.query), ['?url=' + encodeURIComponent(rows['/about'].url)]);
  for (let i = 0; i < 50 && !harness.opens.length; i++) await page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
  assert.ok(harness.opens.some((l) => l.includes(rows['/about'].url)), harness.opens.join('\n'));
  await page.evaluate(() => { selectedTblRow = { source: 'http://a.test/', target: 'javascript:window.__xss=1', status: 200 }; renderDetailBody(); });
  assert.deepEqual(await page.$$eval('#detailBody .dp-actions button', (els) => els.map((e) => e.textContent)), ['Передать ZelvoFix']);
  await page.route('**/api/page-links*', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({
    inlinks: [{ source: 'http://127.0.0.1:9/from', target: 'javascript:window.__xss=1', status: 200 }], internalOutlinks: [], externalOutlinks: [] }) }));
  await showRow(page, 'internal', { url: 'http://a.test/js-link' }, 'in');
  await page.waitForSelector('#detailBody .dp-link');
  await page.dblclick('#detailBody .dp-link .cell-url >> text=javascript:window.__xss=1');
  assert.equal(await page.textContent('#copyHint'), 'Открываются только адреса http и https: javascript:window.__xss=1');
  assert.equal(opens().length, 1);
  await page.dblclick('#detailBody .dp-link .cell-url >> text=http://127.0.0.1:9/from');
  assert.equal(await page.textContent('#copyHint'), 'Открываю URL: http://127.0.0.1:9/from');
  await opensReach(2);
  assert.equal(opens().length, 2);
  assert.equal(opens()[1].query, '?url=' + encodeURIComponent('http://127.0.0.1:9/from'));
  await page.unroute('**/api/page-links*');
  assert.equal(await page.evaluate(() => window.__xss), undefined);

  // "Передать ZelvoFix" hands the selected row to the assistant, which opens its screen.
  await rowOf(rows['/about'].url).click();
  await page.click('#detailTabs .detail-tab[data-detail-tab="url"]');
  await page.click('#detailBody .dp-actions button:has-text("Передать ZelvoFix")');
  await page.waitForSelector('#screen-tovak:not([hidden])');
  await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Задача передана ZelvoFix');
  const create = s.requests.find((r) => r.path === '/api/tovak/create');
  assert.ok(create && JSON.stringify(create.body).includes(rows['/about'].url), JSON.stringify(create));
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('the hostile page shows literally in every detail view; screenshots of each view in both languages', async () => {
  const s = await openPage(harness, { storage: accepted });
  sessions.push(s);
  const { page } = s;
  await loadAudit(page);
  await openTable(page);
  await waitTab(page, 'internal');
  const hostile = rows[HOSTILE_PATH];
  assert.equal(hostile.title, HOSTILE_TEXT);
  const hostileLinks = links.filter((l) => l.source === hostile.url || l.target === hostile.url);
  assert.ok(hostileLinks.length >= 2);
  const hostileIssue = { code: HOSTILE_TEXT, title: HOSTILE_TEXT, severity: HOSTILE_TEXT, source: HOSTILE_TEXT, description: HOSTILE_TEXT,
    how_to_fix: HOSTILE_TEXT, report_text: HOSTILE_TEXT, urls: [hostile.url, HOSTILE_TEXT, 'javascript:window.__xss=1'],
    evidence: { status_codes: { [HOSTILE_TEXT]: HOSTILE_TEXT }, word_count_range: HOSTILE_TEXT } };
  const hostileChange = { url: hostile.url, change: HOSTILE_TEXT, field: HOSTILE_TEXT, before: HOSTILE_TEXT, after: HOSTILE_TEXT, severity: HOSTILE_TEXT };
  const hostileChain = { url: hostile.url, issue: HOSTILE_TEXT, detail: HOSTILE_TEXT, chain: [HOSTILE_TEXT, hostile.url], lang: HOSTILE_TEXT };
  const richHostile = { ...hostile, source_snippet: HOSTILE_TEXT, header_text: HOSTILE_TEXT, cookies_text: HOSTILE_TEXT, text_snippet: HOSTILE_TEXT,
    resources: [HOSTILE_TEXT, hostile.url], custom_matches: [HOSTILE_TEXT], og_image: HOSTILE_TEXT, schema_types: HOSTILE_TEXT };
  const detailKeys = await page.evaluate(() => DETAIL_TABS.map(([k]) => k));
  const clean = async (what) => {
    const found = await page.evaluate(() => ({
      xss: window.__xss, img: document.querySelectorAll('#tblDetail img').length,
      hrefs: [...document.querySelectorAll('#tblDetail [href]')].map((e) => e.getAttribute('href')),
    }));
    assert.deepEqual(found, { xss: undefined, img: 0, hrefs: [] }, what);
  };
  for (const row of [hostile, richHostile]) {
    for (const key of detailKeys) {
      await showRow(page, 'internal', row, key);
      if (['in', 'out', 'extout'].includes(key)) {
        await page.waitForFunction(() => !/Загружаю ссылки/.test(document.getElementById('detailBody').textContent));
      }
      await clean(key);
    }
  }
  const literally = [
    ['internal', hostile, 'url'], ['internal', richHostile, 'source'], ['internal', richHostile, 'headers'], ['internal', richHostile, 'cookies'],
    ['internal', richHostile, 'render'], ['internal', richHostile, 'serp'], ['internal', richHostile, 'res'],
    ['issues', hostileIssue, 'url'], ['compare', hostileChange, 'url'], ['redirect-chains', hostileChain, 'url'],
  ].concat(hostileLinks.filter((l) => l.source === hostile.url).map((l) => ['links', l, 'url']));
  for (const l of hostileLinks) { await showRow(page, 'links', l, 'url'); await clean('link ' + l.target); }
  await showRow(page, 'internal', hostile, 'out');
  await page.waitForSelector('#detailBody .dp-link');
  assert.ok((await bodyText(page)).includes('anchor: "\''), 'the anchor of the hostile page\'s link');
  for (const [tab, row, key] of literally) {
    await showRow(page, tab, row, key);
    assert.ok((await bodyText(page)).includes(HOSTILE_TEXT), tab + ' ' + key);
    await clean(tab + ' ' + key);
  }

  // One screenshot per detail view of the home page, and of the other row kinds, in each language.
  const home = rows['/'];
  const kinds = [['link', 'links', links.find((l) => l.source === home.url)], ['issue', 'issues', issues.find((i) => i.code === 'http_not_found')],
    ['compare', 'compare', { url: rows['/about'].url, change: 'field_changed', field: 'title', before: 'Раздел', after: 'О компании', severity: 'medium' }],
    ['issue-table', 'redirect-chains', { url: site + '/r1', final_url: site + '/about', issue: 'redirect_chain', chain: [site + '/r1', site + '/r2', site + '/about'], status: 301, final_status: 200, crawl_depth: 1 }],
    ['status0', 'internal', rows.gone], ['hostile', 'internal', hostile]];
  for (const lang of ['ru', 'en']) {
    await page.evaluate((l) => setUiLang(l), lang);
    for (const key of detailKeys) {
      await showOnGrid(page, 'internal', home, key);
      if (['in', 'out', 'extout'].includes(key)) {
        await page.waitForFunction(() => !/Загружаю ссылки|Loading page links/.test(document.getElementById('detailBody').textContent));
      }
      await screenshot(page, `detail-${lang}-page-${key}`);
    }
    for (const [name, tab, row] of kinds) {
      await showOnGrid(page, tab, row, 'url');
      await screenshot(page, `detail-${lang}-${name}`);
    }
  }
  await clean('after the screenshots');
  assert.deepEqual(s.faults, []);
  await s.close();
});
