// The assistant screen's tasks and conversation in a real browser against the harness's own
// assistant routes, with the service stand-in answering the conversation: the empty screen,
// seeding, the row hand-over, request failures, sending, clearing and the prompt copy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts, crawlThroughRoute } from './helpers.mjs';
import { startTovakServers, tovakRoute } from './tovak-support.mjs';

const STORAGE = { kestrum_eula_v2: 'accepted' };
const HOSTILE = '<img src=x onerror=window.__xss=1>';
const FTP_SECRET = 'prompt-secret-ftp-771';

let fixture;
let servers;
let harness;
before(async () => {
  fixture = await startFixture();
  servers = await startTovakServers();
  harness = await startHarness(fixture, servers.harnessArgs);
});
after(async () => { harness.stop(); await servers.stop(); fixture.stop(); listArtifacts(); });

async function withPage(body, options = {}) {
  const s = await openPage(harness, { storage: STORAGE, ...options });
  s.console = [];
  s.page.on('console', (m) => s.console.push(m.text()));
  try {
    await body(s);
    assert.equal(await s.page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(s.faults, []);
  } finally {
    await s.close();
  }
}

async function openTovak(page) {
  await page.waitForFunction(() => typeof showTovak === 'function');
  await page.click('#navTovak');
  await page.waitForFunction(() => TOVAK.loaded && !tovakLoading);
}

function posts(s, action) { return s.requests.filter((r) => r.method === 'POST' && r.path === '/api/tovak/' + action); }

async function dialogText(page) {
  await page.waitForSelector('#infoModal:not([hidden])');
  return { title: await page.textContent('#infoModalTitle'), body: await page.textContent('#infoModalBody') };
}

async function closeDialog(page) {
  await page.click('#infoModalOk');
  await page.waitForSelector('#infoModal', { state: 'hidden' });
}

async function toastText(page) {
  await page.waitForSelector('#downloadToast:not([hidden])');
  return [await page.textContent('#downloadToastTitle'), await page.textContent('#downloadToastText')];
}

test('without an audit the screen says so, and seed and clear are disabled', async () => {
  await withPage(async (s) => {
    const { page } = s;
    await openTovak(page);
    const none = 'ZelvoFix не показывает данные прошлого сайта. Сначала открой или запусти нужный аудит.';
    assert.equal(await page.textContent('#tovakTasks'), none);
    assert.equal(await page.textContent('#tovakFeed'), none);
    assert.equal(await page.textContent('#tovakContextLabel'), 'Сначала открой или запусти аудит');
    assert.ok(await page.isDisabled('#tovakSeedBtn'));
    assert.ok(await page.isDisabled('#tovakClearBtn'));
    assert.ok(await page.isDisabled('#tovakInput'));
    assert.ok(await page.isDisabled('#tovakSendWithFile'));
    assert.equal(await page.getAttribute('#tovakInput', 'placeholder'), 'Сначала выбери или создай задачу');
    assert.equal(await page.textContent('#tovakCurrentAI'), 'Сейчас: Gemini/Groq/Mistral auto-fallback.');
    assert.equal(s.eventsNamed('screen_zelvofix').length, 1);
    assert.deepEqual(s.eventsNamed('screen_zelvofix')[0].body, { event: 'screen_zelvofix', count: 0 });
    await screenshot(page, 'tovak-empty-ru');
    await page.evaluate(() => setUiLang('en'));
    await screenshot(page, 'tovak-empty-en');
    await page.click('#tovakGuideBtn');
    const guide = await dialogText(page);
    assert.equal(guide.title, 'Как пользоваться ZelvoFix?');
    assert.match(guide.body, /Безопасный порядок работы/);
    assert.match(guide.body, /Файл не отправляется автоматически\./);
    assert.match(guide.body, /AI может ошибаться\./);
    assert.equal(await page.textContent('#infoModalOk'), 'Понятно');
    await closeDialog(page);
  });
});

test('after a crawl: seeding, the seeding that finds nothing, titles and hidden status messages', async () => {
  await crawlThroughRoute(harness, fixture.site);
  await withPage(async (s) => {
    const { page } = s;
    await openTovak(page);
    assert.ok(await page.isEnabled('#tovakSeedBtn'));
    assert.equal(await page.textContent('#tovakTasks'),
      'Для этого сайта задач пока нет. Передай проблему из таблицы или собери топ проблем.');
    await page.click('#tovakSeedBtn');
    await page.waitForFunction(() => TOVAK.tasks.length > 0);
    assert.deepEqual(posts(s, 'seed').map((r) => r.body), [{}]);
    const count = await page.evaluate(() => TOVAK.tasks.length);
    assert.equal(await page.textContent('#statusText'), 'ZelvoFix: создано задач ' + count);
    assert.equal(await page.textContent('#tovakTaskCount'), String(count));
    assert.equal(await page.locator('#tovakTasks .tovak-task').count(), count);
    assert.deepEqual(s.eventsNamed('zelvofix_seed').map((e) => e.body.success), [true]);
    assert.equal(await page.textContent('#tovakContextLabel'), fixture.site.replace(/^http:\/\//, '').replace(/\/$/, ''));
    await screenshot(page, 'tovak-seeded-ru');

    await page.route('**/api/tovak/seed', (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: '{"created":0,"messages":[],"ok":true,"tasks":[]}\n',
    }));
    await page.click('#tovakSeedBtn');
    assert.deepEqual(await dialogText(page), { title: 'ZelvoFix', body: 'В текущем аудите нет явных проблем для передачи.' });
    await closeDialog(page);
    // The screen comes back with the site's tasks and its audit context.
    await page.waitForFunction((n) => TOVAK.tasks.length === n && TOVAK.has_current_audit, count);
    await page.unroute('**/api/tovak/seed');

    const title = 'Д'.repeat(60) + 'x'.repeat(40);
    await page.route('**/api/tovak/state', (route) => route.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({
        ok: true, has_current_audit: true, context_base_url: fixture.site, access_profiles: [], active_access_id: '',
        tasks: [{ id: 'ft_1', title, status: 'planned', url: fixture.site + 'about', evidence: { tovak_provider: 'groq', tovak_model: 'llama' } },
          { id: 'ft_2', title: 'Вторая', status: 'fixed' }],
        messages: [
          { role: 'agent', task_id: 'ft_1', created_at: '2026-12-16T09:15:42+03:00', text: 'Первая строка\nвторая строка' },
          { role: 'agent', task_id: 'ft_1', text: '  статус задачи изменён: fixed' },
          { role: 'agent', task_id: 'ft_2', text: 'Сообщение другой задачи' },
          { role: 'user', text: 'Сообщение без задачи' },
        ],
      }),
    }));
    await page.evaluate(() => showTovak());
    await page.waitForFunction(() => TOVAK.tasks.length === 2 && !tovakLoading);
    const shown = await page.textContent('#tovakTasks .tovak-task-title');
    assert.equal(Array.from(shown).length, 78);
    assert.equal(shown, Array.from(title).slice(0, 77).join('') + '…');
    const feed = await page.textContent('#tovakFeed');
    assert.doesNotMatch(feed, /изменён/i);
    assert.doesNotMatch(feed, /другой задачи/);
    assert.match(feed, /Сообщение без задачи/);
    assert.match(feed, /ZelvoFix · 2026-12-16 09:15/);
    assert.equal(await page.textContent('#tovakFeed .tovak-msg-text'), 'Первая строка\nвторая строка');
    assert.equal(await page.textContent('#tovakCurrentAI'), 'Сейчас: groq · llama.');
    assert.deepEqual(await page.locator('#tovakTasks .tovak-task').first().locator('.tovak-badge').allTextContents(),
      ['audit', 'План готов', 'groq · llama']);
    await page.click('#tovakTasks .tovak-task >> nth=1');
    assert.match(await page.textContent('#tovakFeed'), /Сообщение другой задачи/);
    assert.match(await page.textContent('#tovakFeed .tovak-task-card'), /Исправлено/);
    await page.unroute('**/api/tovak/state');
  });
});

