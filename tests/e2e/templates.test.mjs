// The audit template editor against the harness's own template store: the built-in entry, its
// refusals, JSON editing, moving blocks, creating, saving, importing, activating and deleting,
// the preview of unsaved edits and hostile texts shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, openPage, screenshot, listArtifacts } from './helpers.mjs';

const HOSTILE = '<img src=x onerror=window.__xss=1>"\'';
const ACCEPTED = { kestrum_eula_v2: 'accepted' };

let fixture;
let harness;
let session;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  session = await openPage(harness, { storage: ACCEPTED });
});
after(async () => {
  await session.close();
  harness.stop();
  fixture.stop();
  listArtifacts();
});

const posts = (p) => session.requests.filter((r) => r.method === 'POST' && r.path === p);
const templateFiles = () => {
  const dir = path.join(harness.dir, 'config', 'ZerurIVU', 'templates');
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
};
const working = () => session.page.evaluate(() => JSON.parse(JSON.stringify(TPL.current)));

async function openEditor() {
  const { page } = session;
  await page.click('#menu-bulk .menu-title');
  await page.click('#menu-bulk [data-action="templateEditor"]');
  await page.waitForFunction(() => TPL.current !== null && $('tplPreview').textContent !== 'Выбери шаблон.');
}

async function closeToast() {
  if (await session.page.isVisible('#downloadToast')) await session.page.click('#toastClose');
}

test('an empty store lists the built-in template, previews it and refuses to save or delete it', async () => {
  const { page } = session;
  await openEditor();
  assert.ok(await page.isVisible('#screen-template'));
  assert.equal(await page.getAttribute('#navReports', 'class'), 'side-btn active');
  const entries = await page.$$eval('#tplList .tpl-item', (els) => els.map((e) => e.textContent));
  assert.equal(entries.length, 1);
  assert.match(entries[0], /активный/);
  assert.match(entries[0], /default/);
  assert.match(entries[0], /technical_audit_default/);
  assert.equal(posts('/api/templates/preview').length, 1);
  assert.match(await page.textContent('#tplPreview'), /ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА/);
  assert.match(await page.textContent('#tplDir'), /^Папка: .*templates$/);
  assert.equal(await page.inputValue('#tplId'), 'technical_audit_default');
  assert.equal(await page.$$eval('#tplBlocks .tpl-block', (els) => els.length), 14);
  await screenshot(page, 'template-editor-ru');

  await page.click('#tplSaveBtn');
  assert.equal(await page.textContent('#infoModalTitle'), 'Встроенный шаблон');
  assert.match(await page.textContent('#infoModalBody'), /нельзя перезаписать/);
  await screenshot(page, 'template-builtin-save-refused-ru');
  await page.click('#infoModalOk');
  await page.click('#tplDeleteBtn');
  assert.equal(await page.textContent('#infoModalBody'), 'Дефолтный шаблон нельзя удалить. Его можно дублировать и редактировать копию.');
  await page.click('#infoModalOk');
  assert.equal(posts('/api/templates/save').length, 0);
  assert.equal(posts('/api/templates/delete').length, 0);
  assert.deepEqual(templateFiles(), []);
});

