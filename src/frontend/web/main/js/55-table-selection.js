// Selection in the grid: a rectangle of cells (rows outside the built window included), the
// selected row, copying, and opening a row's address through the back end.
let tblSel = { start: null, end: null, drag: false };
let tblDragMoved = false;
let selectedTblRow = null;

function hasSelectedCells() { return !!(tblSel.start && tblSel.end); }

function clearTblSelection() {
  tblSel = { start: null, end: null, drag: false };
  repaintTblSelection();
}

// Another crawl takes the screen: nothing chosen in the last one (row, cells, search) stays.
function forgetTableChoices() {
  selectedTblRow = null;
  tblSel = { start: null, end: null, drag: false };
  clearTimeout(tblSearchTimer);
  const search = $('tblSearch');
  if (search) search.value = '';
  repaintTblSelection();
  if (typeof redrawDetailPane === 'function') redrawDetailPane();
}

function repaintTblSelection() {
  const body = $('tblBody');
  if (!body) return;
  body.querySelectorAll('td.cell-sel').forEach((td) => {
    td.classList.remove('cell-sel');
    if (!td.className) td.removeAttribute('class');
  });
  const rect = tblSelRect();
  if (!rect) return;
  let marked = 0;
  body.querySelectorAll('tr.tr-row').forEach((tr) => {
    const i = Number(tr.dataset.i);
    if (i < rect.r0 || i > rect.r1) return;
    for (let c = rect.c0; c <= rect.c1; c++) {
      const td = tr.children[c];
      if (td) { td.classList.add('cell-sel'); marked++; }
    }
  });
  setCopyHint('Выбрано ячеек: ' + marked + '. Ctrl+C скопирует выделение');
}

function cellAt(target) {
  const td = target && target.closest ? target.closest('#tblBody td[data-r]') : null;
  return td ? { r: Number(td.dataset.r), c: Number(td.dataset.c) } : null;
}

function tblSelectionText() {
  const rect = tblSelRect();
  if (!rect) return '';
  const cols = tblColumns().slice(rect.c0, rect.c1 + 1);
  const lines = [];
  for (let i = rect.r0; i <= rect.r1 && i < tblRows.length; i++) {
    lines.push(cols.map((c) => cellCopyValue(tblRows[i], c)).join('\t'));
  }
  return lines.join('\n');
}

function rowOpenURL(row) {
  if (!row) return '';
  return row.url || row.target || row.final_url || row.canonical_url || row.hreflang_url || row.source || '';
}

// Only http and https addresses are handed to the system browser; the back end opens them.
function openURLValue(address) {
  const a = String(address || '').trim();
  let u = null;
  try { u = new URL(a); } catch (e) { u = null; }
  if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:')) {
    setCopyHint(tr('Открываются только адреса http и https: ', 'Only http and https addresses open: ') + a);
    return false;
  }
  setCopyHint(tr('Открываю URL: ', 'Opening URL: ') + a);
  fetch('/api/open/url?url=' + encodeURIComponent(a))
    .then((res) => { if (!res.ok) throw new Error('HTTP ' + res.status); })
    .catch((e) => setCopyHint(tr('Не удалось открыть URL: ', 'Could not open the URL: ') + a + ' (' + ((e && e.message) || e) + ')'));
  return true;
}

function openSelectedRowURL() {
  if (selectedTblRow) openURLValue(rowOpenURL(selectedTblRow));
}

function selectTblRow(row, tr) {
  const body = $('tblBody');
  if (body) body.querySelectorAll('tr.tr-row.sel').forEach((el) => el.classList.remove('sel'));
  selectedTblRow = row || null;
  if (tr) tr.classList.add('sel');
  redrawDetailPane();
  updateTblBadges();
}

function writeClipboard(text, after) {
  if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') return;
  navigator.clipboard.writeText(text).then(after, () => {});
}

function copySelectedOrRows() {
  closeMenus();
  let text = tblSelectionText();
  if (!text && selectedTblRow) text = rowOpenURL(selectedTblRow) || selectedTblRow.url || selectedTblRow.target || '';
  if (!text && hasLoadedAudit()) {
    text = D.rows.slice(0, 200).map((r) => [r.url, r.status, r.title, r.description].map(cellText).join('\t')).join('\n');
  }
  if (!text) { showReports(); return; }
  writeClipboard(text, () => setCopyHint(tr('Скопировано', 'Copied')));
}

function onTblCopy(e) {
  if (!isShown('screen-table') || typingInField(e.target)) return;
  const text = tblSelectionText() || (selectedTblRow ? rowOpenURL(selectedTblRow) : '');
  if (!text || !e.clipboardData) return;
  e.preventDefault();
  e.clipboardData.setData('text/plain', text);
  setCopyHint(tr('Скопировано: ', 'Copied: ') + text.split('\n').length + tr(' строк', ' lines'));
}

function bindTblSelection(wrap) {
  const body = $('tblBody');
  body.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const cell = cellAt(e.target);
    if (!cell) return;
    e.preventDefault();
    tblSel.drag = true;
    tblDragMoved = false;
    if (e.shiftKey && tblSel.start) tblSel.end = cell;
    else { tblSel.start = cell; tblSel.end = cell; }
    wrap.focus({ preventScroll: true });
    repaintTblSelection();
  });
  body.addEventListener('mouseover', (e) => {
    if (!tblSel.drag) return;
    const cell = cellAt(e.target);
    if (!cell || (tblSel.end && cell.r === tblSel.end.r && cell.c === tblSel.end.c)) return;
    tblSel.end = cell;
    tblDragMoved = true;
    repaintTblSelection();
  });
  document.addEventListener('mouseup', () => { tblSel.drag = false; });
  document.addEventListener('mousedown', (e) => {
    if (!hasSelectedCells() || !e.target.closest) return;
    if (e.target.closest('#tblBody, #tblGrid thead, #tblFilterBar')) return;
    clearTblSelection();
    setCopyHint('');
  });
  body.addEventListener('click', (e) => {
    if (tblDragMoved) { tblDragMoved = false; return; }
    const tr = e.target.closest('tr.tr-row');
    if (tr) selectTblRow(tblRows[Number(tr.dataset.i)], tr);
  });
  body.addEventListener('dblclick', (e) => {
    const tr = e.target.closest('tr.tr-row');
    if (!tr) return;
    selectTblRow(tblRows[Number(tr.dataset.i)], tr);
    openSelectedRowURL();
  });
  document.addEventListener('copy', onTblCopy);
}
