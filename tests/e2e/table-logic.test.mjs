// The data table's pure fragments (columns, labels, cell texts, the PageSpeed row test), loaded
// into a context of their own with a stand-in storage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const srcDir = process.env.ZV_SOURCE_DIR || path.resolve(import.meta.dirname, '../..');
const jsDir = path.join(srcDir, 'src/frontend/web/main/js');
const PURE = ['01-text-helpers.js', '10-ui-text.js', '11-prefs-logic.js', '50-table-columns.js', '51-table-filter-logic.js'];

function load(lang = 'ru') {
  const items = new Map([['kestrum_ui_lang', lang]]);
  const localStorage = {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    removeItem: (k) => items.delete(k),
  };
  const ctx = vm.createContext({ localStorage, URL });
  for (const f of PURE) vm.runInContext(fs.readFileSync(path.join(jsDir, f), 'utf8'), ctx, { filename: f });
  return (code) => vm.runInContext(code, ctx);
}

test('issue titles, severities, sources and comparison words in both languages', () => {
  const ru = load('ru');
  const en = load('en');
  const titles = [
    ['canonical_to_external', 'Проблема canonical'], ['redirect_loop', 'Проблема редиректа'],
    ['HREFLANG_to_non_200', 'Проблема hreflang'], ['sitemap_url_not_crawled', 'Проблема sitemap'],
    ['crawled_url_not_in_sitemap', 'Проблема sitemap'], ['foo_bar', 'foo bar'], ['Thin Content', 'Мало контента'],
    ['Single Landing Page', 'Одностраничный лендинг'], ['Some free text_here!', 'Some free text_here!'], ['', ''],
  ];
  for (const [stored, want] of titles) {
    assert.equal(ru(`issueTitleLabel(${JSON.stringify(stored)})`), want, stored);
    assert.equal(en(`issueTitleLabel(${JSON.stringify(stored)})`), stored, stored);
  }
  assert.equal(ru('Object.keys(ISSUE_TITLE_RU).length'), 39);
  assert.equal(ru('severityLabel("critical") + "|" + severityLabel("") + "|" + severityLabel("weird")'), 'Критично|Инфо|weird');
  assert.equal(en('severityLabel(undefined)'), 'info');
  assert.equal(ru('[severityClass("high"), severityClass("medium"), severityClass("low"), severityClass()].join()'), 'ser,swa,smu,smu');
  assert.equal(ru('sourceLabel("redirect") + "|" + sourceLabel("") + "|" + sourceLabel("other_src")'), 'Редиректы|—|other_src');
  assert.equal(en('sourceLabel("redirect") + "|" + sourceLabel()'), 'redirect|—');
  assert.equal(ru('compareChangeLabel("new_url") + "|" + compareChangeLabel("odd_change")'), 'Новый URL|odd change');
  assert.equal(ru('compareFieldLabel("inlinks") + "|" + compareFieldLabel("some_field")'), 'Входящие ссылки|some field');
  assert.equal(en('compareFieldLabel("some_field")'), 'some_field');
});

test('column headings follow the language only on the internal tab', () => {
  const ru = load('ru');
  const en = load('en');
  const heads = (run, tab) => run(`makeCols()[${JSON.stringify(tab)}].map((c) => c.l).join('|')`);
  assert.equal(heads(ru, 'internal'), 'URL|Код ответа|Title|Тип контента|Глубина');
  assert.equal(heads(en, 'internal'), 'Address|Status Code|Title|Content Type|Depth');
  for (const tab of ['issues', 'compare', 'links', 'security']) assert.equal(heads(ru, tab), heads(en, tab), tab);
  assert.equal(heads(en, 'issues'), 'Важность|Проблема|Охват|Раздел|Что исправить');
  assert.equal(ru('SEO_TABS.length'), 30);
  assert.equal(ru('SEO_TABS.every((t) => Array.isArray(COLS[t.key]) && COLS[t.key].length > 0)'), true);
  assert.equal(ru('COLS.internal.map((c) => c.w).join()'), '360,86,280,180,80');
  assert.equal(ru('seoTabLabel("redirect-chains")'), 'Цепочки редиректов');
  assert.equal(en('seoTabLabel("redirect-chains")'), 'Redirect Chains');
});

