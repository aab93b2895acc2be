// The assistant screen's site access, file preview and diff in a real browser: profiles saved,
// tested, scanned and read against real FTP and SSH servers on loopback, a proposed change from
// the service stand-in approved and applied with its backup, and the automatic rollback when the
// fixture's page fails the smoke check. Typed secrets never reach storage, the console or
// usage events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, openPage, screenshot, listArtifacts, crawlThroughRoute } from './helpers.mjs';
import { startTovakServers, tovakRoute, setSwitchableStatus } from './tovak-support.mjs';

const STORAGE = { kestrum_eula_v2: 'accepted' };
const DIFF_TEXT = 'Проанализируй выбранный файл и предложи минимальный unified diff для этой задачи. Ничего не применять, только diff, риски, что проверить и какие файлы затронем. Обязательно верни и полный итоговый content файла после правки.';
const INDEX = '<!DOCTYPE html>\n<title>Shop</title>\n<script>window.__xss=1</script>\n';
const PASSPHRASE = 'typed-passphrase-5521';
const WP_SECRET = 'wp-app-pass-9913';

let fixture;
let servers;
let harness;
before(async () => {
  fixture = await startFixture();
  servers = await startTovakServers();
  harness = await startHarness(fixture, servers.harnessArgs);
  fs.writeFileSync(path.join(servers.ftp.root, 'index.html'), INDEX);
  fs.writeFileSync(path.join(servers.ftp.root, 'big.txt'), 'строка текста\n'.repeat(1500));
  fs.mkdirSync(path.join(servers.ssh.root, 'www'), { recursive: true });
  fs.writeFileSync(path.join(servers.ssh.root, 'www', 'robots.txt'), 'User-agent: *\n');
  await crawlThroughRoute(harness, fixture.site);
  await tovakRoute(harness, 'create', { task: { title: 'Правка главной', url: new URL('/switchable', fixture.site).href } });
});
after(async () => { harness.stop(); await servers.stop(); fixture.stop(); listArtifacts(); });

function posts(s, action) { return s.requests.filter((r) => r.method === 'POST' && r.path === '/api/tovak/' + action); }

async function dialogText(page) {
  await page.waitForSelector('#infoModal:not([hidden])');
  return { title: await page.textContent('#infoModalTitle'), body: await page.textContent('#infoModalBody') };
}

async function closeDialog(page) {
  await page.click('#infoModalOk');
  await page.waitForSelector('#infoModal', { state: 'hidden' });
}

async function expectRefusal(s, button, title, body) {
  const before = s.requests.filter((r) => r.path.startsWith('/api/tovak/')).length;
  await s.page.click(button);
  assert.deepEqual(await dialogText(s.page), { title, body });
  await closeDialog(s.page);
  assert.equal(s.requests.filter((r) => r.path.startsWith('/api/tovak/')).length, before, 'nothing sent');
}

// Runs a click and waits for the notice it brings, returning its title and text.
async function notice(page, click) {
  await page.evaluate(() => hideDownloadToast());
  await click();
  await page.waitForSelector('#downloadToast:not([hidden])');
  return [await page.textContent('#downloadToastTitle'), await page.textContent('#downloadToastText')];
}

async function readFile(page, filePath) {
  await page.fill('#tovakFilePath', filePath);
  return notice(page, () => page.click('#tovakFileRead'));
}