test('invalid JSON changes nothing; moving the second block up renumbers 10, 20, 30 …', async () => {
  const { page } = session;
  const before = await working();
  const formBefore = await page.inputValue('#tplBlockForm [data-set="title"]');
  await page.fill('#tplJson', '{"id": "x", "blocks": [');
  await page.dispatchEvent('#tplJson', 'change');
  assert.equal(await page.textContent('#statusText'), 'JSON шаблона содержит ошибку');
  assert.deepEqual(await working(), before);
  assert.equal(await page.inputValue('#tplBlockForm [data-set="title"]'), formBefore);
  for (const text of ['[1,2]', 'null', '"text"', '{"blocks": {}}']) {
    await page.fill('#tplJson', text);
    await page.dispatchEvent('#tplJson', 'change');
    assert.deepEqual(await working(), before, text);
  }

  // The last block down does nothing.
  const last = before.blocks.length - 1;
  await page.click(`#tplBlocks .tpl-block[data-block="${last}"] .tpl-move[data-move="1"]`);
  assert.deepEqual((await working()).blocks.map((b) => b.id), before.blocks.map((b) => b.id));
  await page.click('#tplBlocks .tpl-block[data-block="1"] .tpl-move[data-move="-1"]');
  const moved = await working();
  assert.deepEqual(moved.blocks.map((b) => b.id).slice(0, 3), ['summary', 'intro', 'webmaster']);
  assert.deepEqual(moved.blocks.map((b) => b.sort_order), moved.blocks.map((b, i) => (i + 1) * 10));
  assert.equal(await page.getAttribute('#tplBlocks .tpl-block[data-block="0"]', 'class'), 'tpl-block selected disabled');
  assert.deepEqual(JSON.parse(await page.inputValue('#tplJson')), moved);

  // A text that parses replaces the working copy, first block selected.
  const edited = { ...moved, name: 'Из JSON', blocks: moved.blocks.slice(0, 2) };
  await page.fill('#tplJson', JSON.stringify(edited));
  await page.dispatchEvent('#tplJson', 'change');
  assert.equal(await page.inputValue('#tplName'), 'Из JSON');
  assert.equal(await page.$$eval('#tplBlocks .tpl-block', (els) => els.length), 2);
  assert.equal(await page.evaluate(() => TPL.selectedBlock), 0);
});

test('a new template takes the defaults, previews unsaved edits and is saved on demand', async () => {
  const { page } = session;
  const saves = posts('/api/templates/save').length;
  await page.click('#tplCreateBtn');
  let t = await working();
  assert.match(t.id, /^template_\d+$/);
  assert.deepEqual({ ...t, id: '' }, {
    id: '', name: 'Новый шаблон', description: 'Пользовательский шаблон аудита', version: '1.0', language: 'ru',
    global_styles: { heading_color: '4D2469' },
    blocks: [{ id: 'intro', type: 'static_text', enabled: true, title: 'ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА', body: 'SEO аудит сайта {' + '{site_url}}.', show_when: 'always', sort_order: 10 }],
  });
  assert.equal(posts('/api/templates/save').length, saves, 'created only in the page');

  await page.click('[data-tpl-add="url_table"]');
  t = await working();
  const added = t.blocks[1];
  assert.match(added.id, /^url_table_\d+$/);
  assert.deepEqual({ ...added, id: '' }, {
    id: '', type: 'url_table', enabled: true, title: 'Новый блок', body: 'Текст блока', show_when: 'always',
    style: { heading_color: '4D2469', font_size: 12, bold: true }, max_rows: 10, sort_order: 20,
  });
  assert.equal(await page.inputValue('#tplBlockForm [data-set="title"]'), 'Новый блок');
  await page.fill('#tplBlockForm [data-set="max_rows"]', '25');
  await page.fill('#tplBlockForm [data-set="columns"]', ' url, , status ,');
  await page.fill('#tplBlockForm [data-set="style.font_size"]', '');
  await page.uncheck('#tplBlockForm [data-set="style.bold"]');
  await page.check('#tplBlockForm [data-set="page_break_before"]');
  await page.selectOption('#tplBlockForm [data-set="type"]', '404');
  t = await working();
  assert.equal(t.blocks[1].max_rows, 25);
  assert.deepEqual(t.blocks[1].columns, ['url', 'status']);
  assert.deepEqual(t.blocks[1].style, { heading_color: '4D2469', font_size: 0, bold: false });
  assert.equal(t.blocks[1].page_break_before, true);
  assert.equal(t.blocks[1].type, '404');
  assert.deepEqual(JSON.parse(await page.inputValue('#tplJson')), t);
  await page.click('#tplBlocks .tpl-block[data-block="1"] .tpl-enabled');
  assert.equal((await working()).blocks[1].enabled, false);

  await page.click('#tplBlocks .tpl-block[data-block="0"]');
  await page.fill('#tplBlockForm [data-set="title"]', 'Несохранённый заголовок');
  await page.fill('#tplName', '');
  await page.dispatchEvent('#tplName', 'change');
  assert.equal(await page.inputValue('#tplName'), 'Новый шаблон');
  await page.fill('#tplName', 'Мой шаблон');
  await page.dispatchEvent('#tplName', 'change');
  await page.click('#tplPreviewBtn');
  await page.waitForFunction(() => $('tplPreview').textContent.includes('Несохранённый заголовок'));
  await page.evaluate(() => $('tplPreview').scrollIntoView());
  await screenshot(page, 'template-preview-ru');
  const preview = posts('/api/templates/preview').at(-1);
  assert.equal(preview.body.template.name, 'Мой шаблон');

  await page.click('#tplSaveBtn');
  await page.waitForFunction(() => $('downloadToastTitle').textContent === 'Шаблон сохранён');
  assert.equal(await page.textContent('#downloadToastText'), 'Мой шаблон');
  const sent = posts('/api/templates/save').at(-1).body;
  assert.equal(sent.activate, false);
  assert.equal(sent.template.id, t.id);
  assert.deepEqual(templateFiles(), [t.id + '.json']);
  assert.equal(await page.$$eval('#tplList .tpl-item', (els) => els.length), 2);
  assert.equal(await page.getAttribute(`#tplList .tpl-item[data-tpl-id="${t.id}"]`, 'class'), 'tpl-item current');
  await closeToast();
});

