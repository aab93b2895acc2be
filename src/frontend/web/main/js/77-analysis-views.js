// The Visualisations, Crawl Analysis, Sitemaps and Issues views, each in the information dialog
// and computed from the loaded audit alone. Without loaded rows they open the reports screen.
function monoLinesHTML(lines) {
  const list = Array.isArray(lines) && lines.length ? lines : ['—'];
  return '<pre class="viz-mono">' + list.map((l) => esc(l)).join('\n') + '</pre>';
}

function showVisualisation(name) {
  closeMenus();
  if (!hasLoadedAudit()) { showReports(); return; }
  const viewName = String(name || '');
  if (/cloud/i.test(viewName)) {
    const kind = /anchor/i.test(viewName) ? 'anchor' : 'body';
    const links = D.rows.reduce((sum, r) => sum + (Number(r && r.links_count) || 0), 0);
    showInfoModalHTML(viewName,
      '<div class="viz-figures"><span>' + esc(tr('Страниц', 'Pages')) + ': ' + esc(loadedAuditCounts().pages) + '</span><span>' +
      esc(tr('Ссылок найдено', 'Links found')) + ': ' + esc(links) + '</span>' +
      (loadedRowsAreSample() ? '<span class="viz-sample">' + esc(tr('Облако по ', 'Cloud of the ') + sampleNote(D.rows.length)) + '</span>' : '') +
      '</div>' + monoLinesHTML(wordCloudText(kind)));
    return;
  }
  const graph = buildSiteGraphData(viewName);
  showInfoModalHTML(viewName, '<div class="viz-meta" id="siteVizMeta">' + siteVizMeta(graph) + '</div>' +
    '<div class="viz-stage" id="siteVizStage"></div>');
  $('infoModalBox').classList.add('wide');
  const stage = $('siteVizStage');
  if (/3d/i.test(viewName)) {
    // The stage must stand in the page, with its size, before the renderer measures it.
    setTimeout(() => { if (stage.isConnected && $('siteVizStage') === stage && !$('infoModal').hidden) renderSiteGraph3D(stage, graph); }, 0);
  } else {
    renderSiteGraph2D(stage, graph, /force-directed/i.test(viewName));
  }
}

function showAnalysisSummary() {
  closeMenus();
  if (!hasLoadedAudit()) { showReports(); return; }
  showInfoModalHTML(tr('Анализ краула', 'Crawl Analysis'), monoLinesHTML(crawlSummaryLines()));
}

function showGeneratedSitemap(kind) {
  closeMenus();
  if (!hasLoadedAudit()) { showReports(); return; }
  if (kind !== undefined && kind !== 'xml') return;
  const urls = sitemapPreviewURLs();
  showInfoModalHTML('XML Sitemap', '<div class="viz-muted">' + esc((D.si && D.si.base_url) || '') + ' · ' +
    esc(urls.length) + ' URL</div>' + monoLinesHTML(urls.slice(0, 500)));
}

function showSitemapStatus() {
  closeMenus();
  openTableTab('sitemaps');
  const found = !!(D.si && D.si.sitemap_exists);
  showInfoModal(tr('Проверка sitemap', 'Sitemap validation'), found
    ? tr('Sitemap найден.', 'Sitemap is available.')
    : tr('Sitemap в аудите не найден.', 'Sitemap was not detected in the audit.'));
}

const ISSUE_PRIORITY_CLASS = { High: 'cler', Medium: 'clwa', Low: 'clmu' };

function showIssuesLibrary() {
  closeMenus();
  if (Array.isArray(D.issues) && D.issues.length) { openTableTab('issues'); return; }
  if (!hasLoadedAudit()) { showReports(); return; }
  const rules = rankedClientIssues();
  const title = tr('Проблемы', 'Issues');
  if (!rules.length) {
    showInfoModal(title, tr('Крупных проблем в текущем крауле не найдено.', 'No major issues found in current crawl.'));
    return;
  }
  const body = rules.map((r, i) => '<tr data-rule="' + i + '"><td><span class="' + ISSUE_PRIORITY_CLASS[r.priority] + '">' +
    esc(r.priority) + '</span></td><td>' + esc(r.issue) + '</td><td>' + esc(r.count) + '</td><td>' + esc(r.action) + '</td></tr>').join('');
  showInfoModalHTML(title, '<table class="viz-issues"><thead><tr><th>Priority</th><th>Issue</th><th>URLs</th><th>Action</th></tr></thead><tbody>' +
    body + '</tbody></table>');
  $('infoModalBody').querySelector('.viz-issues').addEventListener('click', (e) => {
    const rowEl = e.target.closest('tr[data-rule]');
    if (!rowEl) return;
    const rule = rules[Number(rowEl.dataset.rule)];
    closeInfoModal();
    setTabAndFilter(rule.tab, rule.filter);
  });
}
