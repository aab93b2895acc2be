// The start screen: the mode switch, the start URL or URL list, and the list counts.
function setCfgVal(key, value) {
  if (key === 'customHeaders' || key === 'pageSpeedKey') {
    crawlSessionSecrets[key] = value === undefined || value === null ? '' : String(value);
    if (key === 'pageSpeedKey' && $('pageSpeedKey')) $('pageSpeedKey').value = crawlSessionSecrets.pageSpeedKey;
    return;
  }
  const cfg = getCrawlConfig();
  cfg[key] = value;
  saveCrawlConfig(cfg);
  if (key === 'userAgent' && $('settingsUserAgent')) $('settingsUserAgent').value = String(value || '');
  if (key === 'discoverSitemaps' && $('chkSitemap')) $('chkSitemap').checked = value !== false;
  if (key === 'customSearch') {
    writeStore(CUSTOM_SEARCH_KEY, String(value || ''));
    if ($('customSearchPattern')) $('customSearchPattern').value = String(value || '');
  }
  if (key === 'customExtract') {
    writeStore(CUSTOM_EXTRACT_KEY, String(value || ''));
    if ($('customExtractPattern')) $('customExtractPattern').value = String(value || '');
  }
}

function updateListModeCount(text) {
  const list = readListModeURLs(text === undefined ? getCrawlConfig().urlList : text);
  setText('listUrlCount', listCountText(list.urls.length, list.dropped));
  setText('cfgListUrlCount', listCountText(list.urls.length, list.dropped));
}

function saveListModeURLs(text, fromId) {
  setCfgVal('urlList', String(text || ''));
  ['urlListInp', 'cfgUrlList'].forEach((id) => {
    const el = $(id);
    if (el && id !== fromId && document.activeElement !== el) el.value = String(text || '');
  });
  updateListModeCount(text);
}

function syncListModeInput() { saveListModeURLs($('urlListInp').value, 'urlListInp'); }

function updateStartModeUI() {
  const cfg = getCrawlConfig();
  const list = cfg.listMode === true;
  setText('startModeTitle', list ? tr('Список URL', 'URL List') : tr('Обход сайта', 'Crawl Website'));
  setText('startModeSub', list
    ? tr('Проверяются только URL из списка ниже. Остальные страницы сайта не обходятся.', 'Audit only the URLs entered below. The rest of the site is not crawled.')
    : tr('ZerurIVU сам найдёт страницы сайта по внутренним ссылкам.', 'ZerurIVU discovers pages automatically by following internal links.'));
  setText('startUrlLabel', list ? tr('URL для проверки', 'URLs to audit') : tr('Адрес сайта для полного обхода', 'Website URL for a full crawl'));
  setText('startModeSpider', tr('Обход сайта', 'Crawl Website'));
  setText('startModeList', tr('Список URL', 'URL List'));
  [['startModeSpider', !list], ['startModeList', list]].forEach(([id, on]) => {
    $(id).classList.toggle('active', on);
    $(id).setAttribute('aria-pressed', on ? 'true' : 'false');
  });
  $('urlBox').hidden = list;
  $('listBox').hidden = !list;
  const area = $('urlListInp');
  if (document.activeElement !== area) area.value = String(cfg.urlList || '');
  updateListModeCount(area.value);
}

function setCrawlMode(mode) {
  closeMenus();
  if (auditRunning) {
    setStatus('run', tr('Сначала заверши или останови текущий аудит', 'Finish or stop the current crawl first'));
    showCurrentAudit();
    return;
  }
  const list = mode === 'list';
  setCfgVal('listMode', list);
  crawlConfigActive = list ? 'spider-list' : 'spider-crawl';
  newAudit();
  updateStartModeUI();
  setStatus('ok', list ? tr('Включена проверка списка URL', 'URL List mode enabled') : tr('Включён полный обход сайта', 'Website crawl enabled'));
  setTimeout(() => { const el = $(list ? 'urlListInp' : 'urlInp'); if (el) el.focus(); }, 0);
}
