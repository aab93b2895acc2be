'use strict';
// The stand-alone report page: the loaded audit's site and counts from the light report.
(function () {
  function esc(s) {
    if (s === null || s === undefined) return '';
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  const summary = document.getElementById('rpSummary');
  fetch('/api/fullreport?light=1').then((r) => {
    if (!r.ok) throw new Error('HTTP ' + r.status);
    return r.json();
  }).then((a) => {
    const si = (a && a.siteInfo) || {};
    const base = String(si.base_url || '');
    document.getElementById('rpDomain').textContent = base.replace(/^https?:\/\//i, '') || '—';
    const rows = Array.isArray(a.internal) ? a.internal.length : 0;
    const errors = Array.isArray(a.errors) ? a.errors.length : 0;
    summary.innerHTML = '<dl><dt>Сайт</dt><dd>' + esc(base || '—') + '</dd><dt>Title</dt><dd>' + esc(si.title || '—') +
      '</dd><dt>Страниц</dt><dd>' + rows + '</dd><dt>Ошибок</dt><dd>' + errors + '</dd></dl>';
  }).catch((e) => {
    summary.textContent = 'Данные отчёта не загрузились: ' + String(e && e.message ? e.message : e);
  });
})();
