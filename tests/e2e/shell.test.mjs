// The window's frame in a real browser: module script, agreement, legacy keys, usage events,
// keys and menus, narrow layout, languages, colours and font levels.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, acceptAgreement, screenshot, listArtifacts } from './helpers.mjs';

let fixture;
let harness;
before(async () => { fixture = await startFixture(); harness = await startHarness(fixture); });
after(() => { harness.stop(); fixture.stop(); listArtifacts(); });

async function withPage(options, body) {
  const s = await openPage(harness, options);
  try {
    await body(s);
    assert.deepEqual(s.faults, []);
  } finally {
    await s.close();
  }
}

test('the module exposes the 3-D library and the agreement is forced until accepted', async () => {
  await withPage({ storage: { kestrum_pagespeed_key: 'old', kestrum_contentwatch_key: 'old', kestrum_ss_key: 'old' } }, async ({ page }) => {
    await page.waitForFunction(() => window.THREE !== undefined);
    assert.equal(await page.evaluate(() => window.THREE.REVISION), '160');
    assert.equal(await page.title(), 'ZerurIVU 5.1.2');
    assert.deepEqual(await page.evaluate(() => ['kestrum_pagespeed_key', 'kestrum_contentwatch_key', 'kestrum_ss_key']
      .map((k) => localStorage.getItem(k))), [null, null, null]);
    await screenshot(page, 'agreement-ru');
    assert.ok(await page.isVisible('#eulaModal'));
    assert.ok(await page.isHidden('#eulaLater'));
    assert.ok(await page.isHidden('#eulaX'));
    await page.keyboard.press('Escape');
    assert.ok(await page.isVisible('#eulaModal'));
    await page.evaluate(() => closeEula());
    assert.ok(await page.isVisible('#eulaModal'));
    assert.ok(await page.isDisabled('#eulaAccept'));
    await page.click('#eulaAccept', { force: true });
    assert.ok(await page.isVisible('#eulaModal'));
    await acceptAgreement(page);
    assert.ok(await page.isHidden('#eulaModal'));
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrum_eula_v2')), 'accepted');
    await page.click('#menu-help .menu-title');
    await page.click('#menu-help [data-action="eula"]');
    assert.ok(await page.isVisible('#eulaLater'));
    assert.ok(await page.isVisible('#eulaX'));
    assert.ok(await page.isChecked('#eulaCheck'));
    await page.click('#eulaLater');
    assert.ok(await page.isHidden('#eulaModal'));
  });
});

