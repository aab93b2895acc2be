// The crawl configuration tree of the settings screen: groups, sections and each section's controls.
let crawlConfigActive = 'spider-crawl';

const CONFIG_TREE = [
  { ru: 'Режим и ресурсы', en: 'Mode and resources', items: [['spider-crawl', 'Обход сайта', 'Website crawl'], ['spider-list', 'Список URL', 'URL List']] },
  { ru: 'Краулер', en: 'Crawler', items: [['spider-limits', 'Лимиты и скорость', 'Limits and speed'], ['spider-rendering', 'JavaScript Rendering', 'JavaScript Rendering'], ['spider-advanced', 'Расширенные URL-правила', 'Advanced URL rules']] },
  { ru: 'URL и запросы', en: 'URLs and requests', items: [['robots', 'robots.txt', 'robots.txt'], ['include', 'Include', 'Include'], ['exclude', 'Exclude', 'Exclude'], ['user-agent', 'User-Agent', 'User-Agent'], ['http-header', 'HTTP Header', 'HTTP Header'], ['custom', 'Custom Search / Extraction', 'Custom Search / Extraction']] },
  { ru: 'PageSpeed', en: 'PageSpeed', items: [['api-pagespeed', 'PageSpeed API', 'PageSpeed API']] },
];
const CONFIG_SECTION_IDS = CONFIG_TREE.flatMap((g) => g.items.map((i) => i[0]));

function cfgCheck(key, ru, en, cfg) {
  return '<label class="cfg-check"><input type="checkbox" data-cfg="' + key + '"' + (cfg[key] ? ' checked' : '') +
    '> <span>' + esc(tr(ru, en)) + '</span></label>';
}

// Number fields are text fields: the engine's number inputs drop text they cannot read (12abc,
// 87,5), and the crawl start reads the typed text itself. A value that reads as 0 shows empty.
const NUMBER_FIELD_ATTRS = 'type="text" inputmode="numeric" autocomplete="off" spellcheck="false"';

function cfgNumber(key, ru, en, cfg) {
  const raw = cfg[key] === null || cfg[key] === undefined ? '' : String(cfg[key]);
  const shown = leadingInt(raw) === 0 ? '' : raw;
  return '<label class="field"><span>' + esc(tr(ru, en)) + '</span><input ' + NUMBER_FIELD_ATTRS + ' placeholder="0" data-cfg="' + key +
    '" value="' + esc(shown) + '"></label>';
}

function cfgText(key, ru, en, cfg, placeholder, type) {
  return '<label class="field"><span>' + esc(tr(ru, en)) + '</span><input type="' + (type || 'text') + '" spellcheck="false" autocomplete="off" data-cfg="' +
    key + '" placeholder="' + esc(placeholder || '') + '" value="' + esc(cfg[key] || '') + '"></label>';
}