test('a redirect row handed over becomes a task; a failing answer keeps the shown state', async () => {
  await withPage(async (s) => {
    const { page } = s;
    await page.waitForFunction(() => typeof tovakSendSelectedRow === 'function');
    await page.evaluate(() => tovakSendSelectedRow());
    assert.deepEqual(await dialogText(page), {
      title: 'ZelvoFix', body: 'Выбери строку в таблице или проблему, затем нажми «Передать ZelvoFix».',
    });
    await closeDialog(page);
    assert.equal(posts(s, 'create').length, 0);

    await page.evaluate(() => refreshFullReport(false));
    const row = { url: fixture.site + 'r1', final_url: fixture.site + 'about', status: 301, hops: 2, chain: 'r1 → r2 → about' };
    await page.evaluate((r) => { selectedTblRow = r; tblTab = 'redirect-chains'; tovakSendSelectedRow(); }, row);
    await page.waitForFunction(() => isShown('screen-tovak') && TOVAK.loaded && !tovakLoading);
    await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Задача передана ZelvoFix');
    const [create] = posts(s, 'create');
    const task = create.body.task;
    assert.equal(task.url, row.url);
    assert.equal(task.evidence.redirect_to, row.final_url);
    assert.equal(task.evidence.status, 301);
    assert.equal(task.status, 'draft');
    assert.equal(task.source_tab, 'redirect-chains');
    assert.equal(task.title, row.url);
    assert.equal(task.severity, 'normal');
    assert.equal(task.base_url, await page.evaluate(() => D.si.base_url));
    assert.ok(task.base_url);
    assert.match(task.id, /^ft_\d+_[0-9a-z]{5}$/);
    assert.ok(!Number.isNaN(Date.parse(task.created_at)));
    assert.deepEqual(s.eventsNamed('zelvofix_task_create').map((e) => e.body), [{ event: 'zelvofix_task_create', count: 0, success: true }]);
    await page.waitForFunction((u) => TOVAK.tasks.some((t) => t.id === tovakSelectedId && t.url === u), row.url);
    assert.match(await page.textContent('#tovakFeed .tovak-task-card'), /r1/);

    const before = await page.textContent('#tovakTasks');
    const selected = await page.evaluate(() => tovakSelectedId);
    await page.route('**/api/tovak/create', (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'внутренняя ошибка сервера\n' }));
    await page.evaluate(() => tovakAddTask({ title: 'Не дойдёт' }));
    assert.deepEqual(await toastText(page), ['ZelvoFix ошибка', 'HTTP 500']);
    assert.equal(await page.textContent('#statusText'), 'ZelvoFix ошибка');
    await page.waitForFunction(() => window.performance && true);
    assert.deepEqual(s.eventsNamed('zelvofix_task_create').map((e) => e.body.success), [true, false]);
    assert.equal(await page.textContent('#tovakTasks'), before);
    assert.equal(await page.evaluate(() => tovakSelectedId), selected);
    await screenshot(page, 'tovak-error-ru');
    await page.unroute('**/api/tovak/create');

    // The crawled hostile page's texts stay text in the task list and the card.
    const hostile = await page.evaluate(() => D.rows.find((r) => String(r.url).includes('/hostile')));
    assert.ok(hostile && hostile.title.includes('onerror'));
    await page.evaluate((r) => { selectedTblRow = r; tblTab = 'internal'; tovakSendSelectedRow(); }, hostile);
    await page.waitForFunction((t) => TOVAK.tasks.some((x) => x.id === tovakSelectedId && x.title === t), hostile.title);
    assert.equal(await page.textContent('#tovakTasks .tovak-task.selected .tovak-task-title'), hostile.title);
    assert.equal(await page.textContent('#tovakFeed .tovak-card-title'), hostile.title);
    assert.equal(await page.locator('#screen-tovak img').count(), 0);
  });
});

