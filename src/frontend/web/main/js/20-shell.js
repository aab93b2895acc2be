// The page frame: screens, side bar, status bar, background card, dialogs, notices and menus.
const APP_SCREENS = ['screen-start', 'screen-crawl', 'screen-report', 'screen-table', 'screen-history',
  'screen-reports', 'screen-tovak', 'screen-template', 'screen-settings', 'screen-interface'];

let infoModalAction = null;
let eulaForced = false;
let toastHideTimers = [];

function hideAllScreens() { APP_SCREENS.forEach((id) => { const el = $(id); if (el) { el.hidden = true; el.style.display = 'none'; } }); }

function visibleScreen() { return APP_SCREENS.find((id) => isShown(id)) || ''; }

function showAppScreen(screenId, navId, display) {
  closeMenus();
  hideAllScreens();
  setNav(navId || 'navNew');
  const el = $(screenId);
  if (el) { el.hidden = false; el.style.display = display || 'block'; }
  applyLanguage();
  updateAuditFloat({ pct: auditDoneNotice ? 1 : 0, msg: $('statusText').textContent });
}

function setNav(navId) {
  document.querySelectorAll('#sideBar .side-btn').forEach((b) => b.classList.toggle('active', b.id === navId));
  refreshAuditButtons();
}

function setStatus(mode, text) {
  const dot = $('statusDot');
  dot.className = 'status-dot ' + (['ok', 'run', 'warn'].includes(mode) ? mode : 'ok');
  setText('statusText', text === undefined || text === null || text === '' ? ui().ready : text);
}

function setStatusCounts(total, errors) {
  if (typeof total === 'number' && Number.isFinite(total)) setText('statusTotal', total);
  if (typeof errors === 'number' && Number.isFinite(errors)) setText('statusErrors', errors);
}

function setStatusSite(url) {
  const host = String(url || '').replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
  setText('statusSite', host || '—');
}

function updateAuditFloat(state) {
  const card = $('auditFloat');
  const s = state || {};
  if (isShown('screen-crawl') || (!auditRunning && !auditDoneNotice)) { card.hidden = true; return; }
  let pct = Number(s.pct);
  pct = Number.isFinite(pct) ? Math.round(pct * 100) : (auditDoneNotice ? 100 : 0);
  const msg = String(s.msg || $('statusText').textContent || '').replace(/\s+/g, ' ').trim();
  const finished = !auditRunning && auditDoneNotice;
  setText('auditFloatTitle', finished ? 'Аудит выполнен' : 'Аудит выполняется');
  setText('auditFloatMsg', msg);
  setText('auditFloatPct', (finished ? 100 : pct) + '%');
  $('auditFloatBar').style.width = (finished ? 100 : Math.max(0, Math.min(100, pct))) + '%';
  card.classList.toggle('done', finished);
  card.hidden = false;
  placeAuditFloat();
}

// Beside the table the card stands above the detail pane, not over its tabs.
function placeAuditFloat() {
  const card = $('auditFloat');
  const pane = isShown('screen-table') ? $('tblDetail') : null;
  card.style.bottom = pane ? Math.max(42, Math.round(window.innerHeight - pane.getBoundingClientRect().top + 8)) + 'px' : '';
}

window.addEventListener('resize', () => { if (!$('auditFloat').hidden) placeAuditFloat(); });

// Dialogs. The body is plain text unless given as markup by a caller that escaped every value.
function openInfoModal(title, bodyNode, okText, action, cancel) {
  if (typeof clearSiteVisualisation === 'function') clearSiteVisualisation();
  closeMenus();
  setText('infoModalTitle', title || '{{APP_DISPLAY_NAME}}');
  setText('infoModalOk', okText || 'ОК');
  $('infoModalCancel').hidden = cancel !== true;
  infoModalAction = typeof action === 'function' ? action : null;
  bodyNode();
  $('infoModal').hidden = false;
}

function showInfoModal(title, body, okText, action, cancel) {
  openInfoModal(title, () => {
    const b = $('infoModalBody');
    b.classList.add('plain');
    b.textContent = body === undefined || body === null ? '' : String(body);
  }, okText, action, cancel);
}

function showInfoModalHTML(title, html, okText, action, cancel) {
  openInfoModal(title, () => {
    const b = $('infoModalBody');
    b.classList.remove('plain');
    b.innerHTML = html || '';
  }, okText, action, cancel);
}

function closeInfoModal() {
  if (typeof clearSiteVisualisation === 'function') clearSiteVisualisation();
  $('infoModal').hidden = true;
  $('infoModalBox').classList.remove('wide');
  infoModalAction = null;
}

function runInfoModalAction() {
  const action = infoModalAction;
  closeInfoModal();
  if (action) action();
}

