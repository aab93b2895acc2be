// Files the page asks the back end to write into its audits folder: direct saves, background
// export jobs polled until they end, the crawl file, the comparison of the two newest crawl
// files and the re-check of unanswered pages. Every outcome ends in the download notice and
// the status line.
const EXPORT_POLL_MS = 900;

function failureText(err, fallback) { return (err && err.message) || fallback; }

// The file line of a notice: the written file's name, else its path, else `fallback`.
function savedFileLine(answer, fallback) {
  const a = answer || {};
  return String(a.filename || a.path || fallback);
}

// A failed export: the notice and the status line say so.
function exportFailed(err, fallback) {
  showDownloadToast('Ошибка экспорта', failureText(err, fallback));
  setStatus('warn', 'Ошибка экспорта');
}

async function saveExport(label, route) {
  const name = String(label || '');
  if (!hasLoadedAudit() && !name.startsWith('Compare')) { showReports(); return; }
  const path = withViewedCrawl(route);
  showDownloadToast('Экспорт выполняется', 'Готовлю файл...');
  trackEvent('export_start', 0);
  let answer;
  try {
    answer = await postJSONObject(path);
  } catch (e) {
    trackEvent('export_done', 0, false);
    exportFailed(e, 'Не удалось сохранить файл');
    return;
  }
  trackEvent('export_done', 0, true);
  showDownloadToast(name + ' готов', savedFileLine(answer, 'Файл сохранён в audits'));
  setStatus('ok', name + ' сохранён');
  updateReportReadiness();
}

async function startExport(kind, label, open) {
  if (!hasLoadedAudit()) { showReports(); return; }
  if (!exportsReadyOrSayWhy()) return;
  closeMenus();
  closeSplitMenus();
  showDownloadToast('Экспорт выполняется', 'Ставлю задачу...');
  trackEvent('export_start', 0);
  let id;
  try {
    const answer = await postJSONObject('/api/export/start', { kind: kind || 'standard-docx', open: open === true, crawl_id: viewedCrawlID || '' });
    const job = answer.job && typeof answer.job === 'object' ? answer.job : {};
    id = typeof job.id === 'string' ? job.id : '';
    if (!id) throw new Error('job id missing');
  } catch (e) {
    trackEvent('export_job_created', 0, false);
    exportFailed(e, 'Не удалось начать экспорт');
    return;
  }
  trackEvent('export_job_created', 0, true);
  pollExportJob(id, label);
}

// One status request at a time per job: the next one is made 900 ms after each answer, for as
// long as the job is queued or running.
async function pollExportJob(id, label) {
  let job;
  try {
    const answer = await requestJSONObject('/api/export/status?id=' + encodeURIComponent(id));
    job = answer && answer.job && typeof answer.job === 'object' ? answer.job : {};
    if (job.status === 'error') throw new Error(job.error || 'Ошибка экспорта');
  } catch (e) {
    exportFailed(e, 'Не удалось сохранить файл');
    return;
  }
  if (job.status === 'done') {
    const title = label + ' готов';
    showDownloadToast(title, savedFileLine(job, 'Файл сохранён в audits'));
    setStatus('ok', title);
    updateReportReadiness();
    return;
  }
  const message = job.message ? String(job.message) : 'Экспорт выполняется';
  showDownloadToast(message, countValue(job.progress) + '%');
  setStatus('run', message);
  setTimeout(() => pollExportJob(id, label), EXPORT_POLL_MS);
}

function downloadDocx(kind) {
  if (kind === 'full-docx') startExport('full-docx', 'Полный DOCX', false);
  else startExport('standard-docx', 'Стандартный DOCX', false);
}

// While the table's tab is the comparison, the comparison workbook is saved directly.
// The audit workbook job, from every menu and button that names it.
function downloadXlsx() { startExport('xlsx', 'XLSX', false); }

// The table's own XLSX button: on the compare tab it writes the comparison workbook.
function downloadTableXlsx() {
  if (tblTab === 'compare') saveExport('Compare XLSX', '/api/save/comparexlsx');
  else downloadXlsx();
}

function downloadCsv() { saveExport('CSV', '/api/save/csv'); }

function downloadTabCsv(tab) {
  const key = String(tab || tblTab || 'internal');
  if (key === 'compare') saveExport('Compare CSV', '/api/save/tabcsv?tab=compare');
  else saveExport('CSV ' + key, '/api/save/tabcsv?tab=' + encodeURIComponent(key));
}

