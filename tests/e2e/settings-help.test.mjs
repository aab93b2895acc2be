// The settings and interface screens as they open, the PageSpeed key test, the dialogs of the
// Help menu and the update check with its apply step, against the harness with the service
// server's release side on loopback; hostile texts of the service server stay text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startFixture, startHarness, openPage, screenshot, listArtifacts } from './helpers.mjs';
import { startReleaseServer } from './release-support.mjs';
import { HOSTILE, goodSite, pageRow, rows, payload, servePayload } from './report-support.mjs';

const DEFAULT_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/124.0.0.0 Safari/537.36';
const CHECKS_NOTE = 'Внешние ссылки включаются на стартовом экране. PageSpeed запускается только при введённом ключе. WHOIS / DNS собираются автоматически, когда данные доступны.';

let fixture;
let release;
let harness;
let s;
before(async () => {
  fixture = await startFixture();
  release = await startReleaseServer();
  harness = await startHarness(fixture, release.harnessArgs);
  s = await openPage(harness, {
    storage: {
      kestrum_eula_v2: 'accepted',
      kestrum_custom_search: 'key-search',
      kestrum_custom_extract: 'key-(\\d+)',
      kestrum_crawl_config_v1: JSON.stringify({ userAgent: '' }),
    },
  });
});
after(async () => {
  if (s) await s.close();
  harness.stop();
  await release.stop();
  fixture.stop();
  listArtifacts();
});

const posts = (p) => s.requests.filter((r) => r.method === 'POST' && r.path === p);
const statusText = () => s.page.textContent('#statusText');
const statusMode = () => s.page.getAttribute('#statusDot', 'class');
const storedConfig = async () => JSON.parse(await s.page.evaluate(() => localStorage.getItem('kestrum_crawl_config_v1')));

async function menu(group, action) {
  await s.page.click('#menu-' + group + ' .menu-title');
  await s.page.click('#menu-' + group + ' [data-action="' + action + '"]');
}

async function waitWhileStatus(text) {
  await s.page.waitForFunction((t) => $('statusText').textContent !== t, text);
}

async function dialog() {
  const { page } = s;
  assert.ok(await page.isVisible('#infoModal'), 'the dialog is open');
  return {
    title: await page.textContent('#infoModalTitle'),
    body: await page.textContent('#infoModalBody'),
    ok: await page.textContent('#infoModalOk'),
    cancel: await page.isVisible('#infoModalCancel'),
  };
}

async function toast() {
  assert.ok(await s.page.isVisible('#downloadToast'), 'the notice is shown');
  return [await s.page.textContent('#downloadToastTitle'), await s.page.textContent('#downloadToastText')];
}

async function closeDialog() { await s.page.evaluate(() => closeInfoModal()); }

async function setLang(lang) { await s.page.evaluate((l) => setUiLang(l), lang); }

// Nothing loaded, as right after the page started.
async function unloadAudit() {
  await s.page.unroute('**/api/fullreport*');
  await s.page.evaluate(() => { D = emptyAuditData(); });
}

async function loadPrepared(body) {
  await servePayload(s.page, body);
  await s.page.evaluate(() => refreshFullReport(false));
}

async function assertNoMarkupRan() {
  assert.equal(await s.page.evaluate(() => window.__xss), undefined);
  assert.equal(await s.page.$$eval('#infoModalBody img, #downloadToast img', (els) => els.length), 0);
}

