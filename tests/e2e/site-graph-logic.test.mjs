// The analysis views' figures without a browser: graph building with its limits and edge rules,
// the two 2-D layouts, the 3-D spiral, the word lists, the directory summary, the crawl summary,
// the sitemap preview and the client issue rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const srcDir = process.env.ZV_SOURCE_DIR || path.resolve(import.meta.dirname, '../..');
const file = path.join(srcDir, 'src/frontend/web/main/js/75-site-graph-logic.js');
const ctx = vm.createContext({ URL });
vm.runInContext(fs.readFileSync(file, 'utf8'), ctx, { filename: file });
const call = (name, ...args) => JSON.parse(JSON.stringify(ctx[name](...args)));

const site = 'https://example.test';
const page = (p, extra = {}) => ({ url: site + p, status: 200, crawl_depth: 1, ...extra });

test('page graphs stop adding nodes at 180 but still merge rows into them; directory graphs at 90', () => {
  const rows = Array.from({ length: 200 }, (_, i) => page('/p' + i));
  rows.push(page('/p0/', { status: 404, crawl_depth: 14, indexed: 'no' }));
  const g = call('buildSiteGraphData', 'Crawl Tree Graph', rows, []);
  assert.equal(g.dir, false);
  assert.equal(g.totalRows, 201);
  assert.equal(g.nodes.length, 180);
  assert.deepEqual(g.nodes[0], { key: site + '/p0', label: 'p0', count: 2, status: 404, depth: 10, indexed: false });
  assert.equal(g.index[site + '/p179'], 179);
  assert.equal(g.index[site + '/p180'], undefined);

  const dirs = Array.from({ length: 120 }, (_, i) => page('/d' + i + '/x'));
  const dg = call('buildSiteGraphData', '3D Force-Directed Directory Tree Diagram', dirs, []);
  assert.equal(dg.dir, true);
  assert.equal(dg.nodes.length, 90);
  assert.equal(dg.nodes[5].key, '/d5/');
  assert.equal(dg.nodes[5].label, '/d5/');
});

test('keys, labels and colours', () => {
  for (const [url, dir, key] of [
    ['https://Example.test/a/b/', false, 'https://example.test/a/b'],
    ['https://example.test/', false, 'https://example.test'],
    ['https://example.test/a/b?q=1', true, '/a/'],
    ['https://example.test/', true, '/'],
    ['not a url', false, 'not a url'],
    ['not a url', true, 'not a url'],
    ['', false, '/'],
    [undefined, true, '/'],
  ]) assert.equal(ctx.vizKey(url, dir), key, String(url));
  assert.equal(ctx.vizLabel('https://example.test/a/b', false), 'b');
  assert.equal(ctx.vizLabel('https://example.test', false), '/');
  assert.equal(ctx.vizLabel('x'.repeat(50), false), 'x'.repeat(36));
  // A node merged only from unanswered rows keeps the status 200 and the 2xx colour.
  const g = call('buildSiteGraphData', 'Crawl Tree Graph', [page('/z', { status: 0 }), page('/z', {})], []);
  assert.equal(g.nodes[0].status, 200);
  for (const [node, colour] of [
    [g.nodes[0], '#22c55e'], [{ status: 301 }, '#f59e0b'], [{ status: 500, indexed: false }, '#ef4444'],
    [{ status: 200, indexed: false }, '#60a5fa'], [{ status: 399, indexed: false }, '#f59e0b'],
  ]) assert.equal(ctx.siteVizColor(node), colour, JSON.stringify(node));
  assert.equal(ctx.siteVizEdgeColor({ js: true }), '#a855f7');
  assert.equal(ctx.siteVizEdgeColor({ js: false }), '#334155');
});