test('a state load answered after the hand-over\'s own answer does not take the new task away', async () => {
  await withPage(async (s) => {
    const { page } = s;
    await page.evaluate(() => refreshFullReport(false));
    // The state as it stands before the hand-over, answered to the screen's own load only once
    // the hand-over's answer has been applied: as when the server reads before it writes.
    const stale = await (await fetch(harness.base + '/api/tovak/state')).text();
    await page.route('**/api/tovak/state', async (route) => {
      await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Задача передана ZelvoFix');
      await route.fulfill({ status: 200, contentType: 'application/json', body: stale });
    });
    const row = { url: fixture.site + 'late-state', final_url: fixture.site + 'about', status: 301 };
    await page.evaluate((r) => { selectedTblRow = r; tblTab = 'redirect-chains'; tovakSendSelectedRow(); }, row);
    await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Задача передана ZelvoFix');
    await page.waitForFunction(() => TOVAK.loaded && !tovakLoading);
    assert.ok(await page.evaluate((u) => TOVAK.tasks.some((t) => t.id === tovakSelectedId && t.url === u), row.url));
    await page.unroute('**/api/tovak/state');
  });
});

test('the detail pane\'s "Передать ZelvoFix" hands the clicked table row over', async () => {
  await withPage(async (s) => {
    const { page } = s;
    await page.evaluate(async () => { await refreshFullReport(false); showReport('navCurrent'); });
    await page.click('#screen-report [data-rh="table"]');
    await page.waitForSelector('#screen-table:not([hidden])');
    await page.waitForSelector('#tblBody td[data-r="0"]');
    await page.click('#tblBody td[data-r="0"]');
    await page.waitForFunction(() => selectedTblRow && document.querySelector('#detailBody [data-detail-action="tovak"]'));
    const row = await page.evaluate(() => ({ url: selectedTblRow.url, tab: tblTab }));
    await page.click('#detailBody [data-detail-action="tovak"]');
    await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Задача передана ZelvoFix');
    assert.ok(await page.isVisible('#screen-tovak'));
    const [create] = posts(s, 'create');
    assert.equal(create.body.task.url, row.url);
    assert.equal(create.body.task.source_tab, row.tab);
    await page.waitForFunction((u) => TOVAK.tasks.some((t) => t.id === tovakSelectedId && t.url === u), row.url);
  });
});

