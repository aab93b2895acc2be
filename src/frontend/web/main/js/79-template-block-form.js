// The template editor's structure and block panes: the name, the block list with its toggles
// and moves, the five add buttons, the block form and the JSON text of the working copy.
const TEMPLATE_BLOCK_TYPES = ['static_text', 'custom_markdown', 'issue_block', 'url_table', 'pagespeed', 'uniqueness',
  'sitemap', 'robots', '404', 'redirects', 'duplicates', 'images', 'page_break'];
const DEFAULT_HEADING_COLOR = '4D2469';

function tplBlocks() { return TPL.current && Array.isArray(TPL.current.blocks) ? TPL.current.blocks : []; }
function tplSelected() { return tplBlocks()[TPL.selectedBlock] || null; }

function renderTemplateEditor() {
  const t = TPL.current;
  $('tplName').value = t ? String(t.name || '') : '';
  $('tplId').value = t ? String(t.id || '') : '';
  renderBlockList();
  renderBlockEditor();
  templateWriteJson();
}

function templateWriteJson() {
  $('tplJson').value = TPL.current ? JSON.stringify(TPL.current, null, 2) : '';
}

function renderBlockList() {
  const box = $('tplBlocks');
  box.textContent = '';
  const blocks = tplBlocks();
  if (!blocks.length) {
    const empty = document.createElement('div');
    empty.className = 'tpl-empty';
    empty.textContent = 'Блоков нет';
    box.appendChild(empty);
    return;
  }
  blocks.forEach((block, i) => {
    const b = block && typeof block === 'object' ? block : {};
    const entry = document.createElement('div');
    entry.className = 'tpl-block';
    entry.dataset.block = String(i);
    if (i === TPL.selectedBlock) entry.classList.add('selected');
    if (b.enabled !== true) entry.classList.add('disabled');
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.className = 'tpl-enabled';
    check.checked = b.enabled === true;
    const main = document.createElement('div');
    main.className = 'tpl-block-main';
    const title = document.createElement('div');
    title.className = 'tpl-block-title';
    title.textContent = String(b.title || b.id || b.type || '');
    const small = document.createElement('div');
    small.className = 'tpl-small';
    small.textContent = String(b.type || 'static_text') + ' · ' + String(b.show_when || 'always');
    main.appendChild(title);
    main.appendChild(small);
    entry.appendChild(check);
    entry.appendChild(main);
    [['↑', -1], ['↓', 1]].forEach(([label, dir]) => {
      const move = document.createElement('button');
      move.type = 'button';
      move.className = 'tpl-move';
      move.dataset.move = String(dir);
      move.textContent = label;
      entry.appendChild(move);
    });
    box.appendChild(entry);
  });
}

function bindBlockListClick(e) {
  const entry = e.target.closest('.tpl-block[data-block]');
  if (!entry) return;
  const i = Number(entry.dataset.block);
  const move = e.target.closest('.tpl-move[data-move]');
  if (move) { templateMoveBlock(i, Number(move.dataset.move)); return; }
  if (e.target.closest('.tpl-enabled')) { templateToggleBlock(i, e.target.checked); return; }
  templateSelectBlock(i);
}

function templateSelectBlock(i) {
  if (i < 0 || i >= tplBlocks().length) return;
  TPL.selectedBlock = i;
  renderBlockList();
  renderBlockEditor();
}

function templateToggleBlock(i, on) {
  const block = tplBlocks()[i];
  if (!block) return;
  block.enabled = on === true;
  renderBlockList();
  if (i === TPL.selectedBlock) renderBlockEditor();
  templateWriteJson();
}

// Swaps with the neighbour (nothing at either end) and renumbers the order 10, 20, 30 …
function templateMoveBlock(i, dir) {
  const blocks = tplBlocks();
  const j = i + dir;
  if (!blocks[i] || j < 0 || j >= blocks.length) return;
  [blocks[i], blocks[j]] = [blocks[j], blocks[i]];
  blocks.forEach((b, k) => { if (b && typeof b === 'object') b.sort_order = (k + 1) * 10; });
  TPL.selectedBlock = j;
  renderBlockList();
  renderBlockEditor();
  templateWriteJson();
}

function templateAddBlock(type) {
  if (!TPL.current) return;
  const blocks = tplBlocks();
  blocks.push({
    id: type + '_' + Date.now(), type, enabled: true, title: 'Новый блок', body: 'Текст блока', show_when: 'always',
    style: { heading_color: DEFAULT_HEADING_COLOR, font_size: 12, bold: true }, max_rows: 10, sort_order: (blocks.length + 1) * 10,
  });
  TPL.current.blocks = blocks;
  TPL.selectedBlock = blocks.length - 1;
  renderBlockList();
  renderBlockEditor();
  templateWriteJson();
}

function templateMetaChanged() {
  if (!TPL.current) return;
  const name = $('tplName').value;
  if (name.trim()) TPL.current.name = name;
  else $('tplName').value = String(TPL.current.name || '');
  templateWriteJson();
}

// A text that parses replaces the working copy; anything else changes nothing.
function templateJsonChanged() {
  if (!TPL.current) return;
  let parsed;
  try {
    parsed = JSON.parse($('tplJson').value);
  } catch (e) {
    parsed = null;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed) ||
      (parsed.blocks !== undefined && parsed.blocks !== null && !Array.isArray(parsed.blocks))) {
    setStatus('warn', 'JSON шаблона содержит ошибку');
    return;
  }
  if (!Array.isArray(parsed.blocks)) parsed.blocks = [];
  TPL.current = parsed;
  TPL.selectedBlock = 0;
  renderTemplateList();
  renderTemplateEditor();
}