test('an import keeps the existing template, activation marks it, deleting the active one opens the answer\'s active', async () => {
  const { page } = session;
  const existing = await working();
  await page.click('#tplImportBtn');
  assert.equal(await page.textContent('#infoModalTitle'), 'Импорт шаблона JSON');
  assert.equal(await page.getAttribute('#tplImportText', 'placeholder'), 'Вставь JSON шаблона');
  await screenshot(page, 'template-import-ru');
  await page.fill('#tplImportText', '{"name": broken');
  await page.click('#infoModalOk');
  await page.waitForFunction(() => $('downloadToastTitle').textContent === 'Ошибка JSON');
  await closeToast();

  await page.click('#tplImportBtn');
  await page.fill('#tplImportText', JSON.stringify({ ...existing, name: 'Импортированный' }));
  await page.click('#infoModalOk');
  await page.waitForFunction(() => $('downloadToastTitle').textContent === 'Шаблон импортирован');
  const imported = await working();
  assert.match(imported.id, /^template_\d+$/);
  assert.notEqual(imported.id, existing.id);
  assert.equal(imported.name, 'Импортированный');
  assert.deepEqual(templateFiles(), [existing.id + '.json', imported.id + '.json'].sort());
  const kept = JSON.parse(fs.readFileSync(path.join(harness.dir, 'config', 'ZerurIVU', 'templates', existing.id + '.json'), 'utf8'));
  assert.equal(kept.name, 'Мой шаблон');
  assert.equal(await page.$$eval('#tplList .tpl-item', (els) => els.length), 3);
  await closeToast();

  await page.click('#tplExportBtn');
  assert.equal(await page.textContent('#infoModalTitle'), 'Экспорт шаблона JSON');
  assert.equal(await page.textContent('#infoModalOk'), 'Готово');
  assert.deepEqual(JSON.parse(await page.inputValue('#tplExportText')), imported);
  await screenshot(page, 'template-export-ru');
  await page.click('#infoModalOk');

  await page.click('#tplActiveBtn');
  await page.waitForFunction(() => $('downloadToastTitle').textContent === 'Активный шаблон');
  assert.match(await page.textContent(`#tplList .tpl-item[data-tpl-id="${imported.id}"]`), /активный/);
  assert.doesNotMatch(await page.textContent('#tplList .tpl-item[data-tpl-id="technical_audit_default"]'), /активный/);
  await closeToast();

  await page.click('#tplDuplicateBtn');
  await page.waitForFunction(() => $('downloadToastTitle').textContent === 'Шаблон создан');
  assert.equal(await page.textContent('#downloadToastText'), 'Импортированный - копия');
  await closeToast();

  await page.click(`#tplList .tpl-item[data-tpl-id="${imported.id}"]`);
  await page.waitForFunction((id) => TPL.current.id === id, imported.id);
  await page.click('#tplDeleteBtn');
  assert.equal(await page.textContent('#infoModalTitle'), 'Удалить шаблон');
  assert.equal(await page.textContent('#infoModalBody'), 'Удалить шаблон «Импортированный»?');
  assert.equal(await page.textContent('#infoModalOk'), 'Удалить');
  assert.ok(await page.isVisible('#infoModalCancel'));
  await screenshot(page, 'template-delete-confirm-ru');
  await page.click('#infoModalOk');
  await page.waitForFunction(() => TPL.current && TPL.current.id === 'technical_audit_default');
  assert.equal(posts('/api/templates/delete').at(-1).body.id, imported.id);
  assert.ok(session.requests.some((r) => r.path === '/api/templates/get' && r.query === '?id=technical_audit_default'));
  assert.equal(await page.evaluate(() => TPL.builtIn), true);
  assert.ok(!templateFiles().includes(imported.id + '.json'));
});

