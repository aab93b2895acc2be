// The audit template editor: the template list, opening, saving, duplicating, deleting,
// activating, importing and exporting templates, and the preview. The working copy lives in
// `TPL` and reaches the store only through the template routes.
const BUILT_IN_TEMPLATE_ID = 'technical_audit_default';

const TPL = {
  items: [],
  current: null,
  builtIn: false,
  selectedBlock: 0,
  active: BUILT_IN_TEMPLATE_ID,
};

// Answers that arrive after a later request of the same kind are dropped.
const tplSeq = { load: 0, preview: 0 };

// A template route; an HTTP error status fails with "HTTP " and the status, never the body.
async function tplRequest(path, body) {
  const answer = await requestJSONObject(path, body);
  if (answer.ok === false) throw new Error('');
  return answer;
}

function tplErrorText(err, fallback) { return (err && err.message) || fallback; }

function tplNameOrID(t) { return (t && (t.name || t.id)) || ''; }

function tplTimeID() { return 'template_' + Date.now(); }

// A template variable as the report text writes it: the name in double braces. Spelt out here
// because the page's own build reserves double-brace names for its branding.
function templateVar(name) { return '{'.repeat(2) + name + '}'.repeat(2); }

function newAuditTemplate() {
  return {
    id: tplTimeID(),
    name: 'Новый шаблон',
    description: 'Пользовательский шаблон аудита',
    version: '1.0',
    language: 'ru',
    global_styles: { heading_color: '4D2469' },
    blocks: [{
      id: 'intro', type: 'static_text', enabled: true, title: 'ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА',
      body: 'SEO аудит сайта ' + templateVar('site_url') + '.', show_when: 'always', sort_order: 10,
    }],
  };
}

function setTemplateItems(list) { if (Array.isArray(list)) TPL.items = list; }

function setCurrentTemplate(tmpl, builtIn) {
  TPL.current = tmpl && typeof tmpl === 'object' ? tmpl : null;
  if (TPL.current && !Array.isArray(TPL.current.blocks)) TPL.current.blocks = [];
  TPL.builtIn = builtIn === true;
  TPL.selectedBlock = 0;
}

async function showTemplateEditor() {
  closeSplitMenus();
  closeMenus();
  showAppScreen('screen-template', 'navReports');
  await loadTemplates();
}

async function loadTemplates() {
  let answer;
  try {
    answer = await tplRequest('/api/templates/list');
  } catch (e) {
    showDownloadToast('Ошибка шаблонов', tplErrorText(e, 'Не удалось загрузить шаблоны'));
    return;
  }
  TPL.items = Array.isArray(answer.templates) ? answer.templates : [];
  TPL.active = typeof answer.active === 'string' && answer.active ? answer.active : BUILT_IN_TEMPLATE_ID;
  setText('tplDir', 'Папка: ' + (typeof answer.dir === 'string' ? answer.dir : ''));
  renderTemplateList();
  const id = (TPL.current && TPL.current.id) || TPL.active || (TPL.items[0] && TPL.items[0].id) || '';
  await loadTemplate(id);
}

function renderTemplateList() {
  const box = $('tplList');
  if (!box) return;
  box.textContent = '';
  if (!TPL.items.length) {
    const empty = document.createElement('div');
    empty.className = 'tpl-empty';
    empty.textContent = 'Шаблонов нет';
    box.appendChild(empty);
    return;
  }
  TPL.items.forEach((item) => {
    const it = item || {};
    const entry = document.createElement('div');
    entry.className = 'tpl-item';
    entry.dataset.tplId = String(it.id || '');
    if (TPL.current && TPL.current.id === it.id) entry.classList.add('current');
    const main = document.createElement('div');
    main.className = 'tpl-item-main';
    const name = document.createElement('div');
    name.className = 'tpl-item-name';
    const label = document.createElement('span');
    label.className = 'tpl-item-text';
    label.textContent = String(it.name || it.id || '');
    name.appendChild(label);
    if (it.active === true) name.appendChild(tplBadge('активный', 'active'));
    if (it.built_in === true) name.appendChild(tplBadge('default', 'default'));
    const small = document.createElement('div');
    small.className = 'tpl-small';
    small.textContent = String(it.id || '') + (it.error ? ' · ошибка: ' + String(it.error) : '');
    main.appendChild(name);
    main.appendChild(small);
    entry.appendChild(main);
    box.appendChild(entry);
  });
}