function configPanelHTML(id, cfg) {
  const mirror = (mid, ru, en, src) => '<label class="field"><span>' + esc(tr(ru, en)) + '</span><input ' + NUMBER_FIELD_ATTRS + ' id="' + mid +
    '" data-mirror="' + src + '" value="' + esc($(src) ? $(src).value : '') + '"></label>';
  switch (id) {
    case 'spider-list':
      return [tr('URL для проверки', 'URLs to audit'),
        '<div class="note"><b>' + esc(cfg.listMode ? tr('Включена проверка списка URL.', 'URL List mode is active.') : tr('Сейчас включён полный обход сайта.', 'Website crawl is currently active.')) +
        '</b> ' + esc(tr('В аудит попадут только корректные HTTP/HTTPS URL из этого списка.', 'Only valid HTTP/HTTPS URLs from this list will be audited.')) + '</div>' +
        '<label class="field"><span>' + esc(tr('По одному URL на строку', 'One URL per line')) + '</span><textarea id="cfgUrlList" rows="10" spellcheck="false">' + esc(cfg.urlList || '') + '</textarea></label>' +
        '<div><button type="button" class="btn" id="cfgOpenList">' + esc(tr('Открыть список URL', 'Open URL List')) + '</button> <span id="cfgListUrlCount" class="foot">' +
        esc(listCountText(readListModeURLs(cfg.urlList).urls.length, readListModeURLs(cfg.urlList).dropped)) + '</span></div>'];
    case 'spider-limits':
      return [tr('Лимиты и скорость', 'Limits and speed'),
        mirror('cfgMaxPages', 'Макс. страниц (0 = без лимита)', 'Max pages (0 = unlimited)', 'settingsMaxPages') +
        mirror('cfgWorkers', 'Потоков', 'Threads', 'settingsWorkers') +
        '<label class="field"><span>' + esc(tr('Таймаут, сек', 'Time-out, s')) + '</span><input ' + NUMBER_FIELD_ATTRS + ' id="cfgTimeout" data-mirror="settingsTimeout" value="' +
        esc($('settingsTimeout') ? $('settingsTimeout').value : '15') + '"></label>' +
        cfgNumber('maxDepth', 'Макс. глубина (0 = без лимита)', 'Max depth (0 = unlimited)', cfg) +
        cfgNumber('crawlDelayMs', 'Задержка краула, мс', 'Crawl delay, ms', cfg)];
    case 'spider-rendering':
      return ['JavaScript Rendering', cfgCheck('rendering', 'Рендерить страницы в headless-браузере', 'Render pages in a headless browser', cfg) +
        '<div class="foot">' + esc(tr('Используй для SPA-сайтов, где ссылки и контент появляются после выполнения JavaScript.', 'Use for SPA sites whose links and content appear after JavaScript runs.')) + '</div>'];
    case 'spider-advanced':
      return [tr('Расширенные URL-правила', 'Advanced URL rules'),
        cfgCheck('crawlOutsideStartFolder', 'Краулить вне стартовой папки', 'Crawl outside start folder', cfg) +
        cfgCheck('crawlAllSubdomains', 'Краулить все субдомены', 'Crawl all subdomains', cfg) +
        cfgCheck('ignoreUrlParams', 'Игнорировать URL-параметры', 'Ignore URL parameters', cfg) +
        cfgCheck('ignoreFragments', 'Игнорировать #фрагменты', 'Ignore URL fragments', cfg) +
        cfgText('removeUrlParams', 'Удалять параметры URL', 'Remove URL parameters', cfg, 'utm_source, fbclid, gclid')];
    case 'robots':
      return ['robots.txt', cfgCheck('respectRobots', 'Анализировать Disallow, не останавливая аудит', 'Analyse Disallow rules (the audit still crawls)', cfg) +
        cfgCheck('discoverSitemaps', 'Искать XML sitemap через robots.txt', 'Discover XML sitemaps from robots.txt', cfg)];
    case 'include':
      return ['Include', cfgText('includePattern', 'Краулить только URL по правилу', 'Only crawl URLs matching', cfg, tr('Regex или текст, например /shop/', 'Regex or text, for example /shop/'))];
    case 'exclude':
      return ['Exclude', cfgText('excludePattern', 'Не краулить URL по правилу', 'Skip URLs matching', cfg, tr('Regex или текст, например /cart|/checkout', 'Regex or text, for example /cart|/checkout'))];
    case 'user-agent': {
      const presets = [['default', 'Default ZerurIVU'], ['googlebot', 'Googlebot'], ['bingbot', 'Bingbot'], ['custom', 'Custom']];
      return ['User-Agent', '<label class="field"><span>Preset</span><select data-cfg="userAgentPreset">' +
        presets.map(([v, l]) => '<option value="' + v + '"' + (cfg.userAgentPreset === v ? ' selected' : '') + '>' + esc(l) + '</option>').join('') +
        '</select></label>' + cfgText('userAgent', 'User-Agent', 'User-Agent', cfg, 'Mozilla/5.0 ...')];
    }
    case 'http-header':
      return ['HTTP Header', '<label class="field"><span>' + esc(tr('Пользовательские HTTP-заголовки', 'Custom request headers')) +
        '</span><textarea rows="6" spellcheck="false" data-cfg="customHeaders" placeholder="Accept-Language: ru-RU,ru;q=0.9&#10;Cookie: session=...&#10;Authorization: Bearer ...">' +
        esc(cfg.customHeaders || '') + '</textarea></label>'];
    case 'custom':
      return ['Custom Search / Extraction', cfgText('customSearch', 'Custom Search', 'Custom Search', cfg, 'dataLayer|gtag|mailto:') +
        cfgText('customExtract', 'Custom Extraction', 'Custom Extraction', cfg, 'href="([^"]+\\.pdf)"')];
    case 'api-pagespeed':
      return ['PageSpeed API', cfgText('pageSpeedKey', 'PageSpeed API key', 'PageSpeed API key', cfg, 'AIza...', 'password')];
    default:
      return [tr('Ресурсы', 'Resources'),
        cfgCheck('crawlImages', 'Краулить изображения', 'Crawl images', cfg) + cfgCheck('storeImages', 'Сохранять изображения', 'Store images', cfg) +
        cfgCheck('crawlCss', 'Краулить CSS', 'Crawl CSS', cfg) + cfgCheck('storeCss', 'Сохранять CSS', 'Store CSS', cfg) +
        cfgCheck('crawlJs', 'Краулить JavaScript', 'Crawl JavaScript', cfg) + cfgCheck('storeJs', 'Сохранять JavaScript', 'Store JavaScript', cfg) +
        cfgCheck('crawlPdf', 'Краулить PDF', 'Crawl PDF', cfg) + cfgCheck('storeHtml', 'Сохранять исходный HTML', 'Store raw HTML', cfg)];
  }
}

