// The crawl history: the list of stored crawls, its screen, and opening one stored crawl
// read-only. While a stored crawl is shown, `viewedCrawlID` holds its id and every data and
// export request carries it as `crawl_id`.
let historyCache = [];
let historyLoading = false;
let historyError = '';

const HISTORY_WEEK_MS = 7 * 24 * 3600 * 1000;

// One request at a time; a call while one is in flight gets the cached list at once. The
// screen is drawn again at the end when asked or when it is visible, so a screen opened while
// a background load runs does not keep its loading text.
async function loadHistory(redraw) {
  if (historyLoading) return historyCache;
  historyLoading = true;
  historyError = '';
  if (redraw) renderHistoryScreen();
  try {
    const answer = await requestJSONObject('/api/history');
    historyCache = Array.isArray(answer.history) ? answer.history : [];
  } catch (e) {
    historyError = (e && e.message) || 'unknown error';
  }
  historyLoading = false;
  if (redraw || isShown('screen-history')) renderHistoryScreen();
  return historyCache;
}

function historyEntryTime(entry) {
  const e = entry || {};
  return String(e.finished_at || e.started_at || '');
}

// Entries that ended (else began) at most seven days before `now`.
function historyThisWeek(list, now) {
  return list.filter((entry) => {
    const t = Date.parse(historyEntryTime(entry));
    return Number.isFinite(t) && now - t <= HISTORY_WEEK_MS;
  }).length;
}

function historyDateText(entry) {
  const text = historyEntryTime(entry);
  const t = Date.parse(text);
  if (!text || !Number.isFinite(t)) return '—';
  return new Date(t).toLocaleString('ru-RU');
}

function historyFigure(value, label) {
  const box = textElement('div', 'hist-stat');
  box.appendChild(textElement('div', 'hist-stat-num', value));
  box.appendChild(textElement('div', 'hist-stat-label', label));
  return box;
}

// A legacy entry (a saved crawl file without a summary) carries no counts: they are unknown, not 0.
function historyCountsKnown(entry) { return !(entry && entry.legacy === true); }

function historyCountText(entry, key, unit) {
  return (historyCountsKnown(entry) ? countValue(entry[key]) : '—') + ' ' + unit;
}

function historyRow(entry) {
  const e = entry || {};
  const errors = historyCountsKnown(e) ? countValue(e.errors) : 0;
  const row = textElement('div', 'hist-row');
  const icon = textElement('span', 'hist-ico');
  icon.innerHTML = iconSvg('history');
  row.appendChild(icon);
  const main = textElement('div', 'hist-main');
  main.appendChild(textElement('div', 'hist-url', withoutScheme(e.base_url)));
  main.appendChild(textElement('div', 'hist-meta', historyDateText(e) + ' · ' + historyCountText(e, 'pages', 'страниц') + ' · ' +
    historyCountText(e, 'errors', 'ошибок')));
  row.appendChild(main);
  row.appendChild(textElement('span', 'hist-badge ' + (errors > 0 ? 'has-errors' : 'clean'),
    e.status === 'cancelled' ? 'Остановлен' : 'Готов'));
  const open = textElement('button', 'btn hist-open', 'Открыть');
  open.type = 'button';
  open.dataset.crawlId = String(e.crawl_id || '');
  row.appendChild(open);
  return row;
}

// The three figures and the list (or its loading, failure or empty text).
function buildHistoryScreen() {
  const list = historyCache;
  const stats = document.createDocumentFragment();
  stats.appendChild(historyFigure(list.length, 'Всего аудитов'));
  stats.appendChild(historyFigure(historyThisWeek(list, Date.now()), 'На этой неделе'));
  stats.appendChild(historyFigure(list.reduce((sum, e) => sum + (historyCountsKnown(e) ? countValue(e && e.pages) : 0), 0), 'Страниц проверено'));
  const body = document.createDocumentFragment();
  if (!list.length) {
    let text = 'История появится после первого завершённого аудита.';
    if (historyLoading) text = 'Загружаю историю...';
    else if (historyError) text = 'Не удалось загрузить историю: ' + historyError;
    body.appendChild(textElement('div', 'hist-empty', text));
  } else {
    list.forEach((entry) => body.appendChild(historyRow(entry)));
  }
  return { stats, body };
}

function renderHistoryScreen() {
  const statsBox = $('historyStats');
  const bodyBox = $('historyBody');
  if (!statsBox || !bodyBox) return;
  const { stats, body } = buildHistoryScreen();
  statsBox.textContent = '';
  statsBox.appendChild(stats);
  bodyBox.textContent = '';
  bodyBox.appendChild(body);
}

// The stored crawl's light report replaces the audit data; an answer that comes after another
// crawl was opened (or the current one shown again) is dropped.
async function openHistoryCrawl(id) {
  const crawlID = String(id || '');
  if (!crawlID) return;
  stopPsTimer();
  showCrawlOf(crawlID);
  setStatus('run', 'Открываю сохранённый аудит...');
  try {
    await refreshFullReport(false);
    if (viewedCrawlID !== crawlID) return;
    showReport('navHistory');
  } catch (e) {
    if (viewedCrawlID !== crawlID) return;
    viewedCrawlID = '';
    showDownloadToast('Не удалось открыть историю', (e && e.message) || 'Снимок аудита недоступен');
    showHistory();
    reloadCurrentAudit();
  }
}

// After a stored crawl failed to open, the current crawl's report is loaded again, so the
// window does not stay without an audit.
async function reloadCurrentAudit() {
  try { await refreshFullReport(false); } catch (e) { /* the window stays without an audit */ }
  refreshAuditButtons();
}

function bindHistoryScreen() {
  $('historyBody').addEventListener('click', (e) => {
    const btn = e.target.closest('.hist-open[data-crawl-id]');
    if (btn) openHistoryCrawl(btn.dataset.crawlId);
  });
}

bindHistoryScreen();