function tplBadge(text, kind) {
  const b = document.createElement('span');
  b.className = 'tpl-badge ' + kind;
  b.textContent = text;
  return b;
}

async function loadTemplate(id) {
  const seq = ++tplSeq.load;
  let answer;
  try {
    answer = await tplRequest('/api/templates/get?id=' + encodeURIComponent(id || ''));
  } catch (e) {
    if (seq === tplSeq.load) showDownloadToast('Ошибка шаблона', tplErrorText(e, 'Не удалось открыть шаблон'));
    return;
  }
  if (seq !== tplSeq.load) return;
  setCurrentTemplate(answer.template, answer.built_in);
  renderTemplateList();
  renderTemplateEditor();
  templatePreview();
}

async function templateSave() {
  if (!TPL.current) return;
  if (TPL.builtIn) {
    showInfoModal('Встроенный шаблон', 'Встроенный шаблон нельзя перезаписать. Сначала нажми «Дублировать», затем редактируй копию.');
    return;
  }
  let answer;
  try {
    answer = await tplRequest('/api/templates/save', { template: TPL.current, activate: false });
  } catch (e) {
    showDownloadToast('Ошибка сохранения', tplErrorText(e, 'Не удалось сохранить шаблон'));
    return;
  }
  const keep = TPL.selectedBlock;
  setCurrentTemplate(answer.template, false);
  TPL.selectedBlock = TPL.current && keep < TPL.current.blocks.length ? keep : 0;
  setTemplateItems(answer.templates);
  renderTemplateList();
  renderTemplateEditor();
  showDownloadToast('Шаблон сохранён', tplNameOrID(TPL.current));
}

function templateCreate() {
  setCurrentTemplate(newAuditTemplate(), false);
  renderTemplateList();
  renderTemplateEditor();
  templatePreview();
}

async function templateDuplicate() {
  if (!TPL.current || !TPL.current.id) return;
  let answer;
  try {
    answer = await tplRequest('/api/templates/duplicate', { id: TPL.current.id });
  } catch (e) {
    showDownloadToast('Ошибка дублирования', tplErrorText(e, 'Не удалось дублировать'));
    return;
  }
  setTemplateItems(answer.templates);
  setCurrentTemplate(answer.template, false);
  renderTemplateList();
  renderTemplateEditor();
  templatePreview();
  showDownloadToast('Шаблон создан', (TPL.current && TPL.current.name) || '');
}

function templateDelete() {
  if (!TPL.current) return;
  if (TPL.builtIn) {
    showInfoModal('Встроенный шаблон', 'Дефолтный шаблон нельзя удалить. Его можно дублировать и редактировать копию.');
    return;
  }
  const target = TPL.current;
  showInfoModal('Удалить шаблон', 'Удалить шаблон «' + tplNameOrID(target) + '»?', 'Удалить', async () => {
    let answer;
    try {
      answer = await tplRequest('/api/templates/delete', { id: target.id });
    } catch (e) {
      showDownloadToast('Ошибка удаления', tplErrorText(e, 'Не удалось удалить'));
      return;
    }
    setTemplateItems(answer.templates);
    TPL.current = null;
    TPL.builtIn = false;
    TPL.selectedBlock = 0;
    if (typeof answer.active === 'string') TPL.active = answer.active || BUILT_IN_TEMPLATE_ID;
    renderTemplateList();
    await loadTemplate(answer.active || BUILT_IN_TEMPLATE_ID);
  }, true);
}

