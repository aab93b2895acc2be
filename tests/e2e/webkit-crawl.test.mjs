// The window's page in WebKitGTK, used as a user uses it: values typed key by key on the start
// and settings screens, a crawl of the fixture site started with Enter, then the report, the
// table with its filter list and detail pane, the export menu, the history and the assistant.
// Each screen is photographed as WebKitGTK painted it (webkit-*.png among the artifacts), and
// the native controls on them must be painted dark on the dark theme.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webkitOnFixture, KEY } from './webkit-support.mjs';

const ctx = webkitOnFixture();

test('typed values reach the crawl: a page limit "12abc" crawls 12 pages, "87,5" is sent as 87.5', async () => {
  const { page, fixture, harness } = ctx;
  await page.screenshot('start');
  await page.recordPosts('/api/start');
  await page.click('#navSettings');
  await page.retype('#settingsUniquePercent', '87,5');
  const typedUnique = await page.evaluate(() => $('settingsUniquePercent').value);
  await page.screenshot('settings');

  await page.click('#navNew');
  await page.retype('#maxPages', '12abc');
  const typedLimit = await page.evaluate(() => $('maxPages').value);
  await page.retype('#urlInp', fixture.site);
  await page.press(KEY.Enter);
  await page.waitFor(() => !$('screen-crawl').hidden, [], { what: 'the crawl screen' });
  await page.screenshot('crawl');
  await page.waitFor(() => $('statusText').textContent === 'Аудит завершён', [], { timeout: 120000, what: 'the crawl to end' });
  // Checked once the crawl has ended, so that a field that lost the text still shows what it did.
  const [sent] = await page.posted('/api/start');
  const progress = await (await fetch(harness.base + '/api/progress')).json();
  assert.deepEqual({ typedUnique, typedLimit, crawled: progress.total }, { typedUnique: '87,5', typedLimit: '12abc', crawled: 12 });
  assert.equal(sent.url, fixture.site);
  assert.equal(sent.maxPages, 12);
  assert.equal(sent.uniquePercent, 87.5);
  assert.equal(sent.uniqueChecked, true);
});

test('the report, the table with its filter list and detail pane, and the export menu', async () => {
  const { page } = ctx;
  await page.waitFor(() => !$('screen-report').hidden, [], { what: 'the report' });
  await page.screenshot('report');

  await page.click('#screen-report [data-rh="table"]');
  await page.waitFor(() => document.querySelectorAll('#tblBody tr.tr-row').length > 1, [], { what: 'the table rows' });
  assert.equal(await page.evaluate(() => $('tblFilterSel').options[0].textContent), 'Все');
  await page.click('#tblBody tr.tr-row[data-i="1"] td');
  await page.waitFor(() => $('detailBody').textContent.trim().length > 0, [], { what: 'the detail pane' });
  await page.screenshot('table');

  // The filter list chosen by keys: the focus on the list, then arrow keys move the choice
  // (all, 2xx, 3xx, 4xx).
  await page.evaluate(() => $('tblFilterSel').focus());
  for (let i = 0; i < 3; i++) await page.press(KEY.ArrowDown);
  await page.waitFor(() => tblFilter === '4xx' && !pagedState.internal.loading, [], { what: 'the 4xx filter' });
  assert.ok(await page.evaluate(() => pagedState.internal.rows.every((r) => r.status >= 400 && r.status < 500)));
  await page.screenshot('table-4xx');

  await page.click('#tableDocxBtn');
  await page.waitFor(() => !$('tableDocxMenu').hidden, [], { what: 'the export menu' });
  await page.screenshot('table-export-menu');
  await page.press(KEY.Escape);
});

test('the history and the assistant screens', async () => {
  const { page } = ctx;
  await page.click('#navHistory');
  await page.waitFor(() => document.querySelectorAll('#historyBody .hist-row').length > 0, [], { what: 'the history list' });
  await page.screenshot('history');
  await page.click('#navTovak');
  await page.waitFor(() => !$('screen-tovak').hidden, [], { what: 'the assistant' });
  await page.screenshot('assistant');
});

// A native control painted in the light theme averages about 0.9; the dark theme's surfaces
// lie below 0.05. Text and a focus ring inside a control stay well under the limit.
const DARK = 0.2;

test('native controls are painted in the dark theme', async () => {
  const { page } = ctx;
  const faults = [];
  async function check(css, part = 'box') {
    const lum = await page.paintedLuminance(css, part === 'box' ? 3 : 0, part);
    if (!(lum < DARK)) faults.push(`${css}${part === 'box' ? '' : ' ' + part}: mean luminance ${lum.toFixed(3)}`);
  }
  await page.click('#navNew');
  for (const css of ['#urlInp', '#maxPages', '#workers']) await check(css);
  await page.click('#navSettings');
  for (const css of ['#settingsMaxPages', '#settingsTimeout', '#settingsUniquePercent', '#settingsUserAgent', '#contentWatchKey']) await check(css);
  await check('#app-shell', 'scrollbar');
  // An unticked box and a list of the configuration tree.
  await page.evaluate(() => renderCrawlConfig('spider-crawl'));
  await check('#crawlConfigMount input[data-cfg="crawlPdf"]');
  await page.evaluate(() => renderCrawlConfig('user-agent'));
  await check('#crawlConfigMount select[data-cfg="userAgentPreset"]');
  await page.evaluate(() => openTableTab('internal'));
  await page.waitFor(() => !$('screen-table').hidden && $('tblFilterSel').options.length > 1, [], { what: 'the table' });
  for (const css of ['#tblFilterSel', '#tblSearch']) await check(css);
  await page.click('#navTovak');
  await page.waitFor(() => !$('screen-tovak').hidden, [], { what: 'the assistant' });
  const shown = await page.evaluate(() => Array.from(document.querySelectorAll('#screen-tovak select, #screen-tovak textarea, #screen-tovak input'))
    .filter((e) => e.id && e.getClientRects().length).map((e) => '#' + e.id));
  for (const css of shown) await check(css);
  assert.deepEqual(faults, []);
});

test('a page limit that does not read as a number is refused, not taken as no limit', async () => {
  const { page, fixture } = ctx;
  await page.click('#navNew');
  await page.recordPosts('/api/start');
  await page.retype('#maxPages', 'abc');
  await page.retype('#urlInp', fixture.site);
  await page.press(KEY.Enter);
  await page.waitFor(() => !$('infoModal').hidden || !$('screen-crawl').hidden, [], { what: 'the start to answer' });
  assert.deepEqual(await page.posted('/api/start'), []);
  assert.equal(await page.textContent('#infoModalTitle'), 'Аудит не запущен');
  assert.match(await page.textContent('#infoModalBody'), /Макс\. страниц/);
  await page.screenshot('start-refused');
  await page.click('#infoModalOk');
});
