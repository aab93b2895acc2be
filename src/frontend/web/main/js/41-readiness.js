// Applying the readiness state to the status bar, the export controls and the report's card.
function reportReadyState() {
  const failure = crawlGotNoAnswer(loadedAuditCounts()) ? crawlFailureText(D.rows) : '';
  return readinessFor({ viewedCrawlID, running: auditRunning, rows: D.rows, si: D.si, failure });
}

function updateReportReadiness() {
  const st = reportReadyState();
  setText('statusReport', st.badge);
  document.querySelectorAll('.split-group button, .split-menu button, #menu-bulk [data-action="export-docx-standard"], ' +
    '#menu-bulk [data-action="export-docx-full"], .reports-docx-btn').forEach((b) => {
    b.disabled = !st.ready;
    if (st.ready) b.removeAttribute('title');
  });
  document.querySelectorAll('.ready-card').forEach((card) => paintReadyCard(card, st));
  return st;
}

// The readiness cards of the report and reports screens.
function paintReadyCard(card, st) {
  card.hidden = false;
  card.classList.toggle('ready', st.mode === 'ok');
  card.classList.toggle('warn', st.mode === 'warn');
  [['.ready-title', st.title], ['.ready-sub', st.sub], ['.ready-badge', st.badge]].forEach(([sel, text]) => {
    const el = card.querySelector(sel);
    if (el) el.textContent = text;
  });
}

// Applies the readiness; when the audit is not ready, the notice and the status line say why.
function exportsReadyOrSayWhy() {
  const st = updateReportReadiness();
  if (st.ready) return true;
  showDownloadToast(st.title, st.sub);
  setStatus(st.mode, st.title);
  return false;
}

function toggleDocxMenu(menuId) {
  if (!exportsReadyOrSayWhy()) return;
  closeMenus();
  const menu = $(menuId);
  closeSplitMenus(menu);
  if (menu) menu.hidden = !menu.hidden;
}