test('settings open with the start limits, the agent, the keys in memory and the patterns filled once', async () => {
  const { page } = s;
  await page.fill('#maxPages', '40');
  await page.fill('#workers', '6');
  await page.evaluate(() => {
    crawlSessionSecrets.pageSpeedKey = 'PS-MEMORY';
    crawlSessionSecrets.contentWatchKey = 'CW-MEMORY';
    toggleMenu('menu-file');
    showSettings();
  });
  assert.ok(await page.isHidden('#menu-file .menu-drop'), 'the menus close');
  assert.equal(await statusText(), 'Настройки');
  assert.ok(await page.isVisible('#screen-settings'));
  assert.equal(await page.getAttribute('#navSettings', 'class'), 'side-btn active');
  assert.equal(await page.textContent('#checksSectionTitle'), 'Управление проверками');
  assert.equal(await page.textContent('#checksSectionNote'), CHECKS_NOTE);
  assert.equal(await page.$$eval('#screen-settings .switch', (els) => els.length), 0, 'no switches for the checks');
  const fields = ['settingsMaxPages', 'settingsWorkers', 'settingsUserAgent', 'pageSpeedKey', 'contentWatchKey', 'customSearchPattern', 'customExtractPattern'];
  const values = async () => Object.fromEntries(await Promise.all(fields.map(async (id) => [id, await page.inputValue('#' + id)])));
  // The stored agent is empty: the default configuration's; no pattern in the configuration:
  // the patterns' own keys.
  assert.deepEqual(await values(), {
    settingsMaxPages: '40', settingsWorkers: '6', settingsUserAgent: DEFAULT_AGENT, pageSpeedKey: 'PS-MEMORY',
    contentWatchKey: 'CW-MEMORY', customSearchPattern: 'key-search', customExtractPattern: 'key-(\\d+)',
  });
  assert.deepEqual(await page.$$eval('#screen-settings [data-font-level].active', (els) => els.map((e) => e.dataset.fontLevel)), ['1']);
  assert.deepEqual(await page.$$eval('#languageSettings .lang-btn.active', (els) => els.map((e) => e.dataset.lang)), ['ru']);
  assert.equal(await page.$$eval('#seoTabsMount input[type="checkbox"]', (els) => els.length), 30);
  assert.equal(await page.textContent('#crawlConfigMount .cfg-item.active'), 'Обход сайта');
  await screenshot(page, 'settings-screen-ru');

  // What was typed survives a second opening, even when the stored patterns change meanwhile.
  await page.fill('#customSearchPattern', 'typed-search');
  await page.click('#navInterface');
  await page.evaluate(() => {
    const cfg = JSON.parse(localStorage.getItem('kestrum_crawl_config_v1'));
    cfg.customSearch = 'changed-elsewhere';
    localStorage.setItem('kestrum_crawl_config_v1', JSON.stringify(cfg));
    localStorage.setItem('kestrum_custom_search', 'changed-elsewhere');
    localStorage.setItem('kestrum_custom_extract', 'changed-elsewhere');
  });
  await page.click('#navSettings');
  assert.equal(await page.inputValue('#customSearchPattern'), 'typed-search');
  assert.equal(await page.inputValue('#customExtractPattern'), 'key-(\\d+)');

  // The settings' limits go to the start screen, the agent into the configuration.
  await page.fill('#settingsMaxPages', '25');
  await page.fill('#settingsWorkers', '7');
  await page.fill('#settingsUserAgent', 'TypedAgent/3');
  await page.dispatchEvent('#settingsUserAgent', 'change');
  assert.deepEqual([await page.inputValue('#maxPages'), await page.inputValue('#workers')], ['25', '7']);
  assert.equal((await storedConfig()).userAgent, 'TypedAgent/3');
  await page.click('#crawlConfigMount [data-cfg-section="spider-limits"]');
  assert.deepEqual([await page.inputValue('#cfgMaxPages'), await page.inputValue('#cfgWorkers')], ['25', '7']);
  await page.fill('#cfgMaxPages', '30');
  assert.deepEqual([await page.inputValue('#settingsMaxPages'), await page.inputValue('#maxPages')], ['30', '30']);
  await page.click('#crawlConfigMount [data-cfg-section="spider-crawl"]');

  // In English the status follows the language; the checks section stays as it is.
  await setLang('en');
  await page.click('#navSettings');
  assert.equal(await statusText(), 'Settings');
  assert.equal(await page.textContent('#checksSectionTitle'), 'Управление проверками');
  assert.equal(await page.textContent('#checksSectionNote'), CHECKS_NOTE);
  await screenshot(page, 'settings-screen-en');
  await setLang('ru');
  assert.deepEqual(s.faults, []);
});