// The form's setters write into the selected block at once and rewrite the JSON text.
function blockSet(field, value) {
  const block = tplSelected();
  if (!block) return;
  block[field] = value;
  templateWriteJson();
}

function blockInt(value) {
  const n = parseInt(String(value), 10);
  return Number.isFinite(n) ? n : 0;
}

function blockSetNum(field, value) { blockSet(field, blockInt(value)); }

function blockSetList(field, value) {
  blockSet(field, String(value).split(',').map((s) => s.trim()).filter((s) => s !== ''));
}

function blockSetStyle(key, value) {
  const block = tplSelected();
  if (!block) return;
  if (!block.style || typeof block.style !== 'object' || Array.isArray(block.style)) block.style = {};
  block.style[key] = value;
  templateWriteJson();
}

function blockSetStyleNum(key, value) { blockSetStyle(key, blockInt(value)); }

function formField(label, input) {
  const wrap = document.createElement('label');
  wrap.className = 'field';
  wrap.appendChild(document.createTextNode(label));
  wrap.appendChild(input);
  return wrap;
}

function formInput(kind, value, setter) {
  const input = document.createElement(kind === 'textarea' ? 'textarea' : 'input');
  if (kind !== 'textarea') input.type = kind;
  input.value = value;
  input.dataset.set = setter;
  return input;
}

function formCheck(label, checked, setter) {
  const wrap = document.createElement('label');
  wrap.className = 'tpl-check';
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.checked = checked;
  box.dataset.set = setter;
  wrap.appendChild(box);
  wrap.appendChild(document.createTextNode(label));
  return wrap;
}

function renderBlockEditor() {
  const form = $('tplBlockForm');
  form.textContent = '';
  const block = tplSelected();
  if (!block || typeof block !== 'object') { form.textContent = 'Выбери блок слева.'; return; }
  const style = block.style && typeof block.style === 'object' ? block.style : {};
  const type = document.createElement('select');
  type.dataset.set = 'type';
  const types = TEMPLATE_BLOCK_TYPES.slice();
  if (block.type && !types.includes(block.type)) types.push(String(block.type));
  types.forEach((t) => {
    const opt = document.createElement('option');
    opt.value = t;
    opt.textContent = t;
    type.appendChild(opt);
  });
  type.value = String(block.type || 'static_text');
  const str = (v) => (v === undefined || v === null ? '' : String(v));
  form.appendChild(formField('Тип блока', type));
  form.appendChild(formField('Заголовок', formInput('text', str(block.title), 'title')));
  form.appendChild(formField('Текст', formInput('textarea', str(block.body), 'body')));
  form.appendChild(formField('Условие показа', formInput('text', str(block.show_when || 'always'), 'show_when')));
  form.appendChild(formField('Лимит строк', formInput('number', String(blockInt(block.max_rows)), 'max_rows')));
  form.appendChild(formField('Источник таблицы', formInput('text', str(block.table_source), 'table_source')));
  form.appendChild(formField('Поля / columns через запятую', formInput('text', Array.isArray(block.columns) ? block.columns.join(', ') : '', 'columns')));
  form.appendChild(formField('Цвет заголовка', formInput('text', str(style.heading_color || DEFAULT_HEADING_COLOR), 'style.heading_color')));
  form.appendChild(formField('Размер шрифта', formInput('number', String(style.font_size === undefined || style.font_size === null || style.font_size === '' ? 12 : blockInt(style.font_size)), 'style.font_size')));
  form.appendChild(formCheck('Жирный заголовок', style.bold !== false, 'style.bold'));
  form.appendChild(formCheck('Разрыв страницы до блока', block.page_break_before === true, 'page_break_before'));
  form.appendChild(formCheck('Разрыв страницы после блока', block.page_break_after === true, 'page_break_after'));
}

const BLOCK_FORM_SETTERS = {
  type: (v) => blockSet('type', v),
  title: (v) => blockSet('title', v),
  body: (v) => blockSet('body', v),
  show_when: (v) => blockSet('show_when', v),
  max_rows: (v) => blockSetNum('max_rows', v),
  table_source: (v) => blockSet('table_source', v),
  columns: (v) => blockSetList('columns', v),
  'style.heading_color': (v) => blockSetStyle('heading_color', v),
  'style.font_size': (v) => blockSetStyleNum('font_size', v),
  'style.bold': (v, el) => blockSetStyle('bold', el.checked),
  page_break_before: (v, el) => blockSet('page_break_before', el.checked),
  page_break_after: (v, el) => blockSet('page_break_after', el.checked),
};

function bindBlockForm() {
  const form = $('tplBlockForm');
  const onEdit = (e) => {
    const el = e.target.closest('[data-set]');
    if (!el || !BLOCK_FORM_SETTERS[el.dataset.set]) return;
    if (el.type === 'checkbox' && e.type === 'input') return;
    BLOCK_FORM_SETTERS[el.dataset.set](el.value, el);
  };
  form.addEventListener('input', onEdit);
  form.addEventListener('change', (e) => {
    const el = e.target.closest('[data-set]');
    if (el && (el.type === 'checkbox' || el.tagName === 'SELECT')) onEdit(e);
  });
}
