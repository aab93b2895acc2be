// Markup pieces of the in-app report. Every value taken from the audit goes through `esc`, in
// element text and in attributes alike; only http and https addresses become links.
function repText(v) { return esc(v === undefined || v === null ? '' : v); }

function repClass(text, cls) { return cls ? '<span class="' + cls + '">' + text + '</span>' : text; }

function repPill(text, style) { return '<span class="pill ' + style + '">' + repText(text) + '</span>'; }

function repRow(name, valueHtml) {
  return '<div class="rrow"><span class="rrow-name">' + repText(name) + '</span><span class="rrow-val">' + valueHtml + '</span></div>';
}

function repHint(html, cls) { return '<div class="rhint' + (cls ? ' ' + cls : '') + '">' + html + '</div>'; }

function repWebAddress(url) {
  let u;
  try { u = new URL(String(url || '')); } catch (e) { return ''; }
  return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
}

// A link opens through the back end's open route (the click handler below); anything but an
// http or https address stays plain text.
function repLink(url) {
  const text = String(url === undefined || url === null ? '' : url);
  const href = repWebAddress(text.trim());
  if (!href) return '<span class="rlink-text">' + repText(text) + '</span>';
  return '<a class="rlink" href="' + esc(href) + '" data-open-url="' + esc(href) + '" target="_blank" rel="noopener noreferrer">' + repText(text) + '</a>';
}

function repTable(columns, rows) {
  if (!rows.length) return '<div class="rempty">Нет данных</div>';
  return '<table class="rtable"><thead><tr>' + columns.map((c) => '<th>' + repText(c) + '</th>').join('') +
    '</tr></thead><tbody>' + rows.map((cells) => '<tr>' + cells.map((c) => '<td>' + c + '</td>').join('') + '</tr>').join('') +
    '</tbody></table>';
}

function repMore(rest, unit) { return rest > 0 ? '<div class="rmore">...и ещё ' + rest + unit + '</div>' : ''; }

function repFigures(items) {
  return '<div class="rfigs">' + items.map(([label, value, cls]) =>
    '<div class="rfig"><div class="rfig-val' + (cls ? ' ' + cls : '') + '">' + repText(value) + '</div><div class="rfig-label">' +
    repText(label) + '</div></div>').join('') + '</div>';
}

function repOk(text) { return '<div class="clok">' + repText(text) + '</div>'; }

function repLines(items) { return items.map((t) => '<div>' + repText(t) + '</div>').join(''); }

function repIcon(name) { return iconSvg(name) || repText(name); }

function repSection(s) {
  const open = s.open === true;
  return '<div class="rsec' + (open ? ' open' : '') + '" data-section="' + esc(s.title) + '">' +
    '<div class="rsec-head" role="button" tabindex="0" aria-expanded="' + open + '">' +
    '<span class="rsec-ico">' + repIcon(s.icon) + '</span><span class="rsec-title">' + repText(s.title) + '</span>' +
    '<span class="rbadge ' + s.style + '">' + repText(s.badge) + '</span><span class="rsec-arrow">' + iconSvg('chevron-right') + '</span></div>' +
    '<div class="rsec-body"' + (open ? '' : ' hidden') + '>' + s.body + '</div></div>';
}

// The screen's hero and sections, built from scratch from `D`.
function drawReport() {
  const body = $('reportBody');
  if (!body) return;
  body.innerHTML = '<div class="rhero" id="reportHero"></div><div class="rsections" id="reportSections"></div>';
  buildHero(D.si || {});
  buildSections(D.si || {}, D.rows, D.errors, D.ext, D.titleDupes, D.descDupes, D.tableTotals, D.reportTotals);
}

function toggleReportSection(head) {
  const sec = head.closest('.rsec');
  const open = !sec.classList.contains('open');
  sec.classList.toggle('open', open);
  head.setAttribute('aria-expanded', String(open));
  sec.querySelector('.rsec-body').hidden = !open;
}

function bindReportListeners() {
  const body = $('reportBody');
  if (!body) return;
  body.addEventListener('click', (e) => {
    const link = e.target.closest('a[data-open-url]');
    if (link) { e.preventDefault(); openExternalUrl(link.dataset.openUrl); return; }
    if (e.target.closest('a')) { e.preventDefault(); return; }
    const head = e.target.closest('.rsec-head');
    if (head) toggleReportSection(head);
  });
  body.addEventListener('keydown', (e) => {
    const head = e.target.closest('.rsec-head');
    if (head && (e.key === 'Enter' || e.key === ' ')) { e.preventDefault(); toggleReportSection(head); }
  });
}
