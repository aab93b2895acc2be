// The actions of the menu entries and of the header buttons, by their data-action names.
const MENU_ACTIONS = {
  newAudit: () => newAudit(),
  openFolder: () => openFolder(),
  openLatest: () => callIfBuilt('openLatestCrawlProject'),
  saveCrawl: () => callIfBuilt('saveCrawlProject'),
  copyTable: () => callIfBuilt('copySelectedOrRows'),
  copySelected: () => callIfBuilt('copySelectedOrRows'),
  exit: () => window.close(),
  viewCurrent: () => showCurrentAudit(),
  viewReport: () => (hasLoadedAudit() ? callIfBuilt('switchView', 'report') : showReports()),
  viewTable: () => callIfBuilt('openTableTab', 'internal'),
  viewHistory: () => showHistory(),
  viewInterface: () => showInterface(),
  viewLanguage: () => { showSettings(); setTimeout(flashLanguageCard, 80); },
  compareLatest: () => callIfBuilt('compareLatestUI'),
  'mode-spider': () => setCrawlMode('spider'),
  'mode-list': () => setCrawlMode('list'),
  'export-docx-standard': () => callIfBuilt('downloadDocx', 'standard-docx'),
  'export-docx-full': () => callIfBuilt('downloadDocx', 'full-docx'),
  'export-xlsx': () => callIfBuilt('downloadXlsx'),
  'table-xlsx': () => callIfBuilt('downloadTableXlsx'),
  'export-csv': () => callIfBuilt('downloadCsv'),
  templateEditor: () => callIfBuilt('showTemplateEditor'),
  showReports: () => showReports(),
  issuesLibrary: () => callIfBuilt('showIssuesLibrary'),
  'sitemap-xml': () => callIfBuilt('downloadSitemap'),
  'sitemap-image': () => callIfBuilt('downloadImageSitemap'),
  'sitemap-status': () => callIfBuilt('showSitemapStatus'),
  'sitemap-preview': () => callIfBuilt('showGeneratedSitemap', 'xml'),
  crawlSummary: () => callIfBuilt('showAnalysisSummary'),
  help: () => showHelp(),
  shortcuts: () => callIfBuilt('showShortcuts'),
  eula: () => showEula(true),
  support: () => callIfBuilt('showSupport'),
  bugReport: () => callIfBuilt('showBugReport'),
  diagnostics: () => callIfBuilt('showDiagnostics'),
  about: () => callIfBuilt('showAbout'),
  checkUpdates: () => callIfBuilt('checkUpdates'),
};

function menuAction(action) {
  closeMenus();
  closeSplitMenus();
  const name = String(action || '');
  if (name.startsWith('config-')) { showConfigSection(name); return; }
  if (name.startsWith('csv-')) { callIfBuilt('downloadTabCsv', name.slice(4)); return; }
  if (name.startsWith('tab:')) {
    const [, tab, filter] = name.split(':');
    callIfBuilt('setTabAndFilter', tab, filter);
    return;
  }
  if (name.startsWith('vis:')) { callIfBuilt('showVisualisation', name.slice(4)); return; }
  const fn = MENU_ACTIONS[name];
  if (fn) fn();
}

const NAV_ACTIONS = {
  showCurrentAudit: () => showCurrentAudit(),
  newAudit: () => newAudit(),
  showHistory: () => showHistory(),
  showReports: () => showReports(),
  showTovak: () => callIfBuilt('showTovak'),
  showSettings: () => showSettings(),
  showInterface: () => showInterface(),
};
