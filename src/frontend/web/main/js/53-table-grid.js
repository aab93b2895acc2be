// The virtual grid: only the visible rows and 35 rows above and below them are in the document,
// between two spacer rows; a scroll rebuilds it at most once per animation frame.
let tblScrollFrame = 0;
const tblColWidths = {};

function tblColumns() { return COLS[tblTab] || []; }

function tblColWidth(c) {
  const w = tblColWidths[tblTab + '|' + c.k];
  return typeof w === 'number' ? w : c.w;
}

function gridRowsInDocument() {
  const body = $('tblBody');
  return body ? body.querySelectorAll('tr.tr-row').length : 0;
}

function logTableBuild(tag, started) {
  const ms = (performance.now() - started).toFixed(1);
  console.log(tag + ' tab=' + tblTab + ' rows=' + tblRows.length + ' total=' + tblFilteredTotal +
    ' ms=' + ms + ' dom=' + gridRowsInDocument());
}

function buildTblHeader() {
  const head = $('tblHead');
  if (!head) return;
  const cols = tblColumns();
  let width = 0;
  head.innerHTML = cols.map((c, i) => {
    const w = tblColWidth(c);
    width += w;
    const mark = tblSort.col === i ? (tblSort.asc ? ' class="srt-a"' : ' class="srt-d"') : '';
    return '<th data-c="' + i + '"' + mark + ' style="width:' + w + 'px;min-width:' + Math.round(w * 0.4) + 'px">' +
      esc(c.l) + '<span class="col-rs" data-c="' + i + '"></span></th>';
  }).join('');
  const grid = $('tblGrid');
  if (grid) grid.style.width = width + 'px';
}

function tblSelRect() {
  if (!tblSel.start || !tblSel.end) return null;
  return {
    r0: Math.min(tblSel.start.r, tblSel.end.r), r1: Math.max(tblSel.start.r, tblSel.end.r),
    c0: Math.min(tblSel.start.c, tblSel.end.c), c1: Math.max(tblSel.start.c, tblSel.end.c),
  };
}

// The grid rows built last, with the cell markup each holds. A later build with the same columns
// writes its rows into them, touching only the cells whose markup changed, and adds or drops rows
// at the end when the window holds more or fewer, instead of parsing a whole new body.
let tblBuilt = null;

// The markup of the grid rows `from` .. `to`; each row's cell markup goes to `markup`.
function gridRowsMarkup(cols, from, to, markup) {
  const parts = [];
  for (let i = from; i < to; i++) {
    const row = tblRows[i];
    const cells = [];
    parts.push('<tr class="tr-row' + (row === selectedTblRow ? ' sel' : '') + '" data-i="' + i + '">');
    for (let j = 0; j < cols.length; j++) {
      const html = cols[j].r(row);
      cells.push(html);
      parts.push('<td data-r="' + i + '" data-c="' + j + '">' + html + '</td>');
    }
    parts.push('</tr>');
    markup.push(cells);
  }
  return parts.join('');
}

function spacerStyle(rows) { return 'height:' + rows * tblRowHeight + 'px'; }

function spacerMarkup(cols, rows) {
  return '<tr class="tr-spacer"><td colspan="' + cols.length + '" style="' + spacerStyle(rows) + '"></td></tr>';
}

function writeGrid(body, cols, start, end, n) {
  const markup = [];
  body.innerHTML = spacerMarkup(cols, start) + gridRowsMarkup(cols, start, end, markup) + spacerMarkup(cols, n - end);
  tblBuilt = { body, cols, top: body.firstElementChild, bottom: body.lastElementChild, markup, first: start };
}

function refillBuiltGrid(body, cols, start, end, n) {
  const b = tblBuilt;
  const count = end - start;
  if (!b || b.body !== body || b.cols !== cols || count < 0) return false;
  // Anything else that wrote the body replaced the spacers too.
  const rows = body.children;
  if (body.firstElementChild !== b.top || body.lastElementChild !== b.bottom || rows.length !== b.markup.length + 2) return false;
  while (b.markup.length > count) {
    b.bottom.previousElementSibling.remove();
    b.markup.pop();
  }
  b.top.firstChild.setAttribute('style', spacerStyle(start));
  b.bottom.firstChild.setAttribute('style', spacerStyle(n - end));
  const moved = b.first !== start;
  const kept = b.markup.length;
  for (let k = 0; k < kept; k++) {
    const i = start + k;
    const row = tblRows[i];
    const tr = rows[k + 1];
    tr.classList.toggle('sel', row === selectedTblRow);
    if (moved) tr.setAttribute('data-i', i);
    const cells = b.markup[k];
    let td = tr.firstElementChild;
    for (let j = 0; j < cols.length; j++, td = td.nextElementSibling) {
      if (moved) td.setAttribute('data-r', i);
      const html = cols[j].r(row);
      if (html !== cells[j]) {
        setCellMarkup(td, html, cells[j]);
        cells[j] = html;
      }
    }
  }
  if (count > kept) b.bottom.insertAdjacentHTML('beforebegin', gridRowsMarkup(cols, start + kept, end, b.markup));
  b.first = start;
  return true;
}