test('after a reload the patterns come from the configuration first, the agent from the configuration', async () => {
  const { page } = s;
  await page.evaluate(() => {
    localStorage.setItem('kestrum_crawl_config_v1', JSON.stringify({ customSearch: 'cfg-search', customExtract: '', userAgent: 'CfgAgent/2' }));
    localStorage.setItem('kestrum_custom_search', 'key-search');
    localStorage.setItem('kestrum_custom_extract', 'key-extract');
  });
  await page.reload();
  await page.click('#navSettings');
  const got = {};
  for (const id of ['settingsMaxPages', 'settingsWorkers', 'settingsUserAgent', 'pageSpeedKey', 'customSearchPattern', 'customExtractPattern']) {
    got[id] = await page.inputValue('#' + id);
  }
  assert.deepEqual(got, {
    settingsMaxPages: '0', settingsWorkers: '20', settingsUserAgent: 'CfgAgent/2', pageSpeedKey: '',
    customSearchPattern: 'cfg-search', customExtractPattern: 'key-extract',
  });
});

test('the interface screen applies the stored preferences and colours as it opens', async () => {
  const { page } = s;
  await page.evaluate(() => {
    localStorage.setItem('kestrum_ui_prefs', JSON.stringify({ logs: false, exportMode: 'icon' }));
    localStorage.setItem('kestrum_theme_colors', JSON.stringify({ bg: '#102030' }));
    toggleMenu('menu-view');
    showInterface();
  });
  assert.ok(await page.isHidden('#menu-view .menu-drop'));
  assert.equal(await statusText(), 'Интерфейс');
  assert.ok(await page.isVisible('#screen-interface'));
  assert.equal(await page.getAttribute('#navInterface', 'class'), 'side-btn active');
  assert.equal(await page.getAttribute('#prefLogs', 'aria-checked'), 'false');
  assert.equal(await page.getAttribute('#prefHistory', 'aria-checked'), 'true');
  assert.deepEqual(await page.$$eval('[data-export-mode].active', (els) => els.map((e) => e.dataset.exportMode)), ['icon']);
  assert.equal(await page.inputValue('input[data-color="bg"]'), '#102030');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()), '#102030');
  assert.ok(await page.evaluate(() => document.body.classList.contains('ui-hide-logs')));
  await screenshot(page, 'interface-screen-ru');
  await setLang('en');
  await page.click('#navInterface');
  assert.equal(await statusText(), 'Interface');
  await screenshot(page, 'interface-screen-en');
  await setLang('ru');
  await page.evaluate(() => { resetUiPrefs(); resetThemeColors(); });
});

test('the PageSpeed key test measures the loaded site, else the start field, else the example address', async () => {
  const { page } = s;
  await unloadAudit();
  await page.evaluate(() => { $('urlInp').value = ''; crawlSessionSecrets.pageSpeedKey = ''; });
  await page.click('#navSettings');
  await page.fill('#pageSpeedKey', ' KEY-1 ');
  // Through the back end, which asks the loopback PageSpeed stand-in; the request is held until
  // the running state has been seen.
  let letGo;
  const held = new Promise((resolve) => { letGo = resolve; });
  await page.route('**/api/pagespeed/test', async (route) => { await held; await route.continue(); }, { times: 1 });
  await page.click('#psTestBtn');
  assert.equal(await statusMode(), 'status-dot run');
  assert.deepEqual(await toast(), ['PageSpeed', 'Проверяю ключ...']);
  assert.equal(await statusText(), 'Проверяю PageSpeed ключ');
  letGo();
  await waitWhileStatus('Проверяю PageSpeed ключ');
  assert.deepEqual(posts('/api/pagespeed/test').at(-1).body, { url: 'https://example.com/', key: 'KEY-1' });
  assert.ok(['PageSpeed OK', 'PageSpeed ошибка'].includes((await toast())[0]));
  assert.equal(await page.evaluate(() => crawlSessionSecrets.pageSpeedKey), 'KEY-1', 'the tested key is kept in memory');

  await page.route('**/api/pagespeed/test', (route) => route.fulfill({ contentType: 'application/json', body: '{"ok":true,"performance":87,"seo":92}' }));
  // An empty key field: the key held in memory; the start field's text as typed.
  await page.evaluate(() => { $('pageSpeedKey').value = ''; $('urlInp').value = '  shop.example.test  '; });
  await page.click('#psTestBtn');
  await waitWhileStatus('Проверяю PageSpeed ключ');
  assert.deepEqual(posts('/api/pagespeed/test').at(-1).body, { url: 'shop.example.test', key: 'KEY-1' });
  await loadPrepared(payload({ si: goodSite() }));
  await page.click('#psTestBtn');
  await waitWhileStatus('Проверяю PageSpeed ключ');
  assert.deepEqual(posts('/api/pagespeed/test').at(-1).body, { url: 'https://shop.example.test/', key: 'KEY-1' });
  await unloadAudit();
  await page.unroute('**/api/pagespeed/test');
});