function downloadSitemap() { saveExport('Sitemap XML', '/api/save/sitemap'); }

function downloadImageSitemap() { saveExport('Image Sitemap XML', '/api/save/image-sitemap'); }

async function saveCrawlProject() {
  if (viewedCrawlID) {
    showDownloadToast('Сохранённый аудит', 'Эта копия уже хранится в истории.');
    return;
  }
  if (!D.rows.length && !D.links.length) { showReports(); return; }
  showDownloadToast('Сохраняю краул', 'Готовлю .kscrawl.json...');
  let answer;
  try {
    answer = await postJSONObject('/api/save/crawl');
  } catch (e) {
    showDownloadToast('Ошибка сохранения', failureText(e, 'Не удалось сохранить краул'));
    setStatus('warn', 'Ошибка сохранения краула');
    return;
  }
  showDownloadToast('Краул сохранён', savedFileLine(answer, '.kscrawl.json'));
  setStatus('ok', 'Краул сохранён');
  loadHistory(false);
}

// The newest crawl file becomes the current crawl. The report is shown before the notice and
// the status line, which would otherwise give way at once to the report's readiness status.
async function openLatestCrawlProject() {
  showDownloadToast('Открываю краул', 'Ищу последний .kscrawl.json...');
  let answer;
  try {
    answer = await postJSONObject('/api/open/crawl');
    showCrawlOf('');
    await refreshFullReport(false);
  } catch (e) {
    showDownloadToast('Не удалось открыть', failureText(e, 'Файл краула не найден'));
    setStatus('warn', 'Не удалось открыть краул');
    return;
  }
  showReport('navCurrent');
  showDownloadToast('Краул открыт', savedFileLine(answer, '.kscrawl.json'));
  setStatus('ok', 'Краул открыт');
}

async function compareLatestUI() {
  setStatus('run', tr('Сравниваю последние краулы...', 'Comparing latest crawls...'));
  let answer;
  try {
    answer = await postJSONObject('/api/compare/latest');
  } catch (e) {
    setStatus('warn', tr('Не удалось сравнить краулы', 'Compare failed'));
    showInfoModal(tr('Сравнение краулов', 'Compare Crawls'),
      tr('Нужно минимум два сохранённых .kscrawl.json в папке audits.', 'Need at least two saved .kscrawl.json files in audits folder.'));
    return;
  }
  const compare = answer.compare && typeof answer.compare === 'object' ? answer.compare : { rows: answer.rows };
  if (!Array.isArray(compare.rows)) compare.rows = [];
  D.compare = compare;
  D.tableTotals = D.tableTotals || {};
  D.tableTotals.compare = compare.rows.length;
  resetPagedTab('compare');
  setTabAndFilter('compare', 'all');
  setStatus('ok', tr('Сравнение готово', 'Compare ready'));
}

function recrawlNote(mode, text) {
  setStatus(mode, text);
  setCopyHint(text);
}

// Fetches the current crawl's unanswered pages again. A stored crawl is a read-only copy and
// the back end re-checks only the current crawl, so nothing is sent while one is shown.
async function recrawlZero() {
  if (!hasLoadedAudit()) { showReports(); return; }
  if (viewedCrawlID) {
    showDownloadToast('Сохранённый аудит', 'Recrawl 0 проверяет только текущий аудит.');
    recrawlNote('warn', 'Recrawl 0 проверяет только текущий аудит.');
    return;
  }
  const count = D.rows.filter((r) => r && r.status === 0).length;
  if (!count) { recrawlNote('ok', 'URL со статусом 0 нет'); return; }
  setStatus('run', 'Recrawl 0: перепроверяю ' + count + ' URL');
  setCopyHint('Recrawl 0 выполняется...');
  let answer;
  try {
    answer = await postJSONObject('/api/recrawl-zero');
    if (answer.ok !== true) throw new Error(answer.error ? String(answer.error) : 'recrawl failed');
    await refreshFullReport(false);
  } catch (e) {
    setStatus('warn', 'Recrawl 0: ошибка');
    setCopyHint(failureText(e, 'Ошибка recrawl'));
    return;
  }
  resetPagedTables();
  if (isShown('screen-table')) renderTbl();
  recrawlNote('ok', 'Recrawl 0: обновлено ' + countValue(answer.updated) + ' из ' + countValue(answer.checked));
}