function renderCrawlConfig(sectionId) {
  if (sectionId !== undefined) crawlConfigActive = CONFIG_SECTION_IDS.includes(sectionId) ? sectionId : 'spider-crawl';
  if (!CONFIG_SECTION_IDS.includes(crawlConfigActive)) crawlConfigActive = 'spider-crawl';
  const mount = $('crawlConfigMount');
  if (!mount) return;
  const cfg = getCrawlConfig();
  const tree = CONFIG_TREE.map((g) => '<div class="cfg-group">' + esc(tr(g.ru, g.en)) + '</div>' +
    g.items.map(([id, ru, en]) => '<button type="button" class="cfg-item' + (id === crawlConfigActive ? ' active' : '') +
      '" data-cfg-section="' + id + '">' + esc(tr(ru, en)) + '</button>').join('')).join('');
  const [title, controls] = configPanelHTML(crawlConfigActive, cfg);
  mount.innerHTML = '<div class="set-label">Crawl Config</div><div class="cfg-wrap"><div class="cfg-tree">' + tree +
    '</div><div class="cfg-panel" id="cfgPanel"><div class="cfg-title">' + esc(title) + '</div><div class="foot">' +
    esc(tr('Здесь показаны только параметры, которые реально использует краулер.', 'Only settings used by the crawler are shown here.')) +
    '</div>' + controls + '</div></div>';
}

function renderCrawlConfigIfShown() { if (isShown('screen-settings')) renderCrawlConfig(crawlConfigActive); }

// One delegated listener set for every control of the tree.
function bindCrawlConfigMount() {
  const mount = $('crawlConfigMount');
  mount.addEventListener('click', (e) => {
    const item = e.target.closest('[data-cfg-section]');
    if (item) { renderCrawlConfig(item.dataset.cfgSection); return; }
    if (e.target.closest('#cfgOpenList')) setCrawlMode('list');
  });
  const onEdit = (e) => {
    const el = e.target;
    if (el.id === 'cfgUrlList') { if (e.type === 'input') saveListModeURLs(el.value, 'cfgUrlList'); return; }
    if (el.dataset.mirror) {
      if ($(el.dataset.mirror)) $(el.dataset.mirror).value = el.value;
      syncCrawlerSettings();
      return;
    }
    const key = el.dataset.cfg;
    if (!key) return;
    if (el.type === 'checkbox') { if (e.type === 'change') setCfgVal(key, el.checked); return; }
    if (e.type === 'change' || el.tagName === 'TEXTAREA') setCfgVal(key, el.value);
  };
  mount.addEventListener('input', onEdit);
  mount.addEventListener('change', onEdit);
}
