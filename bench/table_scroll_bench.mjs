// The window's data table over a crawl of 100,000 pages (3,000,000 link records): a generated
// crawl file opened in the harness as the current crawl, the page in Debian's Chromium through
// playwright-core. Prints its figures; it is no test.
//
//   node bench/table_scroll_bench.mjs [pages]      (ZV_BINARY_DIR: the build folder, default build/)
//
// Figures, each beside its target:
//   grid rebuild (buildTblBody) median <= 4 ms, p95 <= 8 ms on the internal and links tabs
//   scroll to painted rows p95 <= 20 ms at rows 0, 50,000 and 99,000 (beside it, the same timing
//   of a one-pixel scroll that builds nothing: the wait for the frame and the frame alone)
//   no task over 50 ms while pages of 220 rows arrive
//   JS heap with all rows held <= 1.5 x the row JSON received (heap after the report load too)
//   grid rows in the document never above ceil(viewport / 27) + 70
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, openPage } from '../tests/e2e/helpers.mjs';

const pages = Number(process.argv[2]) || 100000;
const binDir = process.env.ZV_BINARY_DIR || path.resolve(import.meta.dirname, '../build');
const accepted = { kestrum_eula_v2: 'accepted' };

const mb = (n) => (n / 1048576).toFixed(1) + ' MB';
function quantile(values, q) {
  const v = values.slice().sort((a, b) => a - b);
  return v.length ? v[Math.min(v.length - 1, Math.floor(q * v.length))] : NaN;
}
function line(name, value, target, ok) {
  console.log(name.padEnd(58) + String(value).padEnd(22) + (target ? 'target ' + target + (ok ? '  ok' : '  MISSED') : ''));
}

