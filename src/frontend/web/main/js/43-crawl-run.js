// Running a crawl from the window: start, progress and log polling, stop, and the report load.
let auditRunning = false;
let auditStopping = false;
let auditDoneNotice = false;
let viewedCrawlID = '';
let pollTimer = null;
let logTimer = null;
let psPollTimer = null;
let logSelecting = false;
let logSelectTimer = null;
// The crawl the polls follow. Overlapping polls may all see it done; only the first finishes it.
let followedRun = null;
let runCounter = 0;

function followNewRun() { followedRun = { id: ++runCounter, finished: false }; return followedRun; }

function stopPollTimer() { clearInterval(pollTimer); pollTimer = null; }
function stopLogTimer() { clearInterval(logTimer); logTimer = null; }
function stopPsTimer() { clearInterval(psPollTimer); psPollTimer = null; }

// The route with the viewed stored crawl's id added to its query.
function withViewedCrawl(route) {
  if (!viewedCrawlID) return route;
  return route + (route.includes('?') ? '&' : '?') + 'crawl_id=' + encodeURIComponent(viewedCrawlID);
}

// The crawl shown becomes `id` ("" for the current one), with none of its data loaded yet.
function showCrawlOf(id) {
  viewedCrawlID = id;
  D = emptyAuditData();
  resetPageCaches();
  if (typeof forgetTableChoices === 'function') forgetTableChoices();
}

function resetPageCaches() {
  if (typeof resetPagedTables === 'function') resetPagedTables();
  if (typeof resetPageLinksCache === 'function') resetPageLinksCache();
}

function resetPageLinks() { if (typeof resetPageLinksCache === 'function') resetPageLinksCache(); }

function refreshAuditButtons() {
  const nav = $('navNew');
  if (nav) nav.disabled = auditRunning;
  const cur = $('navCurrent');
  if (cur) cur.disabled = !auditRunning && !hasLoadedAudit();
}

function readStartForm(cfg) {
  return {
    maxPages: $('maxPages').value,
    workers: $('workers').value,
    timeout: $('settingsTimeout') ? $('settingsTimeout').value : '',
    sitemap: $('chkSitemap').checked,
    external: $('chkExt').checked,
    uniquePercent: $('settingsUniquePercent').value,
    contentWatchKey: crawlSessionSecrets.contentWatchKey,
    pageSpeedKey: crawlSessionSecrets.pageSpeedKey,
    userAgent: $('settingsUserAgent').value,
    url: cfg.startUrl,
  };
}

function beginFollowingCrawl() {
  stopPollTimer();
  stopLogTimer();
  pollTimer = setInterval(pollProgress, 700);
  logTimer = setInterval(pollLogs, 900);
  pollLogs();
  pollProgress();
}