test('each answer of the key test ends in its notice and status line', async () => {
  const { page } = s;
  const cases = [
    [200, { ok: true, performance: 87, seo: 92 }, ['PageSpeed OK', 'Mobile Performance: 87/100, SEO: 92/100'], 'PageSpeed ключ работает', 'ok'],
    [200, { ok: true, seo: 90 }, ['PageSpeed OK', 'Mobile Performance: 0/100, SEO: 90/100'], 'PageSpeed ключ работает', 'ok'],
    [200, { ok: false, error: HOSTILE }, ['PageSpeed ошибка', HOSTILE], 'PageSpeed ошибка', 'warn'],
    [200, { ok: false }, ['PageSpeed ошибка', 'Ключ не прошёл проверку'], 'PageSpeed ошибка', 'warn'],
    [400, 'url required', ['PageSpeed ошибка', 'HTTP 400'], 'PageSpeed ошибка', 'warn'],
    [200, 'not json', ['PageSpeed ошибка', 'HTTP 200: ответ не JSON'], 'PageSpeed ошибка', 'warn'],
  ];
  await page.click('#navSettings');
  for (const [status, body, notice, line, mode] of cases) {
    await page.route('**/api/pagespeed/test', (route) => route.fulfill({
      status, contentType: 'application/json', body: typeof body === 'string' ? body : JSON.stringify(body),
    }));
    await page.click('#psTestBtn');
    await waitWhileStatus('Проверяю PageSpeed ключ');
    const label = JSON.stringify(body);
    assert.deepEqual(await toast(), notice, label);
    assert.equal(await statusText(), line, label);
    assert.equal(await statusMode(), 'status-dot ' + mode, label);
    await page.unroute('**/api/pagespeed/test');
    if (mode === 'ok' && body.performance) await screenshot(page, 'settings-pagespeed-ok-ru');
  }
  await page.route('**/api/pagespeed/test', (route) => route.abort());
  await page.click('#psTestBtn');
  await waitWhileStatus('Проверяю PageSpeed ключ');
  assert.equal((await toast())[0], 'PageSpeed ошибка');
  assert.notEqual((await toast())[1], '');
  await page.unroute('**/api/pagespeed/test');
  await assertNoMarkupRan();
});

const SHORTCUTS = {
  ru: ['Ctrl+N — новый аудит', 'Ctrl+O — открыть папку аудитов', 'Ctrl+S — сохранить краул', 'F5 — запустить аудит', 'F6 — остановить аудит', 'F1 — справка'],
  en: ['Ctrl+N — new crawl', 'Ctrl+O — open audits folder', 'Ctrl+S — save crawl', 'F5 — start crawl', 'F6 — stop crawl', 'F1 — documentation'],
};

