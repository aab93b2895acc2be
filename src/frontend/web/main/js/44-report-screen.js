// The report screen's frame: header, readiness card and the follow-up of a live PageSpeed run.
// The hero and the sections are drawn by `drawReport` where the full report view provides it.
function showReport(navId) {
  setNav(navId || 'navCurrent');
  const base = String((D.si && D.si.base_url) || '');
  setStatusSite(base);
  const totals = D.tableTotals || {};
  setStatusCounts(typeof totals.internal === 'number' ? totals.internal : D.rows.length,
    typeof totals.errors === 'number' ? totals.errors : D.errors.length);
  setText('reportDomain', base.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '') || '—');
  if (typeof loadHistory === 'function') loadHistory(false);
  showAppScreen('screen-report', navId || 'navCurrent');
  if (typeof drawReport === 'function') drawReport();
  const st = updateReportReadiness();
  setStatus(st.mode, st.title);
  startPageSpeedPolling();
}