test('sending, the reply shown as text, the file refusal, the prompt copy and clearing', async () => {
  await tovakRoute(harness, 'access/save', {
    active: true,
    profile: { kind: 'ftp', name: 'Фикстура', site_url: fixture.site, host: '127.0.0.1', port: servers.ftp.port, username: servers.ftp.user, secret: FTP_SECRET },
  });
  await withPage(async (s) => {
    const { page, context } = s;
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.base });
    await openTovak(page);
    const taskId = await page.evaluate(() => tovakSelectedId);
    assert.ok(taskId);
    await page.fill('#tovakInput', '   ');
    await page.click('#tovakSendBtn');
    await page.fill('#tovakInput', ' Проверь ' + HOSTILE + ' ');
    await page.click('#tovakSendBtn');
    await page.waitForFunction(() => {
      const shown = Array.from(document.querySelectorAll('#tovakFeed .tovak-msg'));
      const mine = shown.findIndex((m) => m.classList.contains('tovak-msg-user'));
      return mine >= 0 && shown.slice(mine + 1).some((m) => m.classList.contains('tovak-msg-agent'));
    });
    await page.waitForFunction(() => !document.getElementById('statusText').textContent.includes('ошибка'));
    const sent = posts(s, 'message');
    assert.equal(sent.length, 1);
    assert.equal(JSON.stringify(sent[0].body),
      JSON.stringify({ role: 'user', task_id: taskId, text: 'Проверь ' + HOSTILE, include_selected_file: false }));
    assert.deepEqual(s.eventsNamed('zelvofix_message').map((e) => e.body.success), [true]);
    assert.equal(await page.inputValue('#tovakInput'), '');
    const agent = page.locator('#tovakFeed .tovak-msg-agent .tovak-msg-text').last();
    assert.equal(await agent.textContent(), HOSTILE + ' **Ответ** сервиса');
    assert.equal(await page.locator('#tovakFeed img').count(), 0);
    assert.equal(await page.textContent('#tovakFeed .tovak-msg-user .tovak-msg-text >> nth=-1'), 'Проверь ' + HOSTILE);
    await screenshot(page, 'tovak-chat-ru');
    await page.evaluate(() => setUiLang('en'));
    await screenshot(page, 'tovak-chat-en');
    await page.evaluate(() => setUiLang('ru'));

    await page.fill('#tovakInput', 'С файлом');
    await page.click('#tovakSendWithFile');
    assert.deepEqual(await dialogText(page), {
      title: 'ZelvoFix файл', body: 'Сначала прочитай конкретный файл, потом отправляй сообщение с файлом.',
    });
    await closeDialog(page);
    assert.equal(posts(s, 'message').length, 1);
    assert.equal(await page.inputValue('#tovakInput'), 'С файлом');

    const task = await page.evaluate(() => TOVAK.tasks.find((t) => t.id === tovakSelectedId));
    await page.click('#tovakTasks .tovak-task.selected [data-tovak-prompt]');
    await page.waitForFunction(() => document.getElementById('statusText').textContent === 'Prompt для ZelvoFix скопирован');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const or = (v) => v || '—';
    const expected = ['FixTask для ZelvoFix', 'Сайт: ' + or(task.base_url), 'URL: ' + or(task.url), 'Проблема: ' + or(task.title),
      'Код: ' + or(task.code), 'Статус: ' + (task.status || 'draft'), 'Важность: ' + or(task.severity),
      'Описание: ' + or(task.description), 'Что исправить: ' + or(task.how_to_fix),
      'Затронутые URL: ' + ((task.affected_urls || []).slice(0, 12).join(', ') || '—'),
      'Локальный доступ: ftp · ' + (await page.evaluate(() => TOVAK.access_profiles[0].site_url)) + ' · не проверен'];
    for (const [title, list] of [['План:', task.plan || []], ['Проверка:', task.verification || []]]) {
      if (!list.length) continue;
      expected.push(title, ...list.map((p, i) => (i + 1) + '. ' + p));
    }
    expected.push('Правило: staging/diff сначала, production только после подтверждения.');
    assert.deepEqual(copied.split('\n'), expected);
    assert.ok(!copied.includes(FTP_SECRET));

    await page.click('#tovakClearBtn');
    const confirm = await dialogText(page);
    assert.equal(confirm.title, 'Очистить текущий сайт');
    assert.equal(confirm.body, 'Удалить задачи и сообщения ZelvoFix только для ' + fixture.site.replace(/\/$/, '') + '? Данные других сайтов останутся на месте.');
    assert.equal(await page.textContent('#infoModalOk'), 'Очистить');
    await page.click('#infoModalOk');
    await page.waitForFunction(() => TOVAK.tasks.length === 0);
    assert.equal(posts(s, 'clear').length, 1);
    assert.equal(await page.evaluate(() => tovakSelectedId), '');
    assert.equal(await page.textContent('#tovakTasks'),
      'Для этого сайта задач пока нет. Передай проблему из таблицы или собери топ проблем.');
    for (const line of s.console) assert.ok(!line.includes(FTP_SECRET), line);
  });
});