// A cell's markup is mostly plain text, or one span around plain text; those are written as text
// into the nodes the cell already has. Anything else is parsed.
const CELL_SPAN = /^(<span [^<>]*>)([^<&]*)<\/span>$/;

function setCellMarkup(td, html, before) {
  const only = td.firstChild && !td.firstChild.nextSibling ? td.firstChild : null;
  if (!/[<&]/.test(html)) {
    if (only && only.nodeType === 3) only.data = html;
    else td.textContent = html;
    return;
  }
  const now = CELL_SPAN.exec(html);
  if (now && only && only.nodeType === 1) {
    const was = CELL_SPAN.exec(before);
    const text = only.firstChild;
    if (was && was[1] === now[1] && text && text.nodeType === 3 && !text.nextSibling) {
      text.data = now[2];
      return;
    }
  }
  td.innerHTML = html;
}

function buildTblBody(withDetail) {
  const started = performance.now();
  const wrap = $('tblWrap');
  const body = $('tblBody');
  if (!body) return;
  const cols = tblColumns();
  const n = tblRows.length;
  if (!n) {
    const st = pagedState[tblTab];
    const text = PAGED_TABS.has(tblTab) && st && st.loading ? tr('Загружаю данные...', 'Loading data...') : tr('Нет данных', 'No data');
    body.innerHTML = '<tr class="tr-empty"><td class="tbl-empty smu" colspan="' + Math.max(1, cols.length) + '">' + esc(text) + '</td></tr>';
    tblVirtualStart = 0;
    tblVirtualEnd = 0;
  } else {
    const viewport = wrap ? wrap.clientHeight : 520;
    const scroll = wrap ? wrap.scrollTop : 0;
    const start = Math.max(0, Math.floor(scroll / tblRowHeight) - tblOverscan);
    const end = Math.min(n, start + Math.ceil(viewport / tblRowHeight) + tblOverscan * 2);
    if (!refillBuiltGrid(body, cols, start, end, n)) writeGrid(body, cols, start, end, n);
    tblVirtualStart = start;
    tblVirtualEnd = end;
  }
  repaintTblSelection();
  if (withDetail !== false) redrawDetailPane();
  logTableBuild('[ZerurIVU table render]', started);
  maybeLoadMorePagedRows();
}

// The detail pane below the grid shows the selected row where that pane is part of the page.
function redrawDetailPane() {
  if (typeof renderDetailTabs === 'function') renderDetailTabs();
  if (typeof renderDetailBody === 'function') renderDetailBody();
}

function scheduleTblRebuild() {
  if (tblScrollFrame) return;
  tblScrollFrame = requestAnimationFrame(() => {
    tblScrollFrame = 0;
    buildTblBody(false);
  });
}

function onTblHeaderClick(index) {
  if (tblSort.col === index) tblSort.asc = !tblSort.asc;
  else tblSort = { col: index, asc: true };
  if (PAGED_TABS.has(tblTab)) resetPagedTab(tblTab);
  buildTblHeader();
  applyTblFilter(false);
}

// Dragging a header cell's right edge widens or narrows its column.
function startColumnResize(e, index) {
  const col = tblColumns()[index];
  if (!col) return;
  e.preventDefault();
  e.stopPropagation();
  const th = e.target.closest('th');
  const x0 = e.clientX;
  const w0 = tblColWidth(col);
  const min = Math.round(col.w * 0.4);
  const move = (ev) => {
    const w = Math.max(min, w0 + ev.clientX - x0);
    tblColWidths[tblTab + '|' + col.k] = w;
    if (th) th.style.width = w + 'px';
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    tblResizing = false;
    buildTblHeader();
    buildTblBody(false);
  };
  tblResizing = true;
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

let tblResizing = false;
let tblGridBound = false;

function bindTblGridOnce() {
  if (tblGridBound) return;
  const wrap = $('tblWrap');
  const head = $('tblHead');
  if (!wrap || !head) return;
  tblGridBound = true;
  wrap.addEventListener('scroll', scheduleTblRebuild, { passive: true });
  head.addEventListener('mousedown', (e) => {
    const grip = e.target.closest('.col-rs');
    if (grip) startColumnResize(e, Number(grip.dataset.c));
  });
  head.addEventListener('click', (e) => {
    if (tblResizing || e.target.closest('.col-rs')) return;
    const th = e.target.closest('th[data-c]');
    if (th) onTblHeaderClick(Number(th.dataset.c));
  });
  bindTblSelection(wrap);
}