async function startAudit() {
  closeMenus();
  closeUrlSuggest();
  const cfg = getCrawlConfig();
  let startUrl = '';
  // The list is sent cleaned; the field and the stored configuration keep it as typed.
  let sentList = null;
  if (cfg.listMode === true) {
    const area = $('urlListInp');
    if (area) cfg.urlList = area.value;
    const list = normaliseListModeURLs(cfg.urlList);
    if (!list.length) {
      showDownloadToast(tr('Список URL пуст', 'URL list is empty'), tr('Добавь хотя бы один корректный HTTP/HTTPS URL.', 'Add at least one valid HTTP/HTTPS URL.'));
      if (area) area.focus();
      return;
    }
    sentList = list.join('\n');
    updateListModeCount(cfg.urlList);
    startUrl = list[0];
  } else {
    const field = $('urlInp');
    const typed = field.value.trim();
    if (!typed) { field.focus(); return; }
    if (!namesWebScheme(typed)) {
      showInfoModal(tr('Аудит не запущен', 'Audit not started'), tr(ONLY_WEB_ADDRESSES[0], ONLY_WEB_ADDRESSES[1]), tr('Понятно', 'OK'));
      field.focus();
      return;
    }
    startUrl = withScheme(typed);
  }
  // Keys: the typed field, else the one held in memory, which the typed one replaces.
  const cwField = $('contentWatchKey').value.trim();
  crawlSessionSecrets.contentWatchKey = cwField || crawlSessionSecrets.contentWatchKey;
  const psField = $('pageSpeedKey').value.trim();
  crawlSessionSecrets.pageSpeedKey = psField || crawlSessionSecrets.pageSpeedKey;
  const search = $('customSearchPattern').value.trim() || readStore(CUSTOM_SEARCH_KEY) || cfg.customSearch || '';
  const extract = $('customExtractPattern').value.trim() || readStore(CUSTOM_EXTRACT_KEY) || cfg.customExtract || '';
  writeStore(CUSTOM_SEARCH_KEY, search);
  writeStore(CUSTOM_EXTRACT_KEY, extract);
  cfg.customSearch = search;
  cfg.customExtract = extract;
  const ua = $('settingsUserAgent').value;
  if (ua.trim()) cfg.userAgent = ua;
  saveCrawlConfig(cfg);
  const stored = getCrawlConfig();
  if (sentList !== null) stored.urlList = sentList;
  const form = readStartForm({ startUrl });
  const unreadable = unreadableNumberFields(stored, form);
  if (unreadable.length) { refuseUnreadableNumbers(unreadable); return; }
  const params = buildCrawlParams(stored, form);

  stopPollTimer();
  stopLogTimer();
  auditRunning = true;
  refreshAuditButtons();
  setStatus('run', tr('Проверяю возможность запуска аудита...', 'Checking whether the audit can start...'));

  let answer;
  try {
    const res = await fetch('/api/start', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(params) });
    answer = await res.json();
  } catch (e) {
    refuseStart(tr('Не удалось запустить аудит', 'Could not start the audit'), false);
    return;
  }
  if (answer && typeof answer === 'object' && answer.error) {
    const already = answer.error === 'already crawling';
    const text = already ? tr('Аудит уже выполняется', 'An audit is already running')
      : (answer.error === 'only http and https addresses are supported' ? tr(ONLY_WEB_ADDRESSES[0], ONLY_WEB_ADDRESSES[1]) : String(answer.error));
    refuseStart(text, already);
    return;
  }
  acceptStart(params);
}

const NUMBER_FIELD_NAMES = {
  maxPages: ['Макс. страниц (0 = без лимита)', 'Max pages (0 = unlimited)'],
  maxDepth: ['Макс. глубина (0 = без лимита)', 'Max depth (0 = unlimited)'],
  crawlDelayMs: ['Задержка краула, мс', 'Crawl delay, ms'],
  uniquePercent: ['Уникальность вручную, %', 'Manual uniqueness, %'],
};

// Nothing is sent and every typed text stays where it was; the dialog names each field.
function refuseUnreadableNumbers(list) {
  const lines = list.map(({ field, text }) => {
    const [ru, en] = NUMBER_FIELD_NAMES[field];
    return tr('«' + ru + '»: «' + text + '» не читается как число.', '"' + en + '": "' + text + '" does not read as a number.');
  });
  lines.push(tr('Впиши число или оставь поле пустым.', 'Enter a number or leave the field empty.'));
  setStatus('warn', lines[0]);
  showInfoModal(tr('Аудит не запущен', 'Audit not started'), lines.join('\n'), tr('Понятно', 'OK'));
}

function refuseStart(message, alreadyCrawling) {
  trackEvent('crawl_start_error', 0, false);
  auditRunning = false;
  refreshAuditButtons();
  setStatus('ok', message);
  if (alreadyCrawling) {
    // A crawl the page lost track of (a reload, F5 during a crawl): follow it again.
    auditRunning = true;
    refreshAuditButtons();
    followNewRun();
    showAppScreen('screen-crawl', 'navCurrent');
    beginFollowingCrawl();
  }
  showInfoModal(tr('Аудит не запущен', 'Audit not started'), message, tr('Понятно', 'OK'));
}

function acceptStart(params) {
  showCrawlOf('');
  auditDoneNotice = false;
  auditStopping = false;
  setNav('navCurrent');
  setStatus('run', params.maxPages < 1 ? 'Аудит выполняется без лимита страниц' : 'Аудит выполняется');
  setStatusSite(params.url);
  setText('statusTotal', 0);
  setText('statusErrors', 0);
  setText('crawlUrl', params.url);
  setText('crawlStatus', 'Инициализация...');
  $('progressBar').style.width = '0%';
  ['ccTotal', 'ccErrors', 'ccExt'].forEach((id) => setText(id, 0));
  setText('crawlLog', '');
  followNewRun();
  showAppScreen('screen-crawl', 'navCurrent');
  trackEvent('crawl_start', params.maxPages);
  beginFollowingCrawl();
}

