// The Visualisations, Crawl Analysis, Sitemaps and Issues views in a real browser: the SVG graphs
// with their limits and layouts, the 3-D view under SwiftShader and its clean-up, the radial
// fallback without WebGL, the word lists and summaries, and hostile crawled texts shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts, crawlThroughRoute } from './helpers.mjs';

const HOSTILE = '<img src=x onerror=window.__xss=1>"\'';
const ACCEPTED = { kestrum_eula_v2: 'accepted' };
const SITE = 'https://example.test';

let fixture;
let harness;
let session;
const consoleLines = [];

// Counts animation-frame requests, so a test can tell that a loop has stopped.
async function countFrames(page) {
  await page.addInitScript(() => {
    window.__frames = 0;
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => { window.__frames += 1; return raf(cb); };
  });
  page.on('console', (m) => consoleLines.push(m.text()));
}

before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  session = await openPage(harness, { storage: ACCEPTED, beforeLoad: countFrames });
});
after(async () => {
  await session.close();
  harness.stop();
  fixture.stop();
  listArtifacts();
});

// The light report the page loads, here a prepared one.
async function loadPrepared(page, answer) {
  await page.route('**/api/fullreport*', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) }));
  await page.evaluate(() => refreshFullReport(false));
  await page.unroute('**/api/fullreport*');
}

// The dialog's backdrop covers the menu bar, so an open dialog is closed first.
async function menu(page, group, action) {
  if (await page.isVisible('#infoModal')) await page.click('#infoModalOk');
  await page.click(`#${group} .menu-title`);
  await page.click(`#${group} [data-action="${action}"]`);
}

const vis = (page, name) => menu(page, 'menu-visual', 'vis:' + name);
const frames = (page) => page.evaluate(() => window.__frames);
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('with no rows the views open the reports screen; the sitemap status still shows its dialog', async () => {
  const { page } = session;
  for (const [group, action] of [['menu-visual', 'vis:Crawl Tree Graph'], ['menu-visual', 'vis:3D Force-Directed Crawl Diagram'],
    ['menu-visual', 'vis:Body Text Word Cloud'], ['menu-analysis', 'crawlSummary'], ['menu-sitemaps', 'sitemap-preview'], ['menu-reports', 'issuesLibrary']]) {
    await page.click('#navNew');
    await menu(page, group, action);
    assert.ok(await page.isVisible('#screen-reports'), action);
    assert.ok(await page.isHidden('#infoModal'), action);
  }
  await page.click('#navNew');
  await menu(page, 'menu-sitemaps', 'sitemap-status');
  assert.ok(await page.isVisible('#screen-reports'));
  assert.equal(await page.textContent('#infoModalTitle'), 'Проверка sitemap');
  assert.equal(await page.textContent('#infoModalBody'), 'Sitemap в аудите не найден.');
  await page.click('#infoModalOk');
});