async function templateSetActive() {
  if (!TPL.current) return;
  let answer;
  try {
    answer = await tplRequest('/api/templates/active', { id: TPL.current.id });
  } catch (e) {
    showDownloadToast('Ошибка шаблона', tplErrorText(e, 'Не удалось выбрать активный'));
    return;
  }
  if (typeof answer.active === 'string') TPL.active = answer.active;
  setTemplateItems(answer.templates);
  renderTemplateList();
  showDownloadToast('Активный шаблон', tplNameOrID(TPL.current));
}

// Posts the working copy, unsaved edits included.
async function templatePreview() {
  const box = $('tplPreview');
  if (!TPL.current || !box) return;
  const seq = ++tplSeq.preview;
  let answer;
  try {
    answer = await tplRequest('/api/templates/preview', { template: TPL.current });
  } catch (e) {
    if (seq === tplSeq.preview) box.textContent = 'Ошибка предпросмотра: ' + tplErrorText(e, '');
    return;
  }
  if (seq !== tplSeq.preview) return;
  box.textContent = typeof answer.preview === 'string' ? answer.preview : '';
}

function templateExportJson() {
  if (!TPL.current) return;
  showInfoModalHTML('Экспорт шаблона JSON', '<textarea class="tpl-dialog-text" id="tplExportText" readonly spellcheck="false"></textarea>', 'Готово');
  $('tplExportText').value = JSON.stringify(TPL.current, null, 2);
}

function templateImportJson() {
  showInfoModalHTML('Импорт шаблона JSON', '<textarea class="tpl-dialog-text" id="tplImportText" spellcheck="false" placeholder="Вставь JSON шаблона"></textarea>',
    'Импортировать', () => importTemplateText($('tplImportText') ? $('tplImportText').value : ''), true);
}

// Read with JSON.parse only; the imported template always gets an id of its own.
async function importTemplateText(text) {
  let tmpl;
  try {
    tmpl = JSON.parse(text);
    if (!tmpl || typeof tmpl !== 'object' || Array.isArray(tmpl)) throw new Error('');
  } catch (e) {
    showDownloadToast('Ошибка JSON', tplErrorText(e, 'Не удалось импортировать'));
    return;
  }
  tmpl.id = tplTimeID();
  let answer;
  try {
    answer = await tplRequest('/api/templates/save', { template: tmpl, activate: false });
  } catch (e) {
    showDownloadToast('Ошибка импорта', tplErrorText(e, 'Не удалось сохранить шаблон'));
    return;
  }
  setCurrentTemplate(answer.template, false);
  await showTemplateEditor();
  showDownloadToast('Шаблон импортирован', tplNameOrID(TPL.current));
}

function bindTemplateEditor() {
  const screen = $('screen-template');
  if (!screen) return;
  const clicks = {
    tplBackBtn: () => showReports(), tplCreateBtn: templateCreate, tplDuplicateBtn: templateDuplicate,
    tplDeleteBtn: templateDelete, tplActiveBtn: templateSetActive, tplExportBtn: templateExportJson,
    tplImportBtn: templateImportJson, tplPreviewBtn: templatePreview, tplSaveBtn: templateSave,
  };
  screen.addEventListener('click', (e) => {
    const btn = e.target.closest('button[id]');
    if (btn && clicks[btn.id]) { clicks[btn.id](); return; }
    const add = e.target.closest('[data-tpl-add]');
    if (add) { templateAddBlock(add.dataset.tplAdd); return; }
    const item = e.target.closest('.tpl-item[data-tpl-id]');
    if (item) { loadTemplate(item.dataset.tplId); return; }
    bindBlockListClick(e);
  });
  $('tplName').addEventListener('change', templateMetaChanged);
  $('tplJson').addEventListener('change', templateJsonChanged);
  bindBlockForm();
}