test('the Help dialogs in both languages', async () => {
  const { page } = s;
  await unloadAudit();
  const help = [
    ['shortcuts', 'Горячие клавиши', 'Shortcuts', (body, lang) => assert.deepEqual(body.split('\n'), SHORTCUTS[lang])],
    ['support', 'Поддержка', 'Support', (body, lang) => {
      assert.match(body.split('\n')[0], /support@zerurivu\.app$/);
      assert.match(body, lang === 'ru' ? /адрес сайта.*перед ошибкой.*ожидал.*произошло.*скриншот/ : /site address.*before the error.*expected.*happened.*screenshot/);
    }],
    ['bugReport', 'Сообщить об ошибке', 'Report a Bug', (body) => {
      assert.match(body.split('\n')[0], /support@zerurivu\.app\.$/);
      assert.deepEqual(body.split('\n').filter((l) => /^\d\. /.test(l)).map((l) => l[0]), ['1', '2', '3', '4', '5']);
    }],
    ['diagnostics', 'Диагностика', 'Diagnostics', (body) => assert.equal(body.split('\n')[0], 'ZerurIVU 5.1.2')],
    ['about', 'О программе', 'About', (body, lang) => {
      const lines = body.split('\n');
      assert.equal(lines[0], 'ZerurIVU 5.1.2');
      assert.equal(lines[1], lang === 'ru'
        ? 'Автоматический SEO-аудит сайта и генерация DOCX/XLSX отчётов. Релиз 5.1.2.'
        : 'Desktop SEO crawler and DOCX/XLSX report generator. Release 5.1.2.');
      assert.match(lines.at(-1), /Gemini, Groq, Mistral/);
    }],
  ];
  for (const lang of ['ru', 'en']) {
    await setLang(lang);
    for (const [action, ru, en, check] of help) {
      await menu('help', action);
      const d = await dialog();
      assert.equal(d.title, lang === 'ru' ? ru : en, action);
      assert.equal(d.ok, 'ОК');
      assert.equal(d.cancel, false);
      check(d.body, lang);
      await screenshot(page, 'help-' + action + '-' + lang);
      await page.click('#infoModalOk');
    }
  }
  await setLang('ru');
});

test('diagnostics: nothing loaded, a typed start address, and a loaded audit with hostile texts', async () => {
  const { page } = s;
  const diagnostics = async () => {
    await page.evaluate(() => showDiagnostics());
    const lines = (await dialog()).body.split('\n');
    await page.click('#infoModalOk');
    return lines;
  };
  await unloadAudit();
  await page.evaluate(() => {
    $('urlInp').value = '';
    localStorage.removeItem('kestrum_custom_search');
    localStorage.removeItem('kestrum_custom_extract');
  });
  assert.deepEqual(await diagnostics(), [
    'ZerurIVU 5.1.2', 'ZelvoFix AI providers: Gemini, Groq, Mistral', 'ZelvoFix current AI: Gemini/Groq/Mistral auto-fallback',
    'URL: —', 'Pages: 0', 'Errors: 0', 'External: 0', 'Title dupes: 0', 'Description dupes: 0',
    'PageSpeed status: not checked', 'Custom Search: —', 'Custom Extraction: —',
  ]);
  await page.evaluate(() => { $('urlInp').value = ' typed.example.test '; });
  assert.equal((await diagnostics())[3], 'URL: typed.example.test');

  const dupeA = pageRow(11, { title: 'Одинаковый заголовок' });
  const dupeB = pageRow(12, { title: 'Одинаковый заголовок' });
  await loadPrepared(payload({
    si: goodSite({ base_url: 'https://shop.example.test/' + HOSTILE, ps_status: 'error', ps_error: HOSTILE }),
    internal: rows(3), errors: [pageRow(10, { status: 404 })], external: [{ url: 'https://other.example.test/', status: 200, is_external: true }],
    titleDupes: [dupeA, dupeB], descDupes: [dupeA],
  }));
  await page.evaluate((h) => {
    localStorage.setItem('kestrum_custom_search', h);
    localStorage.setItem('kestrum_custom_extract', 'href="([^"]+)"');
  }, HOSTILE);
  await page.evaluate(() => showDiagnostics());
  await screenshot(page, 'help-diagnostics-loaded-ru');
  await assertNoMarkupRan();
  await page.click('#infoModalOk');
  assert.deepEqual((await diagnostics()).slice(3), [
    'URL: https://shop.example.test/' + HOSTILE, 'Pages: 3', 'Errors: 1', 'External: 1', 'Title dupes: 2', 'Description dupes: 1',
    'PageSpeed status: error', 'PageSpeed error: ' + HOSTILE, 'Custom Search: ' + HOSTILE, 'Custom Extraction: href="([^"]+)"',
  ]);
  await unloadAudit();
});

