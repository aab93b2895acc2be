// Font levels in WebKitGTK: after a crawl of the fixture site every screen is drawn at level 1,
// then level 4 is chosen on the settings screen; every text the page styles must then be its
// level-1 size times 1.36. The table, the settings and the report are photographed at both
// levels (webkit-*-level-N.png among the artifacts).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { crawlThroughRoute } from './helpers.mjs';
import { webkitOnFixture } from './webkit-support.mjs';

const ctx = webkitOnFixture(({ harness, fixture }) => crawlThroughRoute(harness, fixture.site, { maxPages: 20 }));

// The font size of every visible element with text of its own, and of every visible field and
// button, by its place in the page (tag, id and classes up to the nearest id): place -> sizes.
function visibleSizes() {
  const where = (el) => {
    const parts = [];
    for (let e = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
      parts.unshift(e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.classList.length ? '.' + Array.from(e.classList).sort().join('.') : ''));
      if (e.id) break;
    }
    return parts.join(' > ');
  };
  const out = {};
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('script, style, template') || !el.getClientRects().length) continue;
    const own = Array.from(el.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!own && !/^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(el.tagName)) continue;
    const key = where(el);
    const size = parseFloat(getComputedStyle(el).fontSize);
    if (!out[key]) out[key] = [];
    if (!out[key].includes(size)) out[key].push(size);
  }
  return out;
}

// Every screen drawn and measured while shown, with a table row and its detail pane, an open
// menu and the help dialog; the report, the table and the settings photographed at `level`.
async function drawScreens(level) {
  const { page } = ctx;
  const sizes = {};
  const measure = async () => {
    await page.nextFrame();
    for (const [k, v] of Object.entries(await page.evaluate(visibleSizes))) sizes[k] = [...new Set([...(sizes[k] || []), ...v])];
  };
  await page.click('#navNew');
  await measure();
  await page.click('#menu-file .menu-title');
  await measure();
  await page.evaluate(() => closeMenus());
  await page.evaluate(() => showHelp());
  await measure();
  await page.evaluate(() => closeInfoModal());
  await page.click('#navInterface');
  await measure();
  await page.evaluate(() => showTemplateEditor());
  await page.waitFor(() => !$('screen-template').hidden && $('screen-template').textContent.trim().length > 0, [], { what: 'the template editor' });
  await measure();
  await page.click('#navTovak');
  await page.waitFor(() => !$('screen-tovak').hidden, [], { what: 'the assistant' });
  await measure();
  await page.click('#navHistory');
  await page.waitFor(() => document.querySelectorAll('#historyBody .hist-row').length > 0, [], { what: 'the history list' });
  await measure();
  await page.click('#navReports');
  await measure();
  await page.evaluateAsync(async () => { await refreshFullReport(true); showReport('navCurrent'); });
  await page.waitFor(() => !$('screen-report').hidden, [], { what: 'the report' });
  await measure();
  await page.screenshot('report-level-' + level);
  await page.click('#screen-report [data-rh="table"]');
  await page.waitFor(() => document.querySelectorAll('#tblBody tr.tr-row').length > 1, [], { what: 'the table rows' });
  await page.click('#tblBody tr.tr-row[data-i="1"] td');
  await page.waitFor(() => $('detailBody').textContent.trim().length > 0, [], { what: 'the detail pane' });
  await measure();
  await page.screenshot('table-level-' + level);
  await page.click('#navSettings');
  await measure();
  await page.screenshot('settings-level-' + level);
  return sizes;
}

test('level 4 scales every styled text of every screen by 1.36', async () => {
  const { page } = ctx;
  const one = await drawScreens(1);
  assert.ok(Object.keys(one).length > 200, 'places measured: ' + Object.keys(one).length);
  await page.click('[data-font-level="4"]');
  assert.equal(await page.evaluate(() => localStorage.getItem('kestrum_font_level')), '4');
  const four = await drawScreens(4);
  const faults = [];
  for (const [place, sizes] of Object.entries(four)) {
    if (!one[place]) continue;
    for (const size of sizes) {
      if (!one[place].some((s) => Math.abs(s * 1.36 - size) <= 0.05)) faults.push(`${place}: ${one[place].join('/')}px at level 1, ${size}px at level 4`);
    }
  }
  assert.deepEqual(faults, []);
});
