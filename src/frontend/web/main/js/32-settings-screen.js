// The settings screen: limits, user agent, keys, patterns, the checks note and the crawl
// configuration tree.
const CHECKS_SECTION_TITLE = 'Управление проверками';
const CHECKS_SECTION_NOTE = 'Внешние ссылки включаются на стартовом экране. PageSpeed запускается только при введённом ключе. WHOIS / DNS собираются автоматически, когда данные доступны.';

// The pattern fields already filled since the page loaded: later openings keep what was typed.
const settingsFieldsFilled = new Set();

function fillSettingsFieldOnce(id, value) {
  if (settingsFieldsFilled.has(id)) return;
  settingsFieldsFilled.add(id);
  $(id).value = value;
}

// A stored pattern: the configuration's own, else its key of its own, else nothing.
function storedPattern(cfgValue, storeKey) {
  if (typeof cfgValue === 'string' && cfgValue) return cfgValue;
  return readStore(storeKey) || '';
}

function showSettings() {
  setStatus('ok', tr('Настройки', 'Settings'));
  closeMenus();
  setText('checksSectionTitle', CHECKS_SECTION_TITLE);
  setText('checksSectionNote', CHECKS_SECTION_NOTE);
  $('settingsMaxPages').value = $('maxPages').value;
  $('settingsWorkers').value = $('workers').value;
  const cfg = getCrawlConfig();
  $('settingsUserAgent').value = typeof cfg.userAgent === 'string' && cfg.userAgent ? cfg.userAgent : crawlConfigDefaults.userAgent;
  $('contentWatchKey').value = crawlSessionSecrets.contentWatchKey;
  $('pageSpeedKey').value = crawlSessionSecrets.pageSpeedKey;
  fillSettingsFieldOnce('customSearchPattern', storedPattern(cfg.customSearch, CUSTOM_SEARCH_KEY));
  fillSettingsFieldOnce('customExtractPattern', storedPattern(cfg.customExtract, CUSTOM_EXTRACT_KEY));
  refreshFontLevelButtons();
  renderLanguageControls();
  renderCrawlConfig(crawlConfigActive);
  renderSeoChecks();
  showAppScreen('screen-settings', 'navSettings');
}

// A change of the settings' page limit, threads or user agent: the limits go to the start
// screen, the user agent into the crawl configuration.
function syncCrawlerSettings() {
  $('maxPages').value = $('settingsMaxPages').value;
  $('workers').value = $('settingsWorkers').value;
  setCfgVal('userAgent', $('settingsUserAgent').value);
  refreshLimitMirrors();
}

// The limits section of the configuration tree shows the settings' three number fields.
function refreshLimitMirrors() {
  [['cfgMaxPages', 'settingsMaxPages'], ['cfgWorkers', 'settingsWorkers'], ['cfgTimeout', 'settingsTimeout']].forEach(([id, src]) => {
    const el = $(id);
    if (el && document.activeElement !== el) el.value = $(src).value;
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