test('access profiles over FTP and SSH, the preview, the diff, apply and rollback', async () => {
  const s = await openPage(harness, { storage: STORAGE });
  const { page } = s;
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  try {
    await page.waitForFunction(() => typeof showTovak === 'function');
    await page.evaluate(() => refreshFullReport(false));
    await page.click('#navTovak');
    await page.waitForFunction(() => TOVAK.loaded && !tovakLoading);
    assert.equal(await page.textContent('#tovakFileMeta'), 'Сначала сохрани и выбери FTP/SFTP/SSH доступ.');
    await expectRefusal(s, '#tovakAccessScan', 'ZelvoFix доступ', 'Сначала сохрани FTP/SFTP/SSH доступ.');
    await expectRefusal(s, '#tovakFileRead', 'ZelvoFix файл', 'Сначала сохрани и выбери FTP/SFTP/SSH доступ.');
    assert.equal(await page.inputValue('#tovakAccessRoot'), '.');
    assert.equal(await page.inputValue('#tovakAccessSiteUrl'), await page.evaluate(() => D.si.base_url));

    // The port follows the kind only while it is empty, 21 or 22.
    assert.equal(await page.inputValue('#tovakAccessPort'), '21');
    assert.ok(await page.isHidden('#tovakAccessKeyFold'));
    await page.selectOption('#tovakAccessKind', 'ssh');
    assert.equal(await page.inputValue('#tovakAccessPort'), '22');
    assert.ok(await page.isVisible('#tovakAccessKeyFold'));
    await page.fill('#tovakAccessPort', '2222');
    await page.selectOption('#tovakAccessKind', 'ftp');
    assert.equal(await page.inputValue('#tovakAccessPort'), '2222');
    await page.fill('#tovakAccessPort', '');
    await page.selectOption('#tovakAccessKind', 'sftp');
    assert.equal(await page.inputValue('#tovakAccessPort'), '22');
    await page.selectOption('#tovakAccessKind', 'ftp');
    assert.equal(await page.inputValue('#tovakAccessPort'), '21');

    // FTP: refused without host, saved with its password masked afterwards, saved again with the
    // mask, and the login test still passes.
    await page.fill('#tovakAccessUser', servers.ftp.user);
    await expectRefusal(s, '#tovakAccessSave', 'ZelvoFix доступ', 'Для FTP/SFTP/SSH укажи host и логин. Для WordPress укажи URL сайта и логин.');
    await page.fill('#tovakAccessHost', '127.0.0.1');
    await page.fill('#tovakAccessPort', String(servers.ftp.port));
    await page.fill('#tovakAccessSecret', servers.ftp.password);
    await page.click('#tovakAccessMore summary');
    await page.fill('#tovakAccessName', 'FTP фикстуры');
    assert.deepEqual(await notice(page, () => page.click('#tovakAccessSave')), ['Доступ сохранён', 'Секреты хранятся локально в ZerurIVU 5.1.2']);
    assert.equal(posts(s, 'access/save')[0].body.profile.secret, servers.ftp.password);
    assert.equal(posts(s, 'access/save')[0].body.active, true);
    assert.equal(await page.inputValue('#tovakAccessSecret'), '********');
    assert.equal(await page.textContent('#tovakAccessSelect option:checked'), 'FTP фикстуры · активный');
    const ftpId = await page.evaluate(() => tovakSelectedAccessId);
    assert.match(ftpId, /^va_/);
    await notice(page, () => page.click('#tovakAccessSave'));
    assert.equal(posts(s, 'access/save')[1].body.profile.secret, '********');
    assert.equal(posts(s, 'access/save')[1].body.profile.id, ftpId);
    const [testTitle, testText] = await notice(page, () => page.click('#tovakAccessTest'));
    assert.equal(testTitle, 'Вход подтверждён', testText);
    assert.equal(posts(s, 'access/test')[0].body.profile.secret, '********');
    assert.deepEqual(s.eventsNamed('zelvofix_access_test').map((e) => e.body.success), [true]);
    assert.match(await page.textContent('#tovakAccessStatus'), /^Статус доступа: /);
    await screenshot(page, 'tovak-access-ftp-ru');

    // Scan and read; the file's markup is shown as text.
    const [scanTitle] = await notice(page, () => page.click('#tovakAccessScan'));
    assert.equal(scanTitle, 'Структура просканирована');
    assert.deepEqual(posts(s, 'access/scan')[0].body, { id: ftpId, max_depth: 6, max_items: 900 });
    assert.match(await page.textContent('#tovakAccessStatus'), /файлов в дереве: \d+/);
    const files = await page.locator('#tovakFileSelect option').allTextContents();
    assert.equal(files[0], 'Выбери файл из скана');
    assert.ok(files.includes('index.html · ' + Buffer.byteLength(INDEX) + ' B'), files.join(' | '));
    await page.selectOption('#tovakFileSelect', 'index.html');
    assert.equal(await page.inputValue('#tovakFilePath'), 'index.html');
    await page.fill('#tovakFilePath', '');
    assert.equal((await notice(page, () => page.click('#tovakFileRead')))[0], 'Файл прочитан');
    assert.deepEqual(posts(s, 'access/read')[0].body, { id: ftpId, path: 'index.html' });
    assert.equal(await page.textContent('#tovakFilePreview'), INDEX);
    assert.equal(await page.locator('#tovakFilePreview *').count(), 0);
    assert.match(await page.textContent('#tovakFileMeta'), / · index\.html · text · \d+ B$/);
    await screenshot(page, 'tovak-preview-ru');

    // A truncated preview is refused for a diff without a request.
    assert.equal((await readFile(page, 'big.txt'))[0], 'Файл прочитан');
    assert.match(await page.textContent('#tovakFileMeta'), /preview truncated/);
    await expectRefusal(s, '#tovakFileDiff', 'ZelvoFix diff', 'Для diff нужен небольшой текстовый файл с полным preview.');
    await expectRefusal(s, '#tovakDiffShow', 'ZelvoFix diff', 'Сначала попроси ZelvoFix подготовить diff по выбранному файлу.');
    await expectRefusal(s, '#tovakDiffApply', 'ZelvoFix apply', 'Сначала подготовь diff.');

    // The diff request and the proposal.
    await readFile(page, 'index.html');
    const changed = INDEX.replace('<title>Shop</title>', '<title>Shop — лучший магазин</title>');
    await servers.setChatReply({ ok: true, reply: 'Готов diff', proposed_diff: { summary: 'Новый <b>title</b>', risks: ['<i>кэш</i>'], checks: ['Открыть главную'], content: changed } });
    const taskId = await page.evaluate(() => tovakSelectedId);
    await page.click('#tovakFileDiff');
    await page.waitForFunction(() => TOVAK.proposed_diff && TOVAK.proposed_diff.status === 'draft');
    const asked = posts(s, 'message').at(-1).body;
    assert.equal(JSON.stringify(asked), JSON.stringify({ task_id: taskId, role: 'user', text: DIFF_TEXT, include_selected_file: true }));
    assert.equal(s.eventsNamed('zelvofix_diff_request').length, 1);
    assert.deepEqual(s.eventsNamed('zelvofix_file_message').map((e) => e.body.success), [true]);
    assert.equal(await page.textContent('#statusText'), 'ZelvoFix: запрошен diff по файлу');
    assert.match(await page.textContent('#tovakDiffState'), /^Статус: draft · Файл: index\.html · Новый <b>title<\/b>/);
    await page.click('#tovakDiffShow');
    const shown = await dialogText(page);
    assert.equal(shown.title, 'Предложенный diff');
    assert.match(shown.body, /Риски<i>кэш<\/i>/);
    assert.match(shown.body, /\+<title>Shop — лучший магазин<\/title>/);
    assert.equal(await page.locator('#infoModalBody b:has-text("title"), #infoModalBody i').count(), 0);
    await screenshot(page, 'tovak-diff-ru');
    await closeDialog(page);
    await expectRefusal(s, '#tovakDiffApply', 'ZelvoFix apply', 'Сначала одобри diff, потом применяй.');

    // Approve; apply unticked sends nothing; ticked, the file changes and a backup stays beside it.
    assert.equal((await notice(page, () => page.click('#tovakDiffApprove')))[0], 'Diff одобрен');
    assert.deepEqual(posts(s, 'diff/approve').at(-1).body, { task_id: taskId });
    await page.click('#tovakDiffApply');
    assert.equal((await dialogText(page)).title, 'Применить diff');
    assert.deepEqual(await notice(page, () => page.click('#infoModalOk')), ['Нужно подтверждение', 'Поставь галочку перед apply']);
    assert.equal(posts(s, 'apply').length, 0);
    await page.click('#tovakDiffApply');
    await page.check('#tovakApplyConfirm');
    await screenshot(page, 'tovak-apply-confirm-ru');
    assert.equal((await notice(page, () => page.click('#infoModalOk')))[0], 'Diff применён');
    assert.deepEqual(posts(s, 'apply')[0].body, { task_id: taskId, confirm: true });
    assert.equal(fs.readFileSync(path.join(servers.ftp.root, 'index.html'), 'utf8'), changed);
    const backups = fs.readdirSync(servers.ftp.root).filter((f) => f.startsWith('.zerurivu_'));
    assert.equal(backups.length, 1);
    assert.equal(fs.readFileSync(path.join(servers.ftp.root, backups[0]), 'utf8'), INDEX);
    assert.match(await page.textContent('#tovakDiffState'), /Backup: /);
    await screenshot(page, 'tovak-applied-ru');

    // A failing smoke check rolls the change back.
    await setSwitchableStatus(fixture, 500);
    await readFile(page, 'index.html');
    await servers.setChatReply({ ok: true, reply: 'Ещё правка', proposed_diff: { summary: 'Второй title', content: changed.replace('лучший', 'сломанный') } });
    await page.click('#tovakFileDiff');
    await page.waitForFunction(() => TOVAK.proposed_diff && TOVAK.proposed_diff.status === 'draft');
    await notice(page, () => page.click('#tovakDiffApprove'));
    await page.click('#tovakDiffApply');
    await page.check('#tovakApplyConfirm');
    assert.equal((await notice(page, () => page.click('#infoModalOk')))[0], 'Изменения автоматически отменены');
    assert.match(await page.textContent('#tovakDiffState .tovak-rollback'), /^Автоматический rollback выполнен/);
    assert.equal(fs.readFileSync(path.join(servers.ftp.root, 'index.html'), 'utf8'), changed);
    await screenshot(page, 'tovak-rollback-ru');
    await page.evaluate(() => setUiLang('en'));
    await screenshot(page, 'tovak-rollback-en');
    await page.evaluate(() => setUiLang('ru'));
    await setSwitchableStatus(fixture, 200);

    // SSH with a key: a second profile; the FTP profile's file is not offered after switching.
    await page.click('#tovakAccessNew');
    assert.equal(await page.inputValue('#tovakAccessSelect'), '');
    assert.equal(await page.inputValue('#tovakAccessSecret'), '');
    await page.selectOption('#tovakAccessKind', 'sftp');
    await page.fill('#tovakAccessHost', '127.0.0.1');
    await page.fill('#tovakAccessPort', String(servers.ssh.port));
    await page.fill('#tovakAccessUser', servers.ssh.user);
    await page.fill('#tovakAccessName', 'SSH фикстуры');
    await page.fill('#tovakAccessRoot', path.join(servers.ssh.root, 'www'));
    await page.click('#tovakAccessKeyFold summary');
    await page.fill('#tovakAccessKey', servers.ssh.key);
    await page.fill('#tovakAccessPassphrase', PASSPHRASE);
    // A redraw that brings no new state (a task clicked) keeps what is typed into the form.
    await page.click('#tovakTasks .tovak-task');
    assert.equal(await page.inputValue('#tovakAccessHost'), '127.0.0.1');
    assert.equal(await page.inputValue('#tovakAccessPassphrase'), PASSPHRASE);
    assert.equal(await page.inputValue('#tovakAccessSelect'), '');
    await notice(page, () => page.click('#tovakAccessSave'));
    const sshId = await page.evaluate(() => tovakSelectedAccessId);
    assert.notEqual(sshId, ftpId);
    assert.equal(await page.evaluate(() => TOVAK.access_profiles.length), 2);
    assert.equal(await page.inputValue('#tovakAccessKey'), '********');
    assert.equal(await page.inputValue('#tovakAccessPassphrase'), '');
    assert.equal(await page.inputValue('#tovakAccessKind'), 'sftp');
    const [sshTest, sshMessage] = await notice(page, () => page.click('#tovakAccessTest'));
    assert.equal(sshTest, 'Вход подтверждён', sshMessage);
    assert.equal((await notice(page, () => page.click('#tovakAccessScan')))[0], 'Структура просканирована');
    await screenshot(page, 'tovak-access-ssh-ru');
    await page.selectOption('#tovakFileSelect', 'robots.txt');
    assert.equal((await notice(page, () => page.click('#tovakFileRead')))[0], 'Файл прочитан');
    assert.equal(await page.textContent('#tovakFilePreview'), 'User-agent: *\n');

    await page.selectOption('#tovakAccessSelect', ftpId);
    assert.equal(await page.textContent('#tovakFileMeta'), 'ZelvoFix читает только выбранный файл и не отправляет его в AI без явного действия.');
    await page.waitForFunction((id) => TOVAK.active_access_id === id && !TOVAK.selected_file, ftpId);
    assert.equal(await page.textContent('#statusText'), 'ZelvoFix: доступ выбран');
    await page.fill('#tovakInput', 'Посмотри файл');
    await expectRefusal(s, '#tovakSendWithFile', 'ZelvoFix файл', 'Сначала прочитай конкретный файл, потом отправляй сообщение с файлом.');

    // A WordPress profile stored through the route shows as FTP, and scan and read refuse it.
    await tovakRoute(harness, 'access/save', {
      active: true, profile: { kind: 'wordpress', name: 'WP', site_url: fixture.site, username: 'admin', secret: WP_SECRET },
    });
    await page.evaluate(() => showTovak());
    await page.waitForFunction(() => TOVAK.loaded && !tovakLoading && TOVAK.access_profiles.length === 3);
    assert.equal(await page.textContent('#tovakAccessSelect option:checked'), 'WP · активный');
    assert.equal(await page.inputValue('#tovakAccessKind'), 'ftp');
    assert.equal(await page.inputValue('#tovakAccessSecret'), '********');
    assert.equal(await page.textContent('#tovakFileMeta'), 'Чтение файлов сейчас работает для FTP и SFTP/SSH.');
    await expectRefusal(s, '#tovakAccessScan', 'ZelvoFix доступ', 'Сканирование структуры файлов работает для FTP/SFTP/SSH. Для WordPress используем REST-действия отдельно.');
    await page.fill('#tovakFilePath', 'index.php');
    await expectRefusal(s, '#tovakFileRead', 'ZelvoFix файл', 'Чтение файлов сейчас работает для FTP и SFTP/SSH.');
    await screenshot(page, 'tovak-access-wordpress-ru');
    await page.click('#tovakAccessDelete');
    assert.deepEqual(await dialogText(page), { title: 'Удалить доступ', body: 'Удалить доступ «WP» с этого компьютера?' });
    await page.click('#infoModalOk');
    await page.waitForFunction(() => TOVAK.access_profiles.length === 2);
    assert.equal(await page.textContent('#statusText'), 'ZelvoFix: доступ удалён');

    // No typed secret is kept by the page or leaves it but with save and test.
    const secrets = [servers.ftp.password, PASSPHRASE, WP_SECRET, servers.ssh.key.split('\n')[1]];
    const stored = await page.evaluate(() => Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\n'));
    const events = s.requests.filter((r) => r.path === '/api/telemetry/event');
    assert.ok(events.length > 10);
    for (const e of events) assert.deepEqual(Object.keys(e.body).filter((k) => !['event', 'count', 'success'].includes(k)), []);
    const eventText = JSON.stringify(events);
    for (const secret of secrets) {
      assert.ok(!stored.includes(secret), 'localStorage holds a secret');
      assert.ok(!eventText.includes(secret), 'a usage event holds a secret');
      for (const line of consoleLines) assert.ok(!line.includes(secret), 'console: ' + line);
    }
    const carriers = s.requests.filter((r) => JSON.stringify(r.body || '').includes(servers.ftp.password));
    assert.deepEqual([...new Set(carriers.map((r) => r.path))], ['/api/tovak/access/save']);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(s.faults, []);
  } finally {
    await s.close();
  }
});

// A copy of the current crawl's snapshot under another id and another site's address, as a
// stored crawl of that site; its id.
function storeCrawlOfAnotherSite(address) {
  const dir = path.join(harness.dir, 'audits');
  const source = fs.readdirSync(dir).filter((f) => f.endsWith('.kscrawl.json')).sort().at(-1);
  const doc = JSON.parse(fs.readFileSync(path.join(dir, source), 'utf8'));
  const id = 'other-site-' + Date.now();
  const summary = { ...doc.history_summary, crawl_id: id, base_url: address };
  const siteInfo = { ...doc.site_info, base_url: address };
  fs.writeFileSync(path.join(dir, id + '.kscrawl.json'),
    JSON.stringify({ ...doc, base_url: address, site_info: siteInfo, history_summary: summary }));
  return id;
}

test('a stored crawl of another site on screen: the access form keeps the saved and chosen profile', async () => {
  const other = 'https://other-shop.example';
  const crawlID = storeCrawlOfAnotherSite(other);
  const s = await openPage(harness, { storage: STORAGE });
  const { page } = s;
  try {
    await page.waitForFunction(() => typeof showTovak === 'function');
    await page.evaluate(() => refreshFullReport(false));
    await page.evaluate((id) => openHistoryCrawl(id), crawlID);
    await page.waitForFunction((site) => viewedCrawlID !== '' && D.si.base_url === site, other);
    await page.click('#navTovak');
    await page.waitForFunction(() => TOVAK.loaded && !tovakLoading);
    const current = await page.evaluate(() => TOVAK.context_base_url);
    assert.ok(current && current !== other, current);
    await page.click('#tovakAccessNew');
    await page.evaluate(() => { $('tovakAccessMore').open = true; });
    // The form's site address is the back end's current audit, not the crawl on screen.
    assert.equal(await page.inputValue('#tovakAccessSiteUrl'), current);

    // A profile for the shown (other) site is saved and stays in the form.
    await page.fill('#tovakAccessSiteUrl', other);
    await page.fill('#tovakAccessHost', '127.0.0.1');
    await page.fill('#tovakAccessPort', String(servers.ftp.port));
    await page.fill('#tovakAccessUser', servers.ftp.user);
    await page.fill('#tovakAccessSecret', servers.ftp.password);
    await page.fill('#tovakAccessName', 'Другой сайт');
    assert.equal((await notice(page, () => page.click('#tovakAccessSave')))[0], 'Доступ сохранён');
    const id = await page.evaluate(() => tovakSelectedAccessId);
    assert.match(id, /^va_/);
    assert.equal(await page.textContent('#tovakAccessSelect option:checked'), 'Другой сайт');
    assert.equal(await page.inputValue('#tovakAccessHost'), '127.0.0.1');
    assert.equal(await page.inputValue('#tovakAccessUser'), servers.ftp.user);
    assert.equal(await page.inputValue('#tovakAccessSecret'), '********');
    const otherNote = 'Доступ для сайта ' + other + ', а текущий аудит — ' + current + '.';
    assert.equal(await page.textContent('#tovakAccessStatus .tovak-access-other-site'), otherNote);
    await screenshot(page, 'tovak-access-other-site-ru');

    // The login test uses the saved profile, not an empty form.
    const [title, text] = await notice(page, () => page.click('#tovakAccessTest'));
    assert.equal(title, 'Вход подтверждён', text);
    assert.equal(posts(s, 'access/test').at(-1).body.id, id);

    // Choosing it again from the list fills the form and keeps it chosen.
    await page.click('#tovakAccessNew');
    assert.equal(await page.inputValue('#tovakAccessHost'), '');
    await page.selectOption('#tovakAccessSelect', id);
    await page.waitForFunction((v) => !tovakLoading && tovakSelectedAccessId === v && $('tovakAccessHost').value === '127.0.0.1', id);
    await page.waitForFunction(() => document.querySelector('#statusText').textContent === 'ZelvoFix: доступ выбран');
    assert.equal(await page.textContent('#tovakAccessSelect option:checked'), 'Другой сайт');
    assert.equal(await page.inputValue('#tovakAccessSiteUrl'), other);

    // A profile of the current audit's site carries no such note.
    await page.evaluate(() => tovakRenderAccessStatus({ site_url: TOVAK.context_base_url }));
    assert.equal(await page.locator('#tovakAccessStatus .tovak-access-other-site').count(), 0);
    await page.evaluate(() => tovakRenderAccessStatus(tovakFormAccess()));

    // Moving the profile to another port with the stored password masked is refused with the
    // reason; the form keeps what was typed and the store keeps the profile as saved.
    const savesBefore = posts(s, 'access/save').length;
    await page.fill('#tovakAccessPort', String(servers.ftp.port + 1));
    await page.click('#tovakAccessSave');
    assert.deepEqual(await dialogText(page), {
      title: 'ZelvoFix доступ',
      body: 'Сервер доступа изменён (тип, host, порт или логин), а новый пароль не введён. '
        + 'Сохранённый пароль или ключ передаётся только тому серверу, для которого он был задан: '
        + 'введи пароль или ключ для нового сервера и сохрани доступ снова.',
    });
    await closeDialog(page);
    assert.equal(posts(s, 'access/save').length, savesBefore + 1);
    assert.equal(posts(s, 'access/save').at(-1).body.profile.secret, '********');
    assert.equal(await page.textContent('#statusText'), 'ZelvoFix: доступ не сохранён');
    assert.equal(await page.inputValue('#tovakAccessPort'), String(servers.ftp.port + 1));
    const state = await (await fetch(harness.base + '/api/tovak/state')).json();
    const stored = state.access_profiles.find((p) => p.id === id);
    assert.equal(stored.port, servers.ftp.port);
    assert.equal(stored.secret_configured, true);
    assert.deepEqual(s.faults, []);
  } finally {
    await s.close();
  }
});