async function pollProgress() {
  const run = followedRun;
  let p;
  try {
    const res = await fetch('/api/progress');
    p = await res.json();
    if (!p || typeof p !== 'object') throw new Error('bad answer');
  } catch (e) {
    const wait = 'Ожидание ответа приложения...';
    setText('crawlStatus', wait);
    setStatus('run', wait);
    updateAuditFloat({ pct: 0, msg: wait });
    return;
  }
  if (run && run.finished) return;
  auditRunning = p.crawling === true;
  refreshAuditButtons();
  const msg = typeof p.msg === 'string' ? p.msg : '';
  setText('crawlStatus', msg);
  if (typeof p.pct === 'number') $('progressBar').style.width = Math.round(p.pct * 100) + '%';
  if (typeof p.total === 'number') setText('ccTotal', p.total);
  if (typeof p.errors === 'number') setText('ccErrors', p.errors);
  if (typeof p.ext === 'number') setText('ccExt', p.ext);
  if (p.crawling === true) {
    setStatus('run', msg || 'Аудит выполняется');
    setStatusCounts(p.total, p.errors);
    updateReportReadiness();
    updateAuditFloat({ pct: p.pct, msg });
    return;
  }
  setStatusCounts(p.total, p.errors);
  updateReportReadiness();
  updateAuditFloat({ pct: p.pct, msg });
  if (p.done === true) {
    const current = run || followNewRun();
    if (current.finished) { stopPollTimer(); return; }
    current.finished = true;
    finishCrawl();
    return;
  }
  // Neither running nor done: there is no crawl to follow.
  stopPollTimer();
  stopLogTimer();
  if (run) run.finished = true;
  auditStopping = false;
  setStatus('ok', ui().ready);
}

function finishCrawl() {
  stopPollTimer();
  pollLogs();
  auditRunning = false;
  resetPageLinks();
  auditDoneNotice = true;
  const stopped = auditStopping;
  auditStopping = false;
  refreshAuditButtons();
  $('progressBar').style.width = '100%';
  const msg = stopped ? 'Аудит остановлен, готовлю частичный отчёт' : 'Финальная подготовка отчёта';
  setStatus('run', msg);
  updateAuditFloat({ pct: 1, msg });
  setText('crawlStatus', 'Загрузка данных...');
  if (typeof loadHistory === 'function') loadHistory(false);
  if (viewedCrawlID) {
    setStatus('ok', stopped ? 'Текущий аудит остановлен и сохранён в истории' : 'Текущий аудит завершён и сохранён в истории');
    stopLogTimer();
    return;
  }
  setTimeout(async () => {
    try {
      await refreshFullReport(false, { light: true });
      const rows = loadedAuditCounts().pages;
      const status = stopped && rows ? 'Аудит остановлен. Показано собранных страниц: ' + rows : 'Аудит завершён';
      showReport('navCurrent');
      const st = reportReadyState();
      if (st.ready) setStatus('ok', status);
      else setStatus(st.mode, st.title);
      stopLogTimer();
    } catch (e) {
      showReportLoadError(e);
    }
  }, 500);
}

function logSelectionActive() {
  if (logSelecting) return true;
  const sel = window.getSelection ? window.getSelection() : null;
  if (!sel || sel.isCollapsed) return false;
  const box = $('crawlLog');
  return box.contains(sel.anchorNode) || box.contains(sel.focusNode);
}

async function pollLogs() {
  if (logSelectionActive()) return;
  let lines;
  try {
    const res = await fetch('/api/logs');
    const a = await res.json();
    lines = Array.isArray(a && a.logs) ? a.logs : [];
  } catch (e) {
    return;
  }
  if (logSelectionActive()) return;
  const box = $('crawlLog');
  const atBottom = box.scrollHeight - box.scrollTop - box.clientHeight < 28;
  box.textContent = lines.slice(-220).join('\n');
  if (atBottom) box.scrollTop = box.scrollHeight;
}

function endLogSelectionSoon() {
  clearTimeout(logSelectTimer);
  logSelectTimer = setTimeout(() => { logSelecting = false; }, 1200);
}

function bindLogSelection() {
  const box = $('crawlLog');
  box.addEventListener('mousedown', () => { clearTimeout(logSelectTimer); logSelecting = true; });
  box.addEventListener('mouseup', endLogSelectionSoon);
  document.addEventListener('mouseup', () => { if (logSelecting) endLogSelectionSoon(); });
  box.addEventListener('mouseleave', (e) => { if (e.buttons === 0 && logSelecting) endLogSelectionSoon(); });
}