test('the task pane narrows at 1450 px and the screen stacks at 1180 px', async () => {
  await tovakRoute(harness, 'create', { task: { title: 'Проверка ширины', url: fixture.site + 'about' } });
  await withPage(async ({ page }) => {
    await openTovak(page);
    for (const [width, stacked] of [[1600, false], [1450, false], [1180, true]]) {
      await page.setViewportSize({ width, height: 900 });
      const pane = await page.locator('.tovak-task-pane').boundingBox();
      const main = await page.locator('.tovak-main').boundingBox();
      if (stacked) {
        assert.ok(main.y >= pane.y + pane.height - 1, 'stacked');
        const list = await page.locator('#tovakTasks').evaluate((el) => getComputedStyle(el).maxHeight);
        assert.equal(list, '300px');
      } else {
        assert.ok(Math.abs(main.y - pane.y) < 2, 'side by side');
        if (width === 1450) assert.ok(pane.width >= 240 && pane.width <= 270, String(pane.width));
      }
      await screenshot(page, 'tovak-width-' + width);
    }
  });
});

test('a task built from a row takes the first non-empty candidate of each field', async () => {
  await withPage(async ({ page }) => {
    await page.waitForFunction(() => typeof tovakTaskFromRow === 'function');
    await page.evaluate(() => { D.si = { base_url: 'http://site.test' }; });
    const cases = [
      [{ target: 'http://site.test/t', code: 'broken', status: 404, error_text: 'Not Found', target_status: 0 },
        { url: 'http://site.test/t', title: 'broken', code: 'broken', severity: 'medium', description: 'Not Found', status: 404 }],
      [{ canonical_url: 'http://site.test/c', issue_code: 'canon', detail: 'разный canonical', canonical_status: 200 },
        { url: 'http://site.test/c', title: 'canon', code: 'canon', severity: 'normal', description: 'разный canonical', status: 200 }],
      [{ hreflang_url: 'http://site.test/en', issue: 'hreflang', status: 503, severity: 'low' },
        { url: 'http://site.test/en', title: 'hreflang', code: 'hreflang', severity: 'low', description: '', status: 503 }],
      [{ source: 'http://site.test/s', description: '  ', title: '', final_status: 500 },
        { url: 'http://site.test/s', title: 'Задача из аудита', code: '', severity: 'normal', description: '', status: 500 }],
      [{}, { url: 'http://site.test', title: 'Задача из аудита', code: '', severity: 'normal', description: '', status: 0 }],
      [{ url: 'http://site.test/h', title: 'Заголовок', description: 'Описание', status: 500 },
        { url: 'http://site.test/h', title: 'Заголовок', code: '', severity: 'high', description: 'Описание', status: 500 }],
    ];
    for (const [row, want] of cases) {
      const t = await page.evaluate((r) => tovakTaskFromRow(r, 'issues'), row);
      assert.deepEqual({ url: t.url, title: t.title, code: t.code, severity: t.severity, description: t.description, status: t.evidence.status },
        want, JSON.stringify(row));
      assert.equal(t.source_tab, 'issues');
      assert.equal(t.base_url, 'http://site.test');
    }
    const urls = Array.from({ length: 100 }, (_, i) => 'http://site.test/p' + i);
    const many = await page.evaluate((u) => tovakTaskFromRow({ affected_urls: u, canonical: 'http://site.test/x', hreflang: 'ru' }, 'canonical'), urls);
    assert.deepEqual(many.affected_urls, urls.slice(0, 80));
    assert.deepEqual(many.evidence, { status: 0, redirect_to: '', canonical: 'http://site.test/x', hreflang: 'ru', title: '', description: '', source: '', target: '' });
    const ids = await page.evaluate(() => Array.from({ length: 50 }, () => tovakTaskFromRow({}, '').id));
    for (const id of ids) assert.match(id, /^ft_\d{13}_[0-9a-z]{5}$/);
    assert.equal(new Set(ids).size, ids.length);
  });
});

test('a failed state load shows the empty lists and the error in the status line', async () => {
  await withPage(async ({ page }) => {
    await page.route('**/api/tovak/state', (route) => route.fulfill({ status: 503, contentType: 'text/plain', body: 'занято\n' }));
    await openTovak(page);
    assert.equal(await page.textContent('#statusText'), 'ZelvoFix: HTTP 503');
    assert.equal(await page.textContent('#tovakTasks'),
      'ZelvoFix не показывает данные прошлого сайта. Сначала открой или запусти нужный аудит.');
    assert.equal(await page.textContent('#tovakAccessSelect'), 'Новый доступ');
  });
});
