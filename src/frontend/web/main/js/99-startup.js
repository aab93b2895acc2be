// Start-up, once, at the end of the document.
setFontLevel(getFontLevel());
applyThemeColors();
applyUiPrefs();
hydrateIcons(document);
renderLanguageControls();
applyLanguage();
updateStartModeUI();
refreshAuditButtons();
if (typeof loadHistory === 'function') loadHistory(false);
trackEvent('app_start', 0);
if (!hasAcceptedEula()) showEula(false);
bindPageListeners();