async function stopAudit() {
  auditStopping = true;
  const stopping = 'Останавливаю аудит и сохраняю собранные страницы...';
  setStatus('run', stopping);
  setText('crawlStatus', stopping);
  updateAuditFloat({ pct: 0, msg: stopping });
  const request = fetch('/api/stop', { method: 'POST' });
  refreshAuditButtons();
  if (!pollTimer) pollTimer = setInterval(pollProgress, 700);
  try {
    const res = await request;
    if (!res.ok) throw new Error('HTTP ' + res.status);
    const accepted = 'Остановка принята. Завершаю активные запросы...';
    setStatus('run', accepted);
    setText('crawlStatus', accepted);
    updateAuditFloat({ pct: 1, msg: accepted });
  } catch (e) {
    const failed = 'Не удалось отправить команду остановки';
    setStatus('ok', failed);
    setText('crawlStatus', failed);
    auditStopping = false;
    refreshAuditButtons();
  }
}

function newAudit() {
  if (auditRunning) {
    setStatus('run', 'Сначала дождись завершения текущего аудита');
    showCurrentAudit();
    return;
  }
  stopPollTimer();
  stopLogTimer();
  stopPsTimer();
  resetPageLinks();
  auditDoneNotice = false;
  auditStopping = false;
  $('auditFloat').hidden = true;
  setStatus('ok', ui().ready);
  setStatusSite('');
  setText('statusTotal', 0);
  setText('statusErrors', 0);
  showAppScreen('screen-start', 'navNew');
  updateReportReadiness();
  setText('statusReport', '—');
  updateStartModeUI();
}

async function showCurrentAudit() {
  const wasStored = !!viewedCrawlID;
  if (wasStored) showCrawlOf('');
  if (auditRunning) {
    showAppScreen('screen-crawl', 'navCurrent');
    pollLogs();
    return;
  }
  if (wasStored) {
    setStatus('run', 'Открываю текущий аудит...');
    try {
      await refreshFullReport(false, { light: true });
      if (hasLoadedAudit()) { showReport('navCurrent'); return; }
    } catch (e) { /* falls through to a new audit */ }
    newAudit();
    return;
  }
  if (hasLoadedAudit()) { showReport('navCurrent'); return; }
  setStatus('ok', 'Текущего аудита пока нет');
  showAppScreen('screen-start', 'navNew');
  updateStartModeUI();
}

async function refreshFullReport(draw) {
  const asked = viewedCrawlID;
  const res = await fetch(withViewedCrawl('/api/fullreport?light=1'));
  if (!res.ok) throw new Error('HTTP ' + res.status);
  const answer = await res.json();
  if (viewedCrawlID !== asked) return D.si;
  const si = applyFullReport(answer);
  if (draw && typeof drawReport === 'function') drawReport();
  if (isShown('screen-reports') && typeof buildReportsScreen === 'function') buildReportsScreen();
  updateReportReadiness();
  return si;
}

function startPageSpeedPolling() {
  stopPsTimer();
  updateReportReadiness();
  if (viewedCrawlID || !D.si || !Object.keys(D.si).length || hasFinalPageSpeed(D.si)) return;
  psPollTimer = setInterval(async () => {
    try {
      const si = await refreshFullReport(isShown('screen-report'));
      pollLogs();
      updateReportReadiness();
      if (hasFinalPageSpeed(si)) { stopPsTimer(); pollLogs(); }
    } catch (e) { /* the follow-up goes on */ }
  }, 2500);
}

function showReportLoadError(err) {
  const message = (err && err.message) || (err ? String(err) : '') || 'unknown error';
  auditRunning = false;
  resetPageLinks();
  auditDoneNotice = true;
  refreshAuditButtons();
  setStatus('ok', 'Аудит завершён, но отчёт не загрузился');
  $('crawlStatus').innerHTML = 'Аудит завершён, но данные отчёта не загрузились: ' + esc(message) +
    '<br><button type="button" class="btn" id="retryReportBtn">Повторить загрузку</button>';
  showDownloadToast('Отчёт не загрузился', 'Нажми «Повторить загрузку» или открой последний краул из меню.');
}

async function retryOpenFinishedAudit() {
  setText('crawlStatus', 'Повторная загрузка данных...');
  setStatus('run', 'Повторная загрузка данных отчёта');
  try {
    await refreshFullReport(false, { light: true });
    showReport('navCurrent');
    stopLogTimer();
  } catch (e) {
    showReportLoadError(e);
  }
}