test('cells: statuses, coverage, security and escaped crawled text', () => {
  const ru = load('ru');
  const cell = (tab, key, row) => ru(`COLS[${JSON.stringify(tab)}].find((c) => c.k === ${JSON.stringify(key)}).r(${JSON.stringify(row)})`);
  const statuses = [[200, 'sok', '200'], [204, 'smu', '204'], [301, 'swa', '301'], [404, 'ser', '404'], [503, 'ser', '503'], [undefined, 'smu', '0']];
  for (const [status, cls, text] of statuses) {
    assert.equal(cell('internal', 'status', status === undefined ? {} : { status }), `<span class="${cls}">${text}</span>`);
  }
  const coverage = [
    [{ evidence: { scope: 'site_configuration' }, urls: Array.from({ length: 12 }, (_, i) => 'u' + i) }, '1 настройка · 12 стр.'],
    [{ evidence: { scope: 'site' }, count: 4 }, 'Весь сайт'],
    [{ count: 3, urls: ['a'] }, '3 стр.'],
    [{ affected_count: 5 }, '5 стр.'],
    [{ affected_urls: ['a', 'b'] }, '2 стр.'],
    [{}, '0 стр.'],
  ];
  for (const [row, want] of coverage) assert.equal(cell('issues', 'count', row), want, JSON.stringify(row));
  assert.equal(cell('issues', 'title', { code: 'foo_bar' }), 'foo bar');
  assert.equal(cell('issues', 'how_to_fix', { report_text: 'a<b' }), 'a&lt;b');
  assert.equal(cell('security', 'is_https', { url: 'HTTPS://x.test', is_https: false }), '<span class="sok">Secure</span>');
  assert.equal(cell('security', 'is_https', { url: 'http://x.test', is_https: true }), '<span class="ser">Not Secure</span>');
  assert.equal(cell('security', 'is_https', { url: 'x.test', is_https: true }), '<span class="sok">Secure</span>');
  assert.equal(cell('security', 'x_frame_options', { csp: "default-src 'self'; Frame-Ancestors 'none'" }), 'CSP frame-ancestors');
  assert.equal(cell('security', 'x_frame_options', { csp: "default-src frame-ancestors" }), 'Missing');
  assert.equal(cell('security', 'mixed_content_count', { mixed_content_count: 2 }), '<span class="ser">2</span>');
  assert.equal(cell('directives', 'indexed', { indexed: 'no' }), '<span class="ser">noindex</span>');
  assert.equal(cell('sitemaps', 'in_sitemap', { title: 'Sitemap' }), 'Yes');
  assert.equal(cell('redirect-chains', 'chain', { chain: ['a', 'b<c'] }), 'a → b&lt;c');
  assert.equal(cell('url', 'url_issues', { url_issues: ['too_long', 'uppercase'] }), 'too_long | uppercase');
  assert.equal(cell('response', 'load_time_ms', { load_time_ms: 42 }), '42 ms');
  assert.equal(cell('content', 'readability', { readability: 61.6 }) + cell('content', 'readability', {}), '62—');
  const hostile = '"><img src=x onerror=window.__xss=1>';
  assert.equal(cell('internal', 'url', { url: hostile }).includes('<img'), false);
  assert.equal(cell('links', 'anchor', { anchor: hostile }), '&quot;&gt;&lt;img src=x onerror=window.__xss=1&gt;');
});