async function checkUpdatesFromMenu() {
  await menu('help', 'checkUpdates');
  await waitWhileStatus('Проверяю обновления...');
}

test('the update check through the back end: an update with its size, none, and no build on the server', async () => {
  const { page } = s;
  await release.setVersionAnswer({ available: true, version: '5.2.0', latest_version: '5.2.1', size_bytes: 15728640, changelog: 'Новые отчёты' });
  await page.evaluate(() => { window.__statuses = []; new MutationObserver(() => window.__statuses.push([$('statusDot').className, $('statusText').textContent])).observe($('statusText'), { childList: true, characterData: true, subtree: true }); });
  await checkUpdatesFromMenu();
  assert.deepEqual((await page.evaluate(() => window.__statuses))[0], ['status-dot run', 'Проверяю обновления...']);
  assert.ok(s.requests.some((r) => r.method === 'GET' && r.path === '/api/version'));
  assert.deepEqual(await toast(), ['Доступна версия 5.2.1', 'Новые отчёты · 15.0 MB']);
  assert.equal(await statusText(), 'Доступна новая версия 5.2.1');
  assert.deepEqual(await dialog(), {
    title: 'Доступно обновление',
    body: 'Доступна ZerurIVU 5.2.1.\nНовые отчёты · 15.0 MB\nПриложение скачает новую версию, закроется, заменит exe и откроется снова.',
    ok: 'Обновить', cancel: true,
  });
  await screenshot(page, 'update-available-ru');
  // Closing the dialog applies nothing.
  await page.click('#infoModalCancel');
  assert.ok(await page.isHidden('#infoModal'));
  await page.waitForTimeout(200);
  assert.equal(posts('/api/update/apply').length, 0);

  const cases = [
    [{ available: true, version: '5.1.2' }, ['Обновлений нет', 'Установлена актуальная версия 5.1.2. Сервер: 5.1.2'], 'Версия актуальна'],
    [{ available: true, version: '5.1.2', size_bytes: 15728640 }, ['Обновлений нет', 'Установлена актуальная версия 5.1.2. Сервер: 5.1.2 · 15.0 MB'], 'Версия актуальна'],
    // Neither an update nor a verdict: the server holds no build yet.
    [{ available: false, latest_version: '5.3.0' }, ['Ошибка обновления', 'Новая сборка ещё не загружена на сервер обновлений.'], 'Ошибка проверки обновлений'],
    ['{"available":', ['Ошибка обновления', 'Не удалось разобрать ответ сервера обновлений.'], 'Ошибка проверки обновлений'],
  ];
  for (const [answer, notice, line] of cases) {
    await release.setVersionAnswer(answer);
    await checkUpdatesFromMenu();
    assert.deepEqual(await toast(), notice, JSON.stringify(answer));
    assert.equal(await statusText(), line);
    assert.ok(await page.isHidden('#infoModal'));
  }
  await screenshot(page, 'update-error-notice-ru');
  assert.ok((await release.receivedPaths()).filter((p) => p === '/api/version').length >= 5);
});