test('edges come from internal links without repeats, loops or strangers, else from discovered_from', () => {
  const rows = [page('/'), page('/a'), page('/b')];
  const links = [
    { source: site + '/', target: site + '/a', is_internal: true, from_js: true },
    { source: site + '/', target: site + '/a/', is_internal: true },
    { source: site + '/a', target: site + '/a', is_internal: true },
    { source: site + '/a', target: site + '/gone', is_internal: true },
    { source: site + '/a', target: site + '/b', is_internal: false },
    { source: site + '/b', target: site + '/', is_internal: true },
  ];
  assert.deepEqual(call('buildSiteGraphData', 'Crawl Tree Graph', rows, links).edges, [
    { source: site, target: site + '/a', js: true }, { source: site + '/b', target: site, js: false },
  ]);
  const found = [page('/'), page('/a', { discovered_from: site + '/' }), page('/b', { discovered_from: site + '/a', from_js: true }),
    page('/c', { discovered_from: site + '/elsewhere' })];
  assert.deepEqual(call('buildSiteGraphData', 'Crawl Tree Graph', found, [{ source: site + '/', target: site + '/a', is_internal: false }]).edges, [
    { source: site, target: site + '/a', js: false }, { source: site + '/a', target: site + '/b', js: false },
  ]);
  // Directory graphs: a link inside one directory is a loop and is skipped.
  assert.deepEqual(call('buildSiteGraphData', 'Directory Tree Graph', [page('/x/1'), page('/x/2', { discovered_from: site + '/x/1' })], []).edges, []);

  const many = Array.from({ length: 40 }, (_, i) => page('/n' + i));
  const all = [];
  many.forEach((a) => many.forEach((b) => { if (a !== b) all.push({ source: a.url, target: b.url, is_internal: true }); }));
  assert.equal(call('buildSiteGraphData', 'Crawl Tree Graph', many, all).edges.length, 420);
  assert.equal(call('buildSiteGraphData', 'Directory Tree Graph', many.map((r) => ({ ...r, url: r.url + '/x' })), all.map((l) => ({ ...l, source: l.source + '/x', target: l.target + '/x' }))).edges.length, 220);
});

test('depth columns stand evenly spaced; radial rings follow depth', () => {
  const nodes = [1, 2, 4, 2, 4].map((depth, i) => ({ key: String(i), depth, count: 1 }));
  const pos = call('siteViz2DPositions', { nodes }, false);
  assert.deepEqual(pos.map((p) => p.x), [60, 500, 940, 500, 940]);
  // Depths above 7 share the last column of 7.
  const four = call('siteViz2DPositions', { nodes: [1, 2, 4, 9, 7].map((depth) => ({ depth })) }, false);
  assert.deepEqual(four.map((p) => Math.round(p.x * 1000) / 1000), [60, 353.333, 646.667, 940, 940]);
  assert.deepEqual(pos.filter((p) => p.x === 500).map((p) => p.y), [42 + 516 / 3, 42 + 2 * 516 / 3]);
  assert.deepEqual(call('siteViz2DPositions', { nodes: [{ depth: 3 }] }, false), [{ x: 60, y: 300 }]);

  const ring = call('siteViz2DPositions', { nodes: [{ depth: 0 }, { depth: 2 }, { depth: 2 }] }, true);
  assert.deepEqual(ring[0], { x: 500, y: 300 });
  const r2 = 70 + 2 * (600 * 0.37 / 2);
  assert.ok(Math.abs(Math.hypot(ring[1].x - 500, ring[1].y - 300) - r2) < 1e-9);
  assert.ok(Math.abs(Math.atan2(ring[1].y - 300, ring[1].x - 500) - 0.86) < 1e-9);
  const twoRoots = call('siteViz2DPositions', { nodes: [{ depth: 0 }, { depth: 0 }] }, true);
  assert.ok(Math.abs(Math.hypot(twoRoots[1].x - 500, twoRoots[1].y - 300) - 28) < 1e-9);
  for (const [count, r] of [[0, 5], [1, 7.4], [4, 9.8], [100, 15]]) assert.equal(ctx.siteVizNodeRadius({ count }), r);

  const p = ctx.siteViz3DPosition(3, 2);
  const angle = 3 * 2.399963229728653 + 2 * 0.37;
  assert.equal(p.x, -1.875);
  assert.ok(Math.abs(p.y - Math.cos(angle) * 2.64) < 1e-12 && Math.abs(p.z - Math.sin(angle) * 2.64) < 1e-12);
  assert.deepEqual(JSON.parse(JSON.stringify(ctx.siteViz3DPosition(0, 0))), { x: -4.375, y: 0.2, z: 0 });
});

