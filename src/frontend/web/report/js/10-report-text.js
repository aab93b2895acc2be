'use strict';
// Text and markup rules of the report page. Every value from the payload goes through `esc`
// (element text and attributes alike); only http and https addresses become links.
function rpHas(v) { return v !== undefined && v !== null && String(v).trim() !== ''; }
function rpList(v) { return Array.isArray(v) ? v : []; }
function rpNum(v) { const n = Number(v); return Number.isFinite(n) ? n : 0; }
function rpCut(text, n) { return Array.from(String(text || '')).slice(0, n).join(''); }

function sizeText(b) { return rpNum(b) ? fmtSize(b) : '--'; }

function rpSpan(cls, html) { return cls ? '<span class="' + cls + '">' + html + '</span>' : html; }

function nameValueRow(name, valueHtml) {
  return '<div class="rp-row"><div class="rp-row-name">' + esc(name) + '</div><div class="rp-row-val">' + valueHtml + '</div></div>';
}

function rpHint(html, cls) { return '<div class="rp-hint' + (cls ? ' ' + cls : '') + '">' + html + '</div>'; }

function tagBox(value, cls) {
  if (!rpHas(value)) return '<span class="rp-tag muted">--</span>';
  return '<span class="rp-tag' + (cls ? ' ' + cls : '') + '">' + esc(value) + '</span>';
}

function rpPill(text, kind) { return '<span class="rp-pill ' + kind + '">' + esc(text) + '</span>'; }

// A pill of state: yes, no, or the value itself as a warning.
function statePill(value, yesWord, noWord) {
  const yes = yesWord || 'Есть';
  const no = noWord || 'Отсутствует';
  if (value === true || value === 'yes') return rpPill('+ ' + yes, 'ok');
  if (value === false || value === null || value === undefined || value === '' || value === 'no') return rpPill('- ' + no, 'bad');
  return rpPill('! ' + value, 'warn');
}

function lengthBar(value, min, max) {
  const width = Math.min(100, (value / Math.max(1, max)) * 100);
  const cls = value === 0 ? 'bad' : (value < min || value > max ? 'warn' : 'ok');
  return '<div class="rp-lenbar"><div class="rp-lenbar-fill ' + cls + '" style="width:' + width.toFixed(1) + '%"></div></div>';
}

function rpWebAddress(url) {
  let u;
  try { u = new URL(String(url || '').trim()); } catch (e) { return ''; }
  return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
}

function rpLink(url) {
  const text = url === undefined || url === null ? '' : String(url);
  const href = rpWebAddress(text);
  if (!href) return '<span class="rp-nolink">' + esc(text) + '</span>';
  return '<a class="rp-link" href="' + esc(href) + '" data-open-url="' + esc(href) + '" target="_blank" rel="noopener noreferrer">' + esc(text) + '</a>';
}

// A table with its headings; `more` adds a last row "...и ещё N".
function rpTable(columns, rows, more) {
  let html = '<table class="rp-table"><thead><tr>' + columns.map((c) => '<th>' + esc(c) + '</th>').join('') + '</tr></thead><tbody>' +
    rows.map((cells) => '<tr>' + cells.map((c) => '<td>' + c + '</td>').join('') + '</tr>').join('');
  if (more > 0) html += '<tr class="rp-more"><td colspan="' + columns.length + '">...и ещё ' + more + '</td></tr>';
  return html + '</tbody></table>';
}

function rpFigures(items) {
  return '<div class="rp-figs">' + items.map(([label, value, cls]) => '<div class="rp-fig"><div class="rp-fig-val' + (cls ? ' ' + cls : '') + '">' +
    esc(value) + '</div><div class="rp-fig-label">' + esc(label) + '</div></div>').join('') + '</div>';
}

function rpLines(items) { return items.map((t) => '<div>' + esc(t) + '</div>').join(''); }

function rpIcon(name) { return iconSvg(name) || esc(name); }

function rpSection(s, open) {
  return '<div class="rp-sec' + (open ? ' open' : '') + '" data-section="' + esc(s.title) + '"><div class="rp-sec-head" role="button" tabindex="0" aria-expanded="' + open + '">' +
    '<span class="rp-sec-ico">' + rpIcon(s.icon) + '</span><span class="rp-sec-title">' + esc(s.title) + '</span>' +
    '<span class="rp-badge ' + s.style + '">' + esc(s.badge) + '</span><span class="rp-sec-arrow">' + iconSvg('chevron-right') + '</span></div>' +
    '<div class="rp-sec-body"' + (open ? '' : ' hidden') + '>' + s.body + '</div></div>';
}

function rpStatusClass(code) {
  const s = rpNum(code);
  if (s === 200) return 'ok';
  if (s >= 300 && s <= 399) return 'warn';
  if (s >= 400) return 'bad';
  return 'muted';
}