test('copy values: character counts for the length columns, the field for the others', () => {
  const ru = load('ru');
  const title71 = 'Ж'.repeat(71);
  const copy = (tab, key, row) => ru(`cellCopyValue(${JSON.stringify(row)}, COLS[${JSON.stringify(tab)}].find((c) => c.k === ${JSON.stringify(key)}))`);
  assert.equal(copy('titles', '_tlen', { title: title71 }), '71');
  assert.equal(copy('titles', '_tlen', { title: '' }), '');
  assert.equal(copy('descriptions', '_dlen', { description: 'ёжик' }), '4');
  assert.equal(copy('url', '_url_len', { url: 'https://x.test/я' }), '16');
  assert.equal(copy('internal', 'status', { status: 404 }), '404');
  assert.equal(copy('internal', 'title', {}), '');
});

test('the page\'s own row tests: PageSpeed row, keywords, content kinds and search', () => {
  const ru = load('ru');
  assert.equal(ru('pageSpeedRows({ base_url: "https://x.test" }).length'), 0);
  assert.equal(ru('pageSpeedRows({}).length'), 0);
  const row = ru('JSON.stringify(pageSpeedRows({ base_url: "https://x.test", ps_status: "done", ps_mobile_performance: 71, ps_performance: 0 })[0])');
  assert.deepEqual(JSON.parse(row), { url: 'https://x.test', status: 200, title: 'PageSpeed', description: 'Mobile 71, Desktop —', ps_mobile: 71, ps_desktop: 0, ps_status: 'done' });
  assert.equal(ru('pageSpeedRows({ ps_error: "quota" })[0].status + pageSpeedRows({ ps_error: "quota" })[0].description'), '0quota');
  const match = (tab, kw, r, rows = []) => ru(`matchTblFilterOn(${JSON.stringify(tab)}, ${JSON.stringify(kw)}, ${JSON.stringify(r)}, ${JSON.stringify(rows)})`);
  const cases = [
    ['pagespeed', 'done', { ps_seo: 90 }, true], ['pagespeed', 'done', { ps_error: 'x' }, false], ['pagespeed', 'error', { ps_error: 'x' }, true],
    ['internal', 'zero', {}, true], ['internal', 'zero', { status: 200 }, false], ['titles', 'below10', { title: 'abcde' }, true],
    ['titles', 'below10', { title: '' }, false], ['titles', 'over70', { title: 'Ж'.repeat(71) }, true],
    ['content', 'lowReadability', { readability: 30 }, true], ['content', 'lowReadability', {}, false],
    ['links', 'redirect', { type: 'redirect', status: 200 }, true], ['links', 'redirect', { status: 302 }, true], ['links', 'redirect', { status: 200 }, false],
    ['internal', 'missing', { title: '' }, false], ['canonical-issues', 'non200', { issue: 'canonical_to_no_response' }, true],
    ['internal', 'css', { url: 'https://x.test/a.css?v=1' }, true], ['internal', 'unknown', { url: 'https://x.test/a' }, true],
    ['security', 'missingXFrame', { url: 'https://x.test', status: 200, csp: 'frame-ancestors none' }, false],
  ];
  for (const [tab, kw, r, want] of cases) assert.equal(match(tab, kw, r), want, tab + ' ' + kw + ' ' + JSON.stringify(r));
  assert.equal(match('titles', 'duplicate', { title: ' Same ' }, [{ title: 'same' }, { title: 'SAME ' }]), true);
  assert.equal(match('titles', 'duplicate', { title: 'same' }, [{ title: 'same' }]), false);
  assert.equal(ru('passesTblSearch({ url: "https://x.test/Путь" }, "  путь ") && !passesTblSearch({ url: "a" }, "b")'), true);
  assert.equal(ru('tblFilterOptions("internal").slice(0, 1).concat(tblFilterOptions("internal").slice(5, 6)).map((o) => o[1]).join("|")'), 'Все|0 / Нет ответа');
  assert.equal(ru('JSON.stringify(sortLocalRows([{ a: 10 }, { a: 2 }, { a: 10, b: 1 }], "a", false).map((r) => r.b || r.a))'), '[10,1,2]');
  assert.equal(ru('JSON.stringify(sortLocalRows([{ a: "b" }, {}, { a: "A" }], "a", true).map((r) => r.a))'), '[null,"A","b"]');
});