test('hostile names, ids, errors and previews are shown as text; a failed list shows its notice', async () => {
  const { page } = session;
  await fetch(harness.base + '/api/templates/save', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ template: { id: 'hostile', name: HOSTILE, blocks: [{ id: HOSTILE, type: 'static_text', enabled: true, title: HOSTILE, body: HOSTILE, show_when: 'always' }] } }),
  });
  fs.writeFileSync(path.join(harness.dir, 'config', 'ZerurIVU', 'templates', 'broken.json'), '{"id": "<b>broken');
  await page.click('#tplBackBtn');
  assert.ok(await page.isVisible('#screen-reports'));
  await openEditor();
  await page.click('#tplList .tpl-item[data-tpl-id="hostile"]');
  await page.waitForFunction(() => TPL.current.id === 'hostile' && $('tplPreview').textContent.includes('onerror'));
  assert.equal(await page.textContent('#tplList .tpl-item[data-tpl-id="hostile"] .tpl-item-name'), HOSTILE);
  assert.match(await page.textContent('#tplList .tpl-item[data-tpl-id="broken"] .tpl-small'), /^broken · ошибка: /);
  assert.equal(await page.textContent('#tplBlocks .tpl-block-title'), HOSTILE);
  assert.equal(await page.inputValue('#tplName'), HOSTILE);
  assert.equal(await page.inputValue('#tplBlockForm [data-set="body"]'), HOSTILE);
  assert.ok((await page.textContent('#tplPreview')).includes(HOSTILE));
  await page.click('#tplDeleteBtn');
  assert.equal(await page.textContent('#infoModalBody'), 'Удалить шаблон «' + HOSTILE + '»?');
  await page.click('#infoModalCancel');
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.equal(await page.$$eval('#screen-template img', (els) => els.length), 0);

  await page.click('#sideBar .lang-btn[data-lang="en"]');
  await screenshot(page, 'template-editor-en');
  await page.click('#sideBar .lang-btn[data-lang="ru"]');

  await page.route('**/api/templates/list', (route) => route.fulfill({ status: 500, body: 'boom' }));
  await page.evaluate(() => showTemplateEditor());
  await page.waitForFunction(() => $('downloadToastTitle').textContent === 'Ошибка шаблонов');
  assert.equal(await page.textContent('#downloadToastText'), 'HTTP 500');
  await page.unroute('**/api/templates/list');
  await page.route('**/api/templates/preview', (route) => route.fulfill({ status: 400, body: 'template is invalid' }));
  await page.click('#tplPreviewBtn');
  await page.waitForFunction(() => $('tplPreview').textContent === 'Ошибка предпросмотра: HTTP 400');
  await page.unroute('**/api/templates/preview');
  assert.deepEqual(session.faults, []);
});