// Each show schedules its own hide 9 s later; a later show leaves the earlier hide in place.
// Once the notice is hidden, the hides still pending belong to notices already gone.
function showDownloadToast(title, text) {
  setText('downloadToastTitle', title || 'Экспорт готов');
  setText('downloadToastText', text || 'Файл сохранён в audits');
  $('downloadToast').hidden = false;
  toastHideTimers.push(setTimeout(hideDownloadToast, 9000));
}

function hideDownloadToast() {
  toastHideTimers.forEach((t) => clearTimeout(t));
  toastHideTimers = [];
  $('downloadToast').hidden = true;
}

// Menus.
function toggleMenu(groupId) {
  document.querySelectorAll('#menuBar > .menu-group').forEach((g) => {
    if (g.id === groupId) g.classList.toggle('open');
    else g.classList.remove('open');
  });
}

function closeMenus() {
  document.querySelectorAll('#menuBar > .menu-group.open').forEach((g) => g.classList.remove('open'));
}

function closeSplitMenus(except) {
  document.querySelectorAll('.split-menu').forEach((m) => { if (m !== except) m.hidden = true; });
}

function openFolder() {
  fetch('/api/open/folder').catch(() => {});
}

// Addresses open in the system browser through the back end, and only when http or https.
function openExternalUrl(url) {
  let u;
  try { u = new URL(String(url || '')); } catch (e) { return false; }
  if (u.protocol !== 'http:' && u.protocol !== 'https:') return false;
  fetch('/api/open/url?url=' + encodeURIComponent(u.href)).catch(() => {});
  return true;
}

// An entry whose screen or operation comes with a later part of the interface says so.
function callIfBuilt(name, ...args) {
  const fn = globalThis[name];
  if (typeof fn === 'function') return fn(...args);
  showInfoModal(tr('Пока недоступно', 'Not available yet'),
    tr('Эта функция ещё не встроена в эту сборку.', 'This function is not built into this release yet.'));
  return undefined;
}

// User agreement.
function hasAcceptedEula() { return readStore(EULA_KEY) === 'accepted'; }

function showEula(manual) {
  closeMenus();
  const accepted = hasAcceptedEula();
  eulaForced = !manual && !accepted;
  $('eulaCheck').checked = accepted;
  $('eulaAccept').disabled = !accepted;
  $('eulaLater').hidden = eulaForced;
  $('eulaX').hidden = eulaForced;
  $('eulaModal').hidden = false;
}

function closeEula() {
  if (eulaForced && !hasAcceptedEula()) return;
  eulaForced = false;
  $('eulaModal').hidden = true;
}

function acceptEula() {
  if (!$('eulaCheck').checked) return;
  writeStore(EULA_KEY, 'accepted');
  eulaForced = false;
  $('eulaModal').hidden = true;
}

function showHelp() {
  const areas = isEn()
    ? ['Current crawl: progress and live log', 'Report: the in-app audit report', 'Page table: every crawled URL', 'History: stored crawls', 'Settings: crawl configuration', 'Interface: colours and visibility']
    : ['Текущий аудит: ход краула и живой лог', 'Отчёт: аудит прямо в приложении', 'Таблица страниц: все найденные URL', 'История: сохранённые краулы', 'Настройки: параметры краула', 'Интерфейс: цвета и видимость'];
  showInfoModalHTML(tr('Справка', 'Documentation'),
    '<p><b>{{APP_DISPLAY_NAME}}</b></p><p>' +
    esc(tr('Автоматический SEO-аудит сайта и генерация DOCX/XLSX отчётов.', 'Desktop SEO crawler and DOCX/XLSX report generator.')) +
    '</p><ul>' + areas.map((a) => '<li>' + esc(a) + '</li>').join('') + '</ul>');
}

function showHistory() {
  setStatus('ok', tr('История аудитов', 'History'));
  if (typeof renderHistoryScreen === 'function') renderHistoryScreen();
  else setText('historyBody', tr('История краулов появится в следующей части интерфейса.', 'Crawl history comes with a later part of the interface.'));
  if (typeof loadHistory === 'function') loadHistory(true);
  showAppScreen('screen-history', 'navHistory');
}

function showReports() {
  setStatus('ok', tr('Отчёты', 'Reports'));
  if (typeof buildReportsScreen === 'function') buildReportsScreen();
  else setText('reportsBody', tr('Выгрузки отчётов появятся в следующей части интерфейса.', 'Report exports come with a later part of the interface.'));
  updateReportReadiness();
  showAppScreen('screen-reports', 'navReports');
}

function showInterface() {
  setStatus('ok', tr('Интерфейс', 'Interface'));
  applyUiPrefs();
  applyThemeColors();
  showAppScreen('screen-interface', 'navInterface');
}