test('200 distinct pages draw 180 circles without labels; directories at depths 1, 2 and 4 stand in three columns', async () => {
  const { page } = session;
  const rows = Array.from({ length: 200 }, (_, i) => ({
    url: SITE + '/p' + i, status: 200, crawl_depth: 1 + (i % 3), ...(i ? { discovered_from: SITE + '/p0' } : {}),
  }));
  await loadPrepared(page, { siteInfo: { base_url: SITE }, internal: rows, issues: [] });
  await vis(page, 'Crawl Tree Graph');
  assert.equal(await page.textContent('#infoModalTitle'), 'Crawl Tree Graph');
  assert.equal(await page.$$eval('#siteVizStage svg circle', (els) => els.length), 180);
  assert.equal(await page.$$eval('#siteVizStage svg text', (els) => els.length), 0);
  assert.equal(await page.$$eval('#siteVizStage svg line', (els) => els.length), 179);
  assert.match(await page.textContent('#siteVizMeta'), /^200 pages · 180 nodes · 179 edges2xx3xx4xx\/5xxnoindexJS link$/);
  assert.equal(await page.getAttribute('#infoModalBox', 'class'), 'modal wide');
  assert.equal((await page.$eval('#infoModalBox', (el) => el.getBoundingClientRect().width)), 1120);
  await screenshot(page, 'viz-crawl-tree-ru');
  await page.click('#infoModalOk');
  assert.equal(await page.getAttribute('#infoModalBox', 'class'), 'modal');

  const dirRows = [
    { url: SITE + '/a/1', status: 200, crawl_depth: 1 }, { url: SITE + '/a/2', status: 301, crawl_depth: 1 },
    { url: SITE + '/b/1', status: 404, crawl_depth: 2 }, { url: SITE + '/c/1', status: 200, crawl_depth: 4, indexed: 'no' },
    { url: SITE + '/z/1', status: 0, crawl_depth: 2, discovered_from: SITE + '/a/1' }, { url: SITE + '/z/2', crawl_depth: 2 },
  ];
  await loadPrepared(page, { siteInfo: { base_url: SITE }, internal: dirRows, issues: [] });
  await vis(page, 'Directory Tree Graph');
  const circles = await page.$$eval('#siteVizStage svg circle', (els) => els.map((c) => ({
    key: c.querySelector('title').textContent, cx: Number(c.getAttribute('cx')), fill: c.getAttribute('fill'), r: Number(c.getAttribute('r')),
  })));
  assert.deepEqual(circles.map((c) => c.key), ['/a/', '/b/', '/c/', '/z/']);
  assert.deepEqual(circles.map((c) => c.cx), [60, 500, 940, 500]);
  assert.deepEqual(circles.map((c) => c.fill), ['#f59e0b', '#ef4444', '#60a5fa', '#22c55e']);
  assert.equal(circles[0].r, 5 + Math.sqrt(2) * 2.4);
  assert.deepEqual(await page.$$eval('#siteVizStage svg text', (els) => els.map((t) => t.textContent)), ['/a/', '/b/', '/c/', '/z/']);
  assert.deepEqual(await page.$$eval('#siteVizStage svg line', (els) => els.map((l) => [l.getAttribute('stroke'), l.getAttribute('stroke-width')])), [['#334155', '1']]);
  await screenshot(page, 'viz-directory-tree-ru');
  await vis(page, 'Force-Directed Directory Tree Diagram');
  assert.equal(await page.$$eval('#siteVizStage svg circle', (els) => els.length), 4);
  await screenshot(page, 'viz-directory-radial-ru');
  await page.click('#infoModalOk');
});

