// Delegated listeners: no element of the page carries an inline handler.
function bindPageListeners() {
  $('menuBar').addEventListener('click', (e) => {
    const title = e.target.closest('.menu-title');
    if (title) { toggleMenu(title.dataset.menu); return; }
    const item = e.target.closest('.menu-item[data-action]');
    if (item && !item.disabled) menuAction(item.dataset.action);
  });
  $('sideBar').addEventListener('click', (e) => {
    const lang = e.target.closest('.lang-btn[data-lang]');
    if (lang) { setUiLang(lang.dataset.lang); return; }
    const btn = e.target.closest('.side-btn[data-nav]');
    if (btn && !btn.disabled && NAV_ACTIONS[btn.dataset.nav]) NAV_ACTIONS[btn.dataset.nav]();
  });
  $('app-shell').addEventListener('click', (e) => {
    const lang = e.target.closest('.lang-btn[data-lang]');
    if (lang) { setUiLang(lang.dataset.lang); return; }
    const mode = e.target.closest('.mode-btn[data-mode]');
    if (mode) { setCrawlMode(mode.dataset.mode); return; }
    const font = e.target.closest('[data-font-level]');
    if (font) { setFontLevel(font.dataset.fontLevel); return; }
    const pref = e.target.closest('[data-pref]');
    if (pref) { toggleUiPref(pref.dataset.pref); return; }
    const exportMode = e.target.closest('[data-export-mode]');
    if (exportMode) { setExportMode(exportMode.dataset.exportMode); return; }
    if (e.target.closest('#resetColorsBtn')) { resetThemeColors(); return; }
    if (e.target.closest('#resetPrefsBtn')) { resetUiPrefs(); return; }
    if (e.target.closest('#startBtn')) { startAudit(); return; }
    if (e.target.closest('#stopBtn')) { stopAudit(); return; }
    if (e.target.closest('#retryReportBtn')) { retryOpenFinishedAudit(); return; }
    if (e.target.closest('#reportDocxBtn')) { toggleDocxMenu('reportDocxMenu'); return; }
    if (e.target.closest('#psTestBtn')) { callIfBuilt('testPageSpeedKey'); return; }
    const action = e.target.closest('[data-action]');
    if (action && !action.disabled) menuAction(action.dataset.action);
  });
  $('screen-interface').addEventListener('change', (e) => {
    const picker = e.target.closest('input[data-color]');
    if (picker) setThemeColor(picker.dataset.color, picker.value);
  });
  $('auditFloat').addEventListener('click', () => showCurrentAudit());
  $('infoModalOk').addEventListener('click', runInfoModalAction);
  $('infoModalCancel').addEventListener('click', closeInfoModal);
  $('infoModal').addEventListener('click', (e) => { if (e.target === $('infoModal')) closeInfoModal(); });
  $('toastOpenFolder').addEventListener('click', openFolder);
  $('toastClose').addEventListener('click', hideDownloadToast);
  $('eulaCheck').addEventListener('change', () => { $('eulaAccept').disabled = !$('eulaCheck').checked; });
  $('eulaAccept').addEventListener('click', acceptEula);
  $('eulaLater').addEventListener('click', closeEula);
  $('eulaX').addEventListener('click', closeEula);

  const url = $('urlInp');
  url.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); startAudit(); }
    if (e.key === 'Escape') closeUrlSuggest();
  });
  url.addEventListener('focus', () => renderUrlSuggest(url.value));
  url.addEventListener('input', () => renderUrlSuggest(url.value));
  const list = $('urlListInp');
  list.addEventListener('input', syncListModeInput);
  list.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); startAudit(); }
  });
  ['settingsMaxPages', 'settingsWorkers'].forEach((id) => $(id).addEventListener('input', syncCrawlerSettings));
  $('settingsUserAgent').addEventListener('change', syncCrawlerSettings);
  $('settingsTimeout').addEventListener('input', refreshLimitMirrors);
  $('customSearchPattern').addEventListener('change', (e) => setCfgVal('customSearch', e.target.value.trim()));
  $('customExtractPattern').addEventListener('change', (e) => setCfgVal('customExtract', e.target.value.trim()));
  $('pageSpeedKey').addEventListener('change', (e) => { crawlSessionSecrets.pageSpeedKey = e.target.value.trim(); });
  $('contentWatchKey').addEventListener('change', (e) => { crawlSessionSecrets.contentWatchKey = e.target.value.trim(); });
  bindCrawlConfigMount();
  bindReportListeners();
  bindLogSelection();
  bindTemplateEditor();

  const strip = $('seoTabStrip');
  if (strip) {
    strip.addEventListener('wheel', (e) => {
      if (Math.abs(e.deltaY) > Math.abs(e.deltaX)) { e.preventDefault(); strip.scrollLeft += e.deltaY; }
    }, { passive: false });
  }
  document.addEventListener('click', (e) => {
    if (!e.target.closest('.menu-group')) closeMenus();
    if (!e.target.closest('.split-group')) closeSplitMenus();
    if (!e.target.closest('#urlBox')) closeUrlSuggest();
  });
  document.addEventListener('keydown', onKeyDown);
}