test('word lists count words over three characters, numbers first among equals', () => {
  const rows = [
    { title: 'Краул сайта: <b>краул</b>', description: 'word 2024 0123 2023', h1: 'beta-test', text_snippet: 'Alpha, alpha; beta-test abc' },
    { title: 'alpha 2023 2024 1999', outlinks: ['https://a.test/page-one', 'https://a.test/page-one'] },
  ];
  assert.deepEqual(call('wordCloudText', 'body', rows),
    ['alpha (3)', '2023 (2)', '2024 (2)', 'краул (2)', 'beta-test (2)', '1999 (1)', 'сайта (1)', 'word (1)', '0123 (1)']);
  assert.deepEqual(call('wordCloudText', 'anchor', rows), ['https (2)', 'test (2)', 'page-one (2)']);
  assert.deepEqual(call('wordCloudText', 'anchor', [{ title: 'nothing' }]), []);
  assert.equal(call('wordCloudText', 'body', [{ title: Array.from({ length: 50 }, (_, i) => 'word' + i).join(' ') }]).length, 40);
});

test('directory and crawl summaries, sitemap preview', () => {
  const rows = [page('/'), page('/blog/1', { status: 301 }), page('/blog/2', { status: 404, title: 'T' }), page('/shop/a', { status: 0 }),
    { url: 'nonsense', description: 'd' }, page('/blog', { indexed: 'no', title: ' ' })];
  assert.deepEqual(call('directorySummary', rows), ['/blog/ — 3', '/ — 2', '/shop/ — 1']);
  assert.deepEqual(call('crawlSummaryLines', rows), ['Pages: 6', 'No response: 2', 'Errors 4xx/5xx: 1', 'Redirects: 1',
    'Missing title: 5', 'Missing description: 5', 'Directories:', '/blog/ — 3', '/ — 2', '/shop/ — 1']);
  assert.deepEqual(call('sitemapPreviewURLs', rows), [site + '/', site + '/blog/1']);
});

test('the sixteen client rules count their rows and rank by weight, then count', () => {
  const h = { hsts: 'max-age=1', csp: "default-src 'self'", x_frame_options: 'DENY', x_content_type_options: 'nosniff', referrer_policy: 'no-referrer' };
  const rows = [
    page('/', { ...h, title: 'A', description: 'a', canonical: site + '/' }),
    page('/x', { title: 'A', description: '', canonical: '', img_no_alt: 2, mixed_content_count: 1, url_issues: ['uppercase'], csp: 'frame-ancestors none' }),
    { url: 'http://example.test/plain', status: 200, is_https: true, title: 'B' },
    { url: 'example.test/flag', is_https: true, status: 500 },
  ];
  const lib = call('issueLibrary', { rows, titleDupes: [rows[0], rows[1]], descDupes: [] });
  assert.equal(lib.length, 16);
  const counts = Object.fromEntries(lib.map((r) => [r.issue, r.count]));
  assert.deepEqual(counts, {
    'No Response 0': 0, '4xx/5xx pages': 1, 'HTTP / not secure URLs': 1, 'Mixed content': 1, 'Missing Title': 1,
    'Duplicate Title': 2, 'Missing Description': 3, 'Duplicate Description': 0, 'Missing canonical': 3, 'Images missing alt': 1,
    'Missing HSTS': 1, 'Missing CSP': 0, 'Missing frame protection': 0, 'Missing X-Content-Type-Options': 1,
    'Missing Referrer-Policy': 1, 'URL issues': 1,
  });
  assert.deepEqual(lib.find((r) => r.issue === 'Images missing alt'), { priority: 'Medium', issue: 'Images missing alt', count: 1, action: 'Add meaningful alt text.', tab: 'images', filter: 'missingAlt' });
  const ranked = call('rankedClientIssues', { rows, titleDupes: [], descDupes: [] });
  assert.deepEqual(ranked.map((r) => r.priority + ' ' + r.issue).slice(0, 5),
    ['High 4xx/5xx pages', 'High HTTP / not secure URLs', 'High Mixed content', 'Medium Missing Description', 'Medium Missing canonical']);
  assert.equal(ranked.at(-1).priority, 'Low');
  assert.deepEqual(call('rankedClientIssues', { rows: [], titleDupes: [], descDupes: [] }), []);

  for (const [csp, want] of [['frame-ancestors none', true], [" default-src 'self' ; FRAME-ANCESTORS 'self'", true],
    ['default-src frame-ancestors', false], ['', false], [undefined, false]]) assert.equal(ctx.uiCspFrameProtected(csp), want, String(csp));
  for (const [row, want] of [[{ url: ' HTTPS://a' }, true], [{ url: 'http://a', is_https: true }, false], [{ url: 'a', is_https: true }, true], [{}, false]]) {
    assert.equal(ctx.uiUsesHTTPS(row), want, JSON.stringify(row));
  }
});