test('the update dialog and notices show the service server texts as text, in both languages', async () => {
  const { page } = s;
  await release.setVersionAnswer({ available: true, version: '5.2.0', changelog: HOSTILE });
  for (const lang of ['ru', 'en']) {
    await setLang(lang);
    await checkUpdatesFromMenu();
    assert.deepEqual(await toast(), ['Доступна версия 5.2.0', HOSTILE]);
    const d = await dialog();
    assert.equal(d.body.split('\n')[1], HOSTILE);
    await assertNoMarkupRan();
    await screenshot(page, 'update-available-hostile-' + lang);
    await closeDialog();
  }
  await setLang('ru');
});

test('the update check reads each form of answer of the version route', async () => {
  const { page } = s;
  const cases = [
    [200, { update_available: true, size_bytes: 15728640 }, ['Доступна версия —', 'Можно скачать новую сборку. · 15.0 MB'],
      'Доступна ZerurIVU —.\nМожно установить обновление автоматически. · 15.0 MB\nПриложение скачает новую версию, закроется, заменит exe и откроется снова.'],
    [200, { update_available: true, version: '6.0', size_bytes: 0 }, ['Доступна версия 6.0', 'Можно скачать новую сборку.'], null],
    [200, { ok: true }, ['Обновлений нет', 'Установлена актуальная версия 5.1.2. Сервер: —'], null],
    [200, { ok: true, current: '5.0', version: '5.4', size_bytes: 1572864 }, ['Обновлений нет', 'Установлена актуальная версия 5.0. Сервер: 5.4 · 1.5 MB'], null],
    [200, {}, ['Ошибка обновления', 'Сервер обновлений не ответил'], null],
    [200, { ok: false, message: HOSTILE }, ['Ошибка обновления', HOSTILE], null],
    [502, 'bad gateway', ['Ошибка обновления', 'HTTP 502'], null],
    [200, '[1,2]', ['Ошибка обновления', 'HTTP 200: ответ не JSON'], null],
  ];
  for (const [status, body, notice, dialogBody] of cases) {
    await page.route('**/api/version', (route) => route.fulfill({
      status, contentType: 'application/json', body: typeof body === 'string' ? body : JSON.stringify(body),
    }));
    await checkUpdatesFromMenu();
    const label = JSON.stringify(body);
    assert.deepEqual(await toast(), notice, label);
    if (dialogBody) assert.equal((await dialog()).body, dialogBody, label);
    if (notice[0] === 'Ошибка обновления') {
      assert.equal(await statusText(), 'Ошибка проверки обновлений', label);
      assert.equal(await statusMode(), 'status-dot warn', label);
    }
    await closeDialog();
    await page.unroute('**/api/version');
  }
  await page.route('**/api/version', (route) => route.abort());
  await checkUpdatesFromMenu();
  assert.equal((await toast())[0], 'Ошибка обновления');
  assert.equal(await statusText(), 'Ошибка проверки обновлений');
  await page.unroute('**/api/version');
  await assertNoMarkupRan();
});

// Opens the update dialog from a release check the back end answers with an update.
async function offerUpdate() {
  await release.setVersionAnswer({
    available: true, version: '5.2.0', latest_version: '5.2.0', download_url: release.download,
    sha256: 'a'.repeat(64), size_bytes: release.downloadBytes, changelog: 'Сборка для проверки',
  });
  await checkUpdatesFromMenu();
  assert.equal((await dialog()).title, 'Доступно обновление');
}

async function applyFromDialog() {
  await s.page.click('#infoModalOk');
  await waitWhileStatus('Скачиваю обновление...');
}

