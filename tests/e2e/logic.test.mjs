// The page's pure-logic fragments, loaded into a context of their own with a stand-in storage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const srcDir = process.env.ZV_SOURCE_DIR || path.resolve(import.meta.dirname, '../..');
const jsDir = path.join(srcDir, 'src/frontend/web/main/js');
const PURE = ['01-text-helpers.js', '10-ui-text.js', '11-prefs-logic.js', '30-crawl-config-logic.js', '40-readiness-logic.js'];

function load(stored = {}) {
  const items = new Map(Object.entries(stored));
  const localStorage = {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    removeItem: (k) => items.delete(k),
  };
  const ctx = vm.createContext({ localStorage, URL });
  for (const f of PURE) vm.runInContext(fs.readFileSync(path.join(jsDir, f), 'utf8'), ctx, { filename: f });
  return { ctx, items, run: (code) => vm.runInContext(code, ctx) };
}

test('escaping and sizes', () => {
  const { run } = load();
  assert.equal(run('esc(`<img src=x onerror="a">\'&`)'), '&lt;img src=x onerror=&quot;a&quot;&gt;&#39;&amp;');
  assert.equal(run('esc(null) + esc(undefined)'), '');
  for (const [b, want] of [[0, '—'], [1023, '1023 B'], [2048, '2 KB'], [1048576, '1.0 MB']]) {
    assert.equal(run(`fmtSize(${b})`), want);
  }
  assert.equal(run('rlen("Привет")'), 6);
});

test('the number of a metric text', () => {
  const { run } = load();
  const cases = [
    ['2.5 s', 2.5], ['2,9 s', 2.9], ['350 ms', 350], ['0.05', 0.05], ['0,123', 0.123],
    ['Root document took 900 ms', 900], ['Root document took 1,230 ms', 1230], ['Root document took 2,010 ms', 2010],
    ['1\u00a0230 мс', 1230], ['12,345,678.9 ms', 12345678.9], ['1,2345', 1.2345],
  ];
  for (const [text, want] of cases) assert.equal(run(`metricNumber(${JSON.stringify(text)})`), want, text);
  for (const text of ['', 'no number', null]) assert.ok(Number.isNaN(run(`metricNumber(${JSON.stringify(text)})`)), String(text));
});

test('colours, shades and preferences', () => {
  const { run } = load();
  for (const [input, want] of [['#ABC', '#aabbcc'], [' #A1B2C3 ', '#a1b2c3'], ['red', ''], ['#abcd', '']]) {
    assert.equal(run(`normColor(${JSON.stringify(input)})`), want, input);
  }
  assert.equal(run('shadeHex("#17171f", 0.08)'), '#2a2a31');
  assert.equal(run('shadeHex("#7c5cfc", 0.18)'), '#9479fd');
  assert.equal(run('shadeHex("bad", -0.5)'), '#000000');
  const prefs = (json) => run(`JSON.stringify(parseUiPrefs(${JSON.stringify(json)}))`);
  assert.deepEqual(JSON.parse(prefs('{"export":false}')).exportMode, 'hidden');
  assert.deepEqual(JSON.parse(prefs('{"exportMode":"big"}')).exportMode, 'text');
  assert.deepEqual(JSON.parse(prefs('{"logs":0,"other":true}')), { logs: false, exportMode: 'text', history: true, float: true, telemetry: true });
  assert.deepEqual(JSON.parse(prefs('not json')).logs, true);
  for (const [v, want] of [['9', 4], ['x', 1], ['2', 2], ['0', 1], [null, 1]]) {
    assert.equal(run(`parseFontLevel(${JSON.stringify(v)})`), want, String(v));
  }
});

test('URL list normalisation', () => {
  const { run } = load();
  const norm = (t) => run(`normaliseListModeURLs(${JSON.stringify(t)})`);
  assert.deepEqual([...norm('example.test/a\r\n# c\n\nHTTPS://EXAMPLE.TEST:443/a#x')], ['https://example.test/a']);
  assert.deepEqual([...norm('http://b.test\nhttp://b.test/\n  c.test/p?q=1  ')], ['http://b.test/', 'https://c.test/p?q=1']);
  assert.deepEqual([...norm('')], []);
});