test('the 3-D view draws a WebGL canvas, stops when its dialog closes or another opens, and still draws after twenty openings', async () => {
  const { page } = session;
  await crawlThroughRoute(harness, fixture.site, { useSitemap: true });
  await page.evaluate(() => refreshFullReport(false));
  assert.ok(await page.evaluate(() => D.rows.length > 5));
  await vis(page, '3D Force-Directed Crawl Diagram');
  await page.waitForSelector('#siteVizStage canvas');
  const gl = await page.$eval('#siteVizStage canvas', (c) => {
    const ctx = c.getContext('webgl2') || c.getContext('webgl');
    return { ok: !!ctx && !ctx.isContextLost(), w: ctx ? ctx.drawingBufferWidth : 0 };
  });
  assert.ok(gl.ok && gl.w >= 640, JSON.stringify(gl));
  assert.equal(await page.textContent('#siteVizStage .viz-hover'), await page.evaluate(() => buildSiteGraphData('3D Force-Directed Crawl Diagram').nodes[0].key));
  const running = await frames(page);
  await page.waitForFunction((n) => window.__frames > n + 5, running);
  // The wheel zooms the view and never scrolls the page.
  await page.hover('#siteVizStage canvas');
  await page.mouse.wheel(0, 400);
  await page.mouse.move(400, 300);
  await page.mouse.down();
  await page.mouse.move(460, 320);
  await page.mouse.up();
  await screenshot(page, 'viz-3d-crawl-ru');

  await page.click('#infoModalOk');
  assert.equal(await page.evaluate(() => activeSiteVizCleanup), null);
  await settle(page);
  const stopped = await frames(page);
  await page.waitForTimeout(300);
  assert.equal(await frames(page), stopped + 0, 'no frame after the dialog closed');
  assert.equal(await page.$$eval('#infoModalBody canvas', (els) => els.length), 0);

  await vis(page, '3D Force-Directed Directory Tree Diagram');
  await page.waitForSelector('#siteVizStage canvas');
  await screenshot(page, 'viz-3d-directory-ru');
  await page.keyboard.press('F1');
  assert.equal(await page.textContent('#infoModalTitle'), 'Справка');
  await settle(page);
  const overOpened = await frames(page);
  await page.waitForTimeout(200);
  assert.equal(await frames(page), overOpened);
  await page.click('#infoModalOk');

  for (let i = 0; i < 20; i++) {
    await vis(page, i % 2 ? '3D Force-Directed Directory Tree Diagram' : '3D Force-Directed Crawl Diagram');
    await page.waitForSelector('#siteVizStage canvas');
    if (i < 19) await page.click('#infoModalOk');
  }
  const last = await page.$eval('#siteVizStage canvas', (c) => {
    const ctx = c.getContext('webgl2') || c.getContext('webgl');
    return !!ctx && !ctx.isContextLost();
  });
  assert.ok(last);
  const before20 = await frames(page);
  await page.waitForFunction((n) => window.__frames > n + 5, before20);
  await page.click('#infoModalOk');
  assert.deepEqual(consoleLines.filter((l) => /WebGL/.test(l) && /too many|lost/i.test(l)), []);
  assert.deepEqual(session.faults, []);
});

test('without WebGL the 3-D entries draw the radial SVG', async () => {
  const other = await openPage(harness, { storage: ACCEPTED, args: ['--disable-3d-apis'] });
  try {
    const { page } = other;
    await page.waitForFunction(() => window.THREE !== undefined);
    await page.evaluate(() => refreshFullReport(false));
    await vis(page, '3D Force-Directed Crawl Diagram');
    await page.waitForSelector('#siteVizStage svg circle');
    assert.equal(await page.$$eval('#siteVizStage canvas', (els) => els.length), 0);
    const graph = await page.evaluate(() => buildSiteGraphData('3D Force-Directed Crawl Diagram'));
    const want = await page.evaluate(() => siteViz2DPositions(buildSiteGraphData('x'), true)[0]);
    const first = await page.$eval('#siteVizStage svg circle', (c) => ({ x: Number(c.getAttribute('cx')), y: Number(c.getAttribute('cy')) }));
    assert.deepEqual(first, want);
    assert.equal(await page.$$eval('#siteVizStage svg circle', (els) => els.length), graph.nodes.length);
    await screenshot(page, 'viz-3d-fallback-ru');
    await page.click('#infoModalOk');
    assert.deepEqual(other.faults, []);
  } finally {
    await other.close();
  }
});

test('the 3-D view caps the pixel ratio at 1.5', async () => {
  const other = await openPage(harness, { storage: ACCEPTED, deviceScaleFactor: 2 });
  try {
    const { page } = other;
    await page.waitForFunction(() => window.THREE !== undefined);
    assert.equal(await page.evaluate(() => window.devicePixelRatio), 2);
    await page.evaluate(() => refreshFullReport(false));
    await vis(page, '3D Force-Directed Crawl Diagram');
    await page.waitForSelector('#siteVizStage canvas');
    const ratio = await page.$eval('#siteVizStage canvas', (c) => c.width / c.clientWidth);
    assert.ok(Math.abs(ratio - 1.5) < 0.01, String(ratio));
    assert.deepEqual(other.faults, []);
  } finally {
    await other.close();
  }
});

