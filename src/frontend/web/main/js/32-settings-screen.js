// The settings screen: limits, keys, patterns and the crawl configuration tree.
let settingsPatternsFilled = false;

function showSettings() {
  $('settingsMaxPages').value = $('maxPages').value;
  $('settingsWorkers').value = $('workers').value;
  $('contentWatchKey').value = crawlSessionSecrets.contentWatchKey;
  $('pageSpeedKey').value = crawlSessionSecrets.pageSpeedKey;
  const cfg = getCrawlConfig();
  if (!settingsPatternsFilled) {
    settingsPatternsFilled = true;
    $('customSearchPattern').value = cfg.customSearch || '';
    $('customExtractPattern').value = cfg.customExtract || '';
  }
  if (!$('settingsUserAgent').value) $('settingsUserAgent').value = cfg.userAgent || '';
  renderLanguageControls();
  refreshFontLevelButtons();
  showAppScreen('screen-settings', 'navSettings');
  renderCrawlConfig(crawlConfigActive);
}

// The settings fields and the start screen keep the same page limit and threads.
function syncCrawlerSettings(sourceId) {
  const pairs = { settingsMaxPages: 'maxPages', settingsWorkers: 'workers', maxPages: 'settingsMaxPages', workers: 'settingsWorkers' };
  const target = pairs[sourceId];
  if (target && $(target) && $(sourceId)) $(target).value = $(sourceId).value;
  ['cfgMaxPages', 'cfgWorkers', 'cfgTimeout'].forEach((id) => {
    const el = $(id);
    const src = { cfgMaxPages: 'settingsMaxPages', cfgWorkers: 'settingsWorkers', cfgTimeout: 'settingsTimeout' }[id];
    if (el && document.activeElement !== el && $(src)) el.value = $(src).value;
  });
}

function showConfigSection(action) {
  const map = {
    'config-spider': 'spider-crawl', 'config-robots': 'robots', 'config-include': 'include',
    'config-exclude': 'exclude', 'config-speed': 'spider-limits', 'config-agent': 'user-agent',
    'config-headers': 'http-header', 'config-custom-search': 'custom', 'config-custom-extract': 'custom',
    'config-api': 'api-pagespeed',
  };
  crawlConfigActive = CONFIG_SECTION_IDS.includes(map[action]) ? map[action] : 'spider-crawl';
  showSettings();
  setTimeout(() => {
    renderCrawlConfig(crawlConfigActive);
    const mount = $('crawlConfigMount');
    if (mount && mount.scrollIntoView) mount.scrollIntoView({ behavior: 'smooth', block: 'start' });
    setStatus('ok', tr('Раздел настроек открыт', 'Settings section opened'));
  }, 80);
}