test('the back end refuses a download that is no program of this platform, and the page says so', async () => {
  const { page } = s;
  const applies = posts('/api/update/apply').length;
  await offerUpdate();
  assert.equal(posts('/api/update/apply').length, applies, 'nothing is applied before "Обновить"');
  await page.evaluate(() => { window.__statuses = []; new MutationObserver(() => window.__statuses.push([$('statusDot').className, $('statusText').textContent])).observe($('statusText'), { childList: true, characterData: true, subtree: true }); });
  await applyFromDialog();
  assert.equal(posts('/api/update/apply').length, applies + 1);
  assert.deepEqual((await page.evaluate(() => window.__statuses))[0], ['status-dot run', 'Скачиваю обновление...']);
  const refusal = 'Файл обновления не прошёл проверку: файл не является Linux-приложением';
  assert.deepEqual(await dialog(), { title: 'Ошибка обновления', body: refusal, ok: 'Понятно', cancel: false });
  assert.deepEqual(await toast(), ['Ошибка обновления', refusal]);
  assert.equal(await statusText(), 'Ошибка обновления');
  assert.equal(await statusMode(), 'status-dot warn');
  assert.ok((await release.receivedPaths()).includes(new URL(release.download).pathname), 'the download was fetched');
  assert.deepEqual(fs.readdirSync(harness.dir).filter((n) => n.startsWith('ZerurIVU-update')), [], 'no download is left behind');
  await screenshot(page, 'update-failed-ru');
  await page.click('#infoModalOk');
  await setLang('en');
  await offerUpdate();
  await screenshot(page, 'update-available-en');
  await applyFromDialog();
  assert.equal((await dialog()).body, refusal);
  await screenshot(page, 'update-failed-en');
  await closeDialog();
  await setLang('ru');
});

test('the apply step with intercepted answers: success with and without a message, refusals and failures', async () => {
  const { page } = s;
  const cases = [
    [200, { ok: true, message: 'Обновление скачано. ZerurIVU сейчас закроется, заменит файл и откроется снова.', path: '/x', version: '5.2.0' },
      'Обновление готово', 'Обновление скачано. ZerurIVU сейчас закроется, заменит файл и откроется снова.',
      'Обновление скачано. ZerurIVU сейчас закроется, заменит файл и откроется снова.', 'ОК', 'ZerurIVU 5.1.2 перезапускается'],
    [200, { ok: true }, 'Обновление готово', 'ZerurIVU 5.1.2 перезапустится', 'ZerurIVU 5.1.2 сейчас закроется, заменит файл и откроется снова.', 'ОК',
      'ZerurIVU 5.1.2 перезапускается'],
    [200, { ok: true, message: HOSTILE }, 'Обновление готово', HOSTILE, HOSTILE, 'ОК', 'ZerurIVU 5.1.2 перезапускается'],
    [200, { ok: false }, 'Ошибка обновления', 'Не удалось обновить приложение', 'Не удалось обновить приложение', 'Понятно', 'Ошибка обновления'],
    [200, { ok: 'true', message: HOSTILE }, 'Ошибка обновления', HOSTILE, HOSTILE, 'Понятно', 'Ошибка обновления'],
    [405, 'method not allowed', 'Ошибка обновления', 'HTTP 405', 'HTTP 405', 'Понятно', 'Ошибка обновления'],
  ];
  for (const [status, body, title, notice, dialogBody, button, line] of cases) {
    await offerUpdate();
    await page.route('**/api/update/apply', (route) => route.fulfill({
      status, contentType: 'application/json', body: typeof body === 'string' ? body : JSON.stringify(body),
    }));
    await applyFromDialog();
    const label = JSON.stringify(body);
    assert.deepEqual(await toast(), [title, notice], label);
    assert.deepEqual(await dialog(), { title, body: dialogBody, ok: button, cancel: false }, label);
    assert.equal(await statusText(), line, label);
    if (status === 200 && body.ok === true && body.message && body.message !== HOSTILE) await screenshot(page, 'update-ready-ru');
    await assertNoMarkupRan();
    await page.click('#infoModalOk');
    await page.unroute('**/api/update/apply');
  }
  await setLang('en');
  await offerUpdate();
  await page.route('**/api/update/apply', (route) => route.fulfill({ contentType: 'application/json', body: '{"ok":true}' }));
  await applyFromDialog();
  await screenshot(page, 'update-ready-en');
  await page.click('#infoModalOk');
  await page.unroute('**/api/update/apply');
  await setLang('ru');
  assert.deepEqual(s.faults, []);
});