test('word lists, summary, sitemap views and issues in both languages; crawled texts stay text', async () => {
  const { page } = session;
  await page.evaluate(() => refreshFullReport(false));
  await vis(page, 'Body Text Word Cloud');
  assert.equal(await page.textContent('#infoModalTitle'), 'Body Text Word Cloud');
  const rows = await page.evaluate(() => D.rows.length);
  assert.match(await page.textContent('#infoModalBody .viz-figures'), new RegExp('^Страниц: ' + rows + 'Ссылок найдено: \\d+$'));
  assert.match(await page.textContent('#infoModalBody .viz-mono'), /^\S+ \(\d+\)(\n\S+ \(\d+\))*$/);
  await screenshot(page, 'viz-body-words-ru');
  await vis(page, 'Inlink Anchor Text Word Cloud');
  assert.equal(await page.textContent('#infoModalBody .viz-mono'), '—');
  await screenshot(page, 'viz-anchor-words-ru');
  await menu(page, 'menu-analysis', 'crawlSummary');
  assert.equal(await page.textContent('#infoModalTitle'), 'Анализ краула');
  assert.match(await page.textContent('#infoModalBody .viz-mono'), new RegExp('^Pages: ' + rows + '\\nNo response: \\d+\\nErrors 4xx/5xx: \\d+\\nRedirects: \\d+\\nMissing title: \\d+\\nMissing description: \\d+\\nDirectories:\\n/\\S* — \\d+'));
  await screenshot(page, 'viz-crawl-summary-ru');
  await menu(page, 'menu-sitemaps', 'sitemap-preview');
  assert.equal(await page.textContent('#infoModalTitle'), 'XML Sitemap');
  assert.match(await page.textContent('#infoModalBody .viz-muted'), new RegExp('^' + fixture.site.replace(/\/$/, '').replace(/[.]/g, '\\.') + '/? · \\d+ URL$'));
  await screenshot(page, 'viz-sitemap-preview-ru');
  await menu(page, 'menu-sitemaps', 'sitemap-status');
  assert.equal(await page.textContent('#infoModalTitle'), 'Проверка sitemap');
  assert.equal(await page.textContent('#infoModalBody'), 'Sitemap найден.');
  assert.ok(await page.isVisible('#screen-table'));
  assert.equal(await page.evaluate(() => tblTab), 'sitemaps');
  await screenshot(page, 'viz-sitemap-status-ru');
  await page.click('#infoModalOk');

  await page.click('#sideBar .lang-btn[data-lang="en"]');
  await vis(page, 'Body Text Word Cloud');
  assert.match(await page.textContent('#infoModalBody .viz-figures'), /^Pages: \d+Links found: \d+$/);
  await screenshot(page, 'viz-body-words-en');
  await menu(page, 'menu-analysis', 'crawlSummary');
  assert.equal(await page.textContent('#infoModalTitle'), 'Crawl Analysis');
  await screenshot(page, 'viz-crawl-summary-en');
  await menu(page, 'menu-sitemaps', 'sitemap-status');
  assert.equal(await page.textContent('#infoModalTitle'), 'Sitemap validation');
  assert.equal(await page.textContent('#infoModalBody'), 'Sitemap is available.');
  await vis(page, 'Crawl Tree Graph');
  await screenshot(page, 'viz-crawl-tree-en');
  await vis(page, 'Force-Directed Crawl Diagram');
  await screenshot(page, 'viz-crawl-radial-en');
  await vis(page, '3D Force-Directed Crawl Diagram');
  await page.waitForSelector('#siteVizStage canvas');
  await screenshot(page, 'viz-3d-crawl-en');
  for (const [name, shot] of [['Directory Tree Graph', 'viz-directory-tree-en'], ['Force-Directed Directory Tree Diagram', 'viz-directory-radial-en'],
    ['3D Force-Directed Directory Tree Diagram', 'viz-3d-directory-en'], ['Inlink Anchor Text Word Cloud', 'viz-anchor-words-en']]) {
    await vis(page, name);
    if (/3D/.test(name)) await page.waitForSelector('#siteVizStage canvas');
    await screenshot(page, shot);
  }
  await menu(page, 'menu-sitemaps', 'sitemap-preview');
  await screenshot(page, 'viz-sitemap-preview-en');
  await menu(page, 'menu-sitemaps', 'sitemap-status');
  await screenshot(page, 'viz-sitemap-status-en');

  // The client rules, when the audit carries no issue library; a row opens its table filter.
  const prepared = [
    { url: SITE + '/', status: 200, title: 'A', description: 'a', canonical: SITE + '/', hsts: 'x', csp: 'frame-ancestors none', x_content_type_options: 'n', referrer_policy: 'r' },
    { url: 'http://example.test/old', status: 404, title: 'A' },
    { url: HOSTILE, status: 0, title: HOSTILE, description: HOSTILE, text_snippet: 'alpha alpha' },
  ];
  await loadPrepared(page, { siteInfo: { base_url: SITE }, internal: prepared, issues: [], titleDupes: prepared.slice(0, 2), descDupes: [] });
  await menu(page, 'menu-reports', 'issuesLibrary');
  assert.equal(await page.textContent('#infoModalTitle'), 'Issues');
  const table = await page.$$eval('#infoModalBody .viz-issues tr', (trs) => trs.map((tr) => Array.from(tr.children).map((c) => c.textContent)));
  assert.deepEqual(table[0], ['Priority', 'Issue', 'URLs', 'Action']);
  assert.deepEqual(table[1], ['High', 'HTTP / not secure URLs', '2', 'Move URLs to HTTPS and update internal links.']);
  assert.deepEqual(table.slice(1).map((r) => r[0] + ' ' + r[1] + ' ' + r[2]), ['High HTTP / not secure URLs 2', 'High No Response 0 1',
    'High 4xx/5xx pages 1', 'Medium Duplicate Title 2', 'Medium Missing canonical 2', 'Medium Missing Description 1']);
  assert.equal(await page.getAttribute('#infoModalBody .viz-issues tbody tr:first-child span', 'class'), 'cler');
  await screenshot(page, 'viz-issues-en');
  await page.click('#infoModalBody .viz-issues tbody tr:nth-child(2)');
  assert.ok(await page.isHidden('#infoModal'));
  assert.ok(await page.isVisible('#screen-table'));
  assert.deepEqual(await page.evaluate(() => [tblTab, tblFilter]), ['response', 'zero']);
  await page.click('#sideBar .lang-btn[data-lang="ru"]');
  await menu(page, 'menu-reports', 'issuesLibrary');
  assert.equal(await page.textContent('#infoModalTitle'), 'Проблемы');
  await screenshot(page, 'viz-issues-ru');

  await vis(page, 'Crawl Tree Graph');
  const hostileNode = await page.$$eval('#siteVizStage svg circle', (els) => els.map((c) => c.querySelector('title').textContent));
  assert.ok(hostileNode.includes(HOSTILE));
  assert.ok((await page.$$eval('#siteVizStage svg text', (els) => els.map((t) => t.textContent))).includes(HOSTILE.slice(0, 30)));
  await vis(page, 'Body Text Word Cloud');
  assert.match(await page.textContent('#infoModalBody .viz-mono'), /^onerror \(2\)\nwindow \(2\)\nalpha \(2\)$/);
  await menu(page, 'menu-sitemaps', 'sitemap-preview');
  assert.equal(await page.textContent('#infoModalBody .viz-mono'), SITE + '/');
  await page.click('#infoModalOk');
  await page.evaluate(() => { D.issues = [{ code: 'x' }]; });
  await menu(page, 'menu-reports', 'issuesLibrary');
  assert.ok(await page.isHidden('#infoModal'));
  assert.ok(await page.isVisible('#screen-table'));
  assert.equal(await page.evaluate(() => tblTab), 'issues');
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.equal(await page.$$eval('#infoModal img', (els) => els.length), 0);
  assert.deepEqual(session.faults, []);
});