test('the start record from the form texts', () => {
  const { run } = load();
  const params = (form) => JSON.parse(run(`JSON.stringify(buildCrawlParams(getCrawlConfig(), ${JSON.stringify({ url: 'https://a.test/', ...form })}))`));
  const cases = [
    [{ maxPages: '', workers: '', timeout: '' }, { maxPages: 0, workers: 20, timeoutSec: 15 }],
    [{ maxPages: '12abc', workers: '0', timeout: '7' }, { maxPages: 12, workers: 20, timeoutSec: 7 }],
    [{ timeout: '12abc', workers: '3.9' }, { timeoutSec: 12, workers: 3 }],
    [{ uniquePercent: '87,5' }, { uniquePercent: 87.5, uniqueChecked: true }],
    [{ uniquePercent: '150' }, { uniquePercent: 100, uniqueChecked: true }],
    [{ uniquePercent: 'abc' }, { uniquePercent: 0, uniqueChecked: true }],
    [{ uniquePercent: '' }, { uniquePercent: 0, uniqueChecked: false }],
    [{ sitemap: true, external: true }, { useSitemap: true, collectExt: true, ignoreFragments: true, renderJs: false }],
  ];
  for (const [form, want] of cases) {
    const got = params(form);
    assert.equal(Object.keys(got).length, 37);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, JSON.stringify(form) + ' ' + k);
  }
});

test('number fields whose 0 means none refuse text that does not read as a number', () => {
  const { run } = load();
  const bad = (cfg, form) => JSON.parse(run(`JSON.stringify(unreadableNumberFields(${JSON.stringify(cfg)}, ${JSON.stringify(form)}))`));
  const cases = [
    [{}, { maxPages: '', uniquePercent: '' }, []],
    [{ maxDepth: 0, crawlDelayMs: '' }, { maxPages: '12abc', uniquePercent: '87,5' }, []],
    [{ maxDepth: '3 levels' }, { maxPages: ' 0 ', uniquePercent: ' 90 ' }, []],
    [{}, { maxPages: 'abc' }, [{ field: 'maxPages', text: 'abc' }]],
    [{ maxDepth: 'deep', crawlDelayMs: 'ms' }, { maxPages: '5' }, [{ field: 'maxDepth', text: 'deep' }, { field: 'crawlDelayMs', text: 'ms' }]],
    [{}, { uniquePercent: 'много' }, [{ field: 'uniquePercent', text: 'много' }]],
  ];
  for (const [cfg, form, want] of cases) assert.deepEqual(bad(cfg, form), want, JSON.stringify([cfg, form]));
});

test('native controls follow the background: dark on the dark theme, light on a light one', () => {
  const { run } = load();
  for (const [bg, want] of [['#0f0f13', 'dark'], ['#6b6b90', 'dark'], ['#ffffff', 'light'], ['#e2e2f0', 'light'], ['nonsense', 'dark']]) {
    assert.equal(run(`controlColorScheme(${JSON.stringify(bg)})`), want, bg);
  }
});

test('secrets are merged in from memory and never stored', () => {
  const { run, items } = load({ kestrum_crawl_config_v1: '{"pageSpeedKey":"old","customHeaders":"A: b","maxDepth":"3"}', kestrum_custom_search: 'gtag' });
  run('crawlSessionSecrets.pageSpeedKey = "mem-key"; crawlSessionSecrets.customHeaders = "X: y"');
  const cfg = JSON.parse(run('JSON.stringify(getCrawlConfig())'));
  assert.equal(cfg.pageSpeedKey, 'mem-key');
  assert.equal(cfg.customHeaders, 'X: y');
  assert.equal(cfg.maxDepth, '3');
  assert.equal(cfg.customSearch, 'gtag');
  run('saveCrawlConfig(getCrawlConfig())');
  const stored = JSON.parse(items.get('kestrum_crawl_config_v1'));
  assert.equal(stored.pageSpeedKey, undefined);
  assert.equal(stored.customHeaders, undefined);
  assert.equal(Object.keys(stored).length, 26);
});

test('readiness: the first rule that holds', () => {
  const { run } = load();
  const st = (ctx) => JSON.parse(run(`JSON.stringify(readinessFor(${JSON.stringify(ctx)}))`));
  const rows = [{ url: 'a' }];
  const cases = [
    [{ viewedCrawlID: 'c', running: true }, true, 'ok', 'Сохранённый аудит'],
    [{ running: true, rows }, false, 'run', 'Аудит выполняется'],
    [{ rows: [] }, false, 'run', 'Нет готового аудита'],
    [{ rows, si: { ps_status: 'running' } }, true, 'warn', 'Отчёт можно скачать'],
    [{ rows, si: { ps_status: 'skipped', ps_error: 'x' } }, true, 'ok', 'Отчёт готов'],
    [{ rows, si: { ps_error: 'quota' } }, true, 'warn', 'Отчёт можно скачать'],
    [{ rows, si: { ps_performance: 91 } }, true, 'ok', 'Отчёт готов'],
    [{ rows, si: {} }, true, 'ok', 'Отчёт готов'],
  ];
  for (const [ctx, ready, mode, title] of cases) {
    const got = st(ctx);
    assert.deepEqual([got.ready, got.mode, got.title], [ready, mode, title], JSON.stringify(ctx));
  }
  assert.equal(st({ rows, si: { ps_error: 'x' } }).badge, 'С ошибкой');
  assert.equal(st({ rows, si: {} }).sub, 'Данные краула собраны. Экспорт доступен.');
});