const fixture = await startFixture();
const harness = await startHarness(fixture);
let session = null;
try {
  const audits = path.join(harness.dir, 'audits');
  fs.mkdirSync(audits, { recursive: true });
  const file = path.join(audits, 'table_scroll_bench.kscrawl.json');
  let t = Date.now();
  execFileSync(path.join(binDir, 'bench', 'table_scroll_crawl'), [file, String(pages)], { stdio: 'inherit' });
  const opened = await fetch(harness.base + '/api/open/crawl?path=' + encodeURIComponent(file));
  if (!opened.ok) throw new Error('open/crawl: ' + opened.status + ' ' + (await opened.text()));
  fs.rmSync(file, { force: true });
  console.log(`crawl of ${pages} pages written and opened in ${((Date.now() - t) / 1000).toFixed(1)} s`);

  session = await openPage(harness, { storage: accepted });
  const { page, context } = session;
  const cdp = await context.newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const heapStart = await heap();
  t = Date.now();
  await page.evaluate(async () => { await refreshFullReport(false); showReport('navCurrent'); });
  const heapReport = await heap();
  line('light report load', ((Date.now() - t) / 1000).toFixed(2) + ' s');
  line('JS heap at start / after the report load', mb(heapStart) + ' / ' + mb(heapReport));

  // Every page of the internal tab, asked for by scrolling to the end of what is held.
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__longTasks.push(e.duration); }).observe({ type: 'longtask' });
  });
  await page.click('#screen-report [data-rh="table"]');
  let maxRows = 0;
  let bound = 0;
  const countRows = async () => {
    const c = await page.evaluate(() => ({
      rows: document.querySelectorAll('#tblBody tr.tr-row').length,
      bound: Math.ceil(document.getElementById('tblWrap').clientHeight / 27) + 70,
    }));
    maxRows = Math.max(maxRows, c.rows);
    bound = c.bound;
  };
  t = Date.now();
  for (;;) {
    const state = await page.evaluate(() => ({ loaded: pagedState.internal && pagedState.internal.loaded, held: pagedState.internal ? pagedState.internal.rows.length : 0 }));
    if (state.loaded) break;
    await page.evaluate(() => { const w = document.getElementById('tblWrap'); w.scrollTop = w.scrollHeight; });
    await page.waitForFunction((held) => pagedState.internal.loaded || (!pagedState.internal.loading && pagedState.internal.rows.length > held), state.held, { timeout: 120000 });
    await countRows();
  }
  const held = await page.evaluate(() => pagedState.internal.rows.length);
  const longTasks = await page.evaluate(() => window.__longTasks);
  line(`rows held after paging the internal tab (${((Date.now() - t) / 1000).toFixed(1)} s)`, held);
  line('tasks over 50 ms while 220-row pages arrived', longTasks.length + (longTasks.length ? ' (max ' + Math.max(...longTasks).toFixed(0) + ' ms)' : ''), '0', longTasks.length === 0);
  // The row JSON received: the rows held, written back as JSON, in UTF-8 bytes.
  const rowBytes = await page.evaluate(() => {
    const enc = new TextEncoder();
    const rows = pagedState.internal.rows;
    let bytes = 0;
    for (let i = 0; i < rows.length; i += 1000) bytes += enc.encode(JSON.stringify(rows.slice(i, i + 1000))).length;
    return bytes;
  });
  const heapAll = await heap();
  const growth = heapAll - heapReport;
  line('row JSON received', mb(rowBytes));
  line('JS heap with all rows held', mb(heapAll) + ' (' + (heapAll / rowBytes).toFixed(2) + ' x)', '<= 1.5 x', heapAll <= 1.5 * rowBytes);
  line('JS heap growth since the report load', mb(growth) + ' (' + (growth / rowBytes).toFixed(2) + ' x)');

  // Grid rebuilds at random places of what is held; the build alone and with its layout.
  const rebuilds = async (count) => page.evaluate((n) => {
    const wrap = document.getElementById('tblWrap');
    const build = [];
    const withLayout = [];
    for (let i = 0; i < n; i++) {
      wrap.scrollTop = Math.floor(Math.random() * Math.max(1, tblRows.length - 30)) * 27;
      const t0 = performance.now();
      buildTblBody(false);
      const t1 = performance.now();
      void document.getElementById('tblBody').offsetHeight;
      build.push(t1 - t0);
      withLayout.push(performance.now() - t0);
    }
    return { build, withLayout };
  }, count);
  const reportRebuilds = (tab, r) => {
    const med = quantile(r.build, 0.5);
    const p95 = quantile(r.build, 0.95);
    line(`grid rebuild, ${tab}: median / p95`, med.toFixed(2) + ' / ' + p95.toFixed(2) + ' ms', '4 / 8 ms', med <= 4 && p95 <= 8);
    line(`grid rebuild with layout, ${tab}: median / p95`, quantile(r.withLayout, 0.5).toFixed(2) + ' / ' + quantile(r.withLayout, 0.95).toFixed(2) + ' ms');
  };
  reportRebuilds('internal', await rebuilds(300));
  await countRows();

  // Scrolls that jump to a row, timed until the frame that shows it has been painted.
  for (const target of [0, Math.floor(held / 2), held - 1000]) {
    const times = [];
    for (let i = 0; i < 40; i++) {
      const row = Math.max(0, target + Math.floor(Math.random() * 200));
      const away = row > held / 2 ? 0 : held - 1;
      await page.evaluate((r) => { document.getElementById('tblWrap').scrollTop = r * 27; }, away);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const ms = await page.evaluate((r) => new Promise((resolve) => {
        const t0 = performance.now();
        document.getElementById('tblWrap').scrollTop = r * 27;
        requestAnimationFrame(() => setTimeout(() => {
          const shown = !!document.querySelector('#tblBody tr[data-i="' + r + '"]');
          resolve(shown ? performance.now() - t0 : -1);
        }, 0));
      }), row);
      if (ms < 0) throw new Error('row ' + row + ' was not in the document after its frame');
      times.push(ms);
      await countRows();
    }
    const p95 = quantile(times, 0.95);
    line(`scroll to painted rows at row ${target}: median / p95`, quantile(times, 0.5).toFixed(1) + ' / ' + p95.toFixed(1) + ' ms', '20 ms (p95)', p95 <= 20);
  }

  // The same timing of a scroll that builds no new rows (one pixel within the built window): the
  // wait for the next frame and the frame itself, which every scroll above includes.
  {
    const base = Math.floor(held / 2) * 27;
    await page.evaluate((y) => { document.getElementById('tblWrap').scrollTop = y; }, base);
    const times = [];
    for (let i = 0; i < 40; i++) {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      times.push(await page.evaluate((y) => new Promise((resolve) => {
        const t0 = performance.now();
        document.getElementById('tblWrap').scrollTop = y;
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
      }), base + 1 + (i % 2)));
    }
    line('scroll of one pixel, no new rows: median / p95', quantile(times, 0.5).toFixed(1) + ' / ' + quantile(times, 0.95).toFixed(1) + ' ms');
  }

  // The links tab: its first pages (each request filters the 3,000,000 link records).
  t = Date.now();
  await page.click('.seo-tab[data-tab="links"]');
  await page.waitForFunction(() => pagedState.links && !pagedState.links.loading && pagedState.links.rows.length, null, { timeout: 120000 });
  for (let i = 0; i < 4; i++) {
    const n = await page.evaluate(() => pagedState.links.rows.length);
    await page.evaluate(() => { const w = document.getElementById('tblWrap'); w.scrollTop = w.scrollHeight; });
    await page.waitForFunction((h) => !pagedState.links.loading && pagedState.links.rows.length > h, n, { timeout: 120000 });
  }
  const linkRows = await page.evaluate(() => pagedState.links.rows.length);
  line(`links tab: rows held (${((Date.now() - t) / 1000).toFixed(1)} s for 5 pages)`, linkRows);
  reportRebuilds('links', await rebuilds(300));
  await countRows();
  line('most grid rows in the document', maxRows + ' (viewport bound ' + bound + ')', '<= bound', maxRows <= bound);
  if (session.faults.length) console.log('page faults: ' + session.faults.join('; '));
  console.log('figures taken on a shared machine under load from other builds and tests');
} finally {
  if (session) await session.close();
  harness.stop();
  fixture.stop();
}