test('the interface font loads and draws Latin, Latin Extended and Vietnamese letters itself', async () => {
  await withPage({ storage: { kestrum_eula_v2: 'accepted' } }, async ({ page }) => {
    const faces = await page.evaluate(async () => {
      await document.fonts.load('400 16px "Space Grotesk"', 'Aạ');
      return Array.from(document.fonts).filter((f) => f.family.replace(/"/g, '') === 'Space Grotesk').map((f) => f.status);
    });
    assert.deepEqual(faces, ['loaded']);
    // Each letter is as wide in the font as in the font with a fallback behind it that draws
    // letters far wider: no letter is left to the fallback.
    const widths = await page.evaluate(() => {
      const c = document.createElement('canvas').getContext('2d');
      const width = (family, text) => { c.font = '400 40px ' + family; return c.measureText(text).width; };
      return ['Tiếng Việt', 'Łódź ăâđ ț', 'Hà Nội ₫', 'Quick'].map((t) => [width('"Space Grotesk"', t), width('"Space Grotesk", monospace', t), width('monospace', t)]);
    });
    for (const [own, withFallback, fallback] of widths) {
      assert.equal(own, withFallback);
      assert.notEqual(own, fallback);
    }
  });
});

test('app_start is sent once with count 0, and nothing with the statistics switched off', async () => {
  await withPage({}, async (s) => {
    await s.page.waitForFunction(() => typeof trackEvent === 'function');
    await s.page.waitForTimeout(200);
    const starts = s.eventsNamed('app_start');
    assert.equal(starts.length, 1);
    assert.deepEqual(starts[0].body, { event: 'app_start', count: 0 });
  });
  await withPage({ storage: { kestrum_ui_prefs: '{"telemetry":false}', kestrum_eula_v2: 'accepted' } }, async (s) => {
    await s.page.waitForTimeout(300);
    await s.page.keyboard.press('F6');
    await s.page.evaluate(() => startAudit());
    await s.page.waitForTimeout(300);
    assert.deepEqual(s.requests.filter((r) => r.path === '/api/telemetry/event'), []);
  });
});

test('shortcuts act from the URL field, Escape closes a menu and leaves the dialog open', async () => {
  await withPage({ storage: { kestrum_eula_v2: 'accepted' } }, async (s) => {
    const { page } = s;
    await page.focus('#urlInp');
    await page.fill('#urlInp', '');
    const folderOpened = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/open/folder');
    await page.keyboard.press('Control+O');
    await folderOpened;
    assert.equal(s.requests.filter((r) => r.path === '/api/open/folder').length, 1);
    // Without a loaded audit there is nothing to save: the reports screen says so.
    await page.keyboard.press('Control+S');
    assert.ok(await page.isVisible('#screen-reports'), 'the save entry answers');
    assert.equal(s.requests.filter((r) => r.path === '/api/save/crawl').length, 0);
    await page.click('#navSettings');
    await page.keyboard.press('Control+N');
    assert.ok(await page.isVisible('#screen-start'));
    assert.equal(await page.getAttribute('#navNew', 'class'), 'side-btn active');
    await page.focus('#urlInp');
    await page.keyboard.press('F6');
    await page.waitForTimeout(300);
    assert.equal(s.requests.filter((r) => r.path === '/api/stop' && r.method === 'POST').length, 1);
    // No crawl ran: the progress polls that F6 started end on the first answer.
    await page.waitForTimeout(1600);
    const polls = s.requests.filter((r) => r.path === '/api/progress').length;
    await page.waitForTimeout(1500);
    assert.equal(s.requests.filter((r) => r.path === '/api/progress').length, polls);

    await page.click('#menu-file .menu-title');
    assert.ok(await page.isVisible('#menu-file .menu-drop'));
    await page.keyboard.press('Escape');
    assert.ok(await page.isHidden('#menu-file .menu-drop'));
    await page.evaluate(() => showInfoModal('Проверка', 'Текст'));
    await page.keyboard.press('Escape');
    assert.ok(await page.isVisible('#infoModal'));
    await page.click('#infoModalOk');
    await page.keyboard.press('F1');
    assert.equal(await page.textContent('#infoModalTitle'), 'Справка');
  });
});

test('at 760 px the side bar is hidden', async () => {
  await withPage({ viewport: { width: 760, height: 700 }, storage: { kestrum_eula_v2: 'accepted' } }, async ({ page }) => {
    assert.ok(await page.isHidden('#sideBar'));
    const left = await page.evaluate(() => $('app-shell').getBoundingClientRect().left);
    assert.equal(left, 0);
    await screenshot(page, 'start-narrow-ru');
  });
});

test('English renames the frame at once; Russian comes back', async () => {
  await withPage({ storage: { kestrum_eula_v2: 'accepted' } }, async ({ page }) => {
    await screenshot(page, 'start-ru');
    await page.click('#sideBar .lang-btn[data-lang="en"]');
    assert.equal(await page.textContent('#menu-file .menu-title'), 'File');
    assert.equal(await page.textContent('#statusText'), 'Interface language: English');
    assert.equal(await page.textContent('#navNew .ml'), 'New Audit');
    assert.equal(await page.textContent('#startBtn .ml'), 'Start Audit');
    assert.equal(await page.textContent('#menu-file [data-action="newAudit"] .ml'), 'New Crawl');
    assert.equal(await page.textContent('#menu-file [data-action="newAudit"] .mk'), 'Ctrl+N');
    assert.equal(await page.textContent('#startModeTitle'), 'Crawl Website');
    await screenshot(page, 'start-en');
    await page.click('#navSettings');
    assert.equal(await page.textContent('#screen-settings .screen-title'), 'Settings');
    await screenshot(page, 'settings-en');
    await page.click('#navInterface');
    assert.equal(await page.textContent('#screen-interface .set-label'), 'Application colours');
    await screenshot(page, 'interface-en');
    await page.reload();
    assert.equal(await page.textContent('#menu-view .menu-title'), 'View');
    await page.click('#sideBar .lang-btn[data-lang="ru"]');
    assert.equal(await page.textContent('#statusText'), 'Язык интерфейса: русский');
    await page.click('#navSettings');
    await screenshot(page, 'settings-ru');
    await page.click('#navInterface');
    await screenshot(page, 'interface-ru');
  });
});

test('colours: the short form is read, a colour in use is refused; font levels are clamped', async () => {
  await withPage({ storage: { kestrum_eula_v2: 'accepted', kestrum_font_level: '9' } }, async ({ page }) => {
    assert.ok(await page.evaluate(() => document.body.classList.contains('font-level-4')));
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrum_font_level')), '4');
    await page.click('#navInterface');
    await page.evaluate(() => setThemeColor('buttons', '#ABC'));
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('kestrum_theme_colors'))).buttons, '#aabbcc');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()), '#aabbcc');
    await page.evaluate(() => setThemeColor('bg', '#aabbcc'));
    assert.ok(await page.isVisible('#colorWarn'));
    assert.equal(await page.textContent('#statusText'), 'Цвет уже используется в другом параметре');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('kestrum_theme_colors')));
    assert.equal(stored.bg, '#0f0f13');
    assert.equal(await page.inputValue('input[data-color="bg"]'), '#0f0f13');
    await page.click('#resetColorsBtn');
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrum_theme_colors')), null);
  });
  await withPage({ storage: { kestrum_eula_v2: 'accepted', kestrum_font_level: 'x' } }, async ({ page }) => {
    assert.ok(await page.evaluate(() => document.body.classList.contains('font-level-1')));
  });
});
