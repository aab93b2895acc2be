// The page's crawl configuration, its memory-only secrets, the URL list and the start record.
// No DOM here: the start record is built from the values the caller read off the form.
const CRAWL_CONFIG_KEY = 'kestrum_crawl_config_v1';
const CUSTOM_SEARCH_KEY = 'kestrum_custom_search';
const CUSTOM_EXTRACT_KEY = 'kestrum_custom_extract';
const DEFAULT_USER_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/124.0.0.0 Safari/537.36';

const crawlConfigDefaults = {
  includePattern: '', excludePattern: '', urlList: '', listMode: false,
  userAgentPreset: 'default', userAgent: DEFAULT_USER_AGENT, customHeaders: '',
  customSearch: '', customExtract: '', pageSpeedKey: '', maxDepth: 0, crawlDelayMs: 0,
  crawlOutsideStartFolder: false, crawlAllSubdomains: false, ignoreUrlParams: false,
  removeUrlParams: '', ignoreFragments: true, respectRobots: true,
  crawlImages: true, storeImages: true, crawlCss: true, storeCss: true, crawlJs: true, storeJs: true,
  crawlPdf: false, storeHtml: false, discoverSitemaps: true, rendering: false,
};
const CRAWL_SECRET_KEYS = ['customHeaders', 'pageSpeedKey'];

// Secrets live only as long as the page: nothing writes them to storage.
const crawlSessionSecrets = { customHeaders: '', pageSpeedKey: '', contentWatchKey: '' };

function getCrawlConfig() {
  const cfg = Object.assign({}, crawlConfigDefaults);
  const stored = safeJSON(readStore(CRAWL_CONFIG_KEY), null);
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    Object.keys(crawlConfigDefaults).forEach((k) => {
      if (CRAWL_SECRET_KEYS.includes(k)) return;
      if (Object.prototype.hasOwnProperty.call(stored, k)) cfg[k] = stored[k];
    });
  }
  if (!cfg.customSearch) cfg.customSearch = readStore(CUSTOM_SEARCH_KEY) || '';
  if (!cfg.customExtract) cfg.customExtract = readStore(CUSTOM_EXTRACT_KEY) || '';
  cfg.customHeaders = crawlSessionSecrets.customHeaders;
  cfg.pageSpeedKey = crawlSessionSecrets.pageSpeedKey;
  return cfg;
}

function saveCrawlConfig(cfg) {
  const out = {};
  Object.keys(crawlConfigDefaults).forEach((k) => {
    if (CRAWL_SECRET_KEYS.includes(k)) return;
    out[k] = Object.prototype.hasOwnProperty.call(cfg, k) ? cfg[k] : crawlConfigDefaults[k];
  });
  writeStore(CRAWL_CONFIG_KEY, JSON.stringify(out));
}

// The scheme a typed address begins with, lower-cased ("ftp" of "ftp://x"); "" when it names
// none: in "site.test:8080/a" a port follows the colon, so what precedes it is a host.
function urlSchemeOf(text) {
  const m = /^([a-z][a-z0-9+.-]*):(.*)$/is.exec(String(text || '').trim());
  if (!m || /^\d+(?:[/?#]|$)/.test(m[2])) return '';
  return m[1].toLowerCase();
}

function namesWebScheme(text) { return ['', 'http', 'https'].includes(urlSchemeOf(text)); }

// "https://" in front only of an address that names no scheme at all.
function withScheme(text) {
  const s = String(text || '').trim();
  return urlSchemeOf(s) ? s : 'https://' + s;
}

const ONLY_WEB_ADDRESSES = ['Поддерживаются только адреса http и https', 'Only http and https addresses are supported'];

// The list field's lines as unique http(s) addresses, and how many lines were dropped for
// naming another scheme or no valid address. Blank lines, comments and repeats are not counted.
function readListModeURLs(text) {
  const urls = [];
  const seen = new Set();
  let dropped = 0;
  String(text || '').split(/\r?\n/).forEach((raw) => {
    const line = raw.trim();
    if (!line || line.startsWith('#')) return;
    let u = null;
    if (namesWebScheme(line)) {
      try { u = new URL(withScheme(line)); } catch (e) { u = null; }
    }
    if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:') || !u.hostname) { dropped++; return; }
    u.hash = '';
    const href = u.href;
    if (seen.has(href)) return;
    seen.add(href);
    urls.push(href);
  });
  return { urls, dropped };
}

function normaliseListModeURLs(text) { return readListModeURLs(text).urls; }

function listCountText(n, dropped) {
  return n + ' URL' + (dropped > 0 ? tr(' · отброшено: ', ' · dropped: ') + dropped : '');
}

// Manual uniqueness: empty is "not given"; a decimal comma is read as a point; clamped to 0..100.
function parseUniquePercent(text) {
  const s = String(text === null || text === undefined ? '' : text).trim();
  if (!s) return { checked: false, percent: 0 };
  let v = parseFloat(s.replace(',', '.'));
  if (!Number.isFinite(v)) v = 0;
  return { checked: true, percent: Math.min(100, Math.max(0, v)) };
}

// The number fields whose 0 means "none" (no page or depth limit, no delay, no manual
// uniqueness): typed text that does not read as a number must not pass for that 0. Empty reads
// as 0; otherwise the leading digits (the uniqueness also with a decimal comma) must give a number.
const NONE_AT_ZERO_FIELDS = ['maxPages', 'maxDepth', 'crawlDelayMs', 'uniquePercent'];

function unreadableNumberFields(cfg, form) {
  const texts = { maxPages: form.maxPages, maxDepth: cfg.maxDepth, crawlDelayMs: cfg.crawlDelayMs, uniquePercent: form.uniquePercent };
  return NONE_AT_ZERO_FIELDS.filter((k) => {
    const s = String(texts[k] === null || texts[k] === undefined ? '' : texts[k]).trim();
    if (!s) return false;
    return !Number.isFinite(k === 'uniquePercent' ? parseFloat(s.replace(',', '.')) : leadingInt(s));
  }).map((k) => ({ field: k, text: String(texts[k]) }));
}

function intOr(v, fallback) {
  const n = leadingInt(v);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

// The start record: every key always present. `form` holds the texts read from the screen.
function buildCrawlParams(cfg, form) {
  const unique = parseUniquePercent(form.uniquePercent);
  const maxPages = leadingInt(form.maxPages);
  return {
    url: form.url,
    listMode: cfg.listMode === true,
    urlList: String(cfg.urlList || ''),
    maxPages: Number.isFinite(maxPages) ? maxPages : 0,
    maxDepth: Number.isFinite(leadingInt(cfg.maxDepth)) ? leadingInt(cfg.maxDepth) : 0,
    workers: intOr(form.workers, 20),
    useSitemap: form.sitemap === true && cfg.discoverSitemaps !== false,
    collectExt: form.external === true,
    uniqueChecked: unique.checked,
    uniquePercent: unique.percent,
    contentWatchKey: String(form.contentWatchKey || ''),
    pageSpeedKey: String(form.pageSpeedKey || ''),
    customSearch: String(cfg.customSearch || ''),
    customExtract: String(cfg.customExtract || ''),
    includePattern: String(cfg.includePattern || ''),
    excludePattern: String(cfg.excludePattern || ''),
    userAgent: String(form.userAgent || '').trim() ? String(form.userAgent) : String(cfg.userAgent || ''),
    userAgentPreset: String(cfg.userAgentPreset || 'default'),
    customHeaders: String(cfg.customHeaders || ''),
    timeoutSec: intOr(form.timeout, 15),
    crawlDelayMs: Number.isFinite(leadingInt(cfg.crawlDelayMs)) ? leadingInt(cfg.crawlDelayMs) : 0,
    crawlOutsideStartFolder: cfg.crawlOutsideStartFolder === true,
    crawlAllSubdomains: cfg.crawlAllSubdomains === true,
    ignoreUrlParams: cfg.ignoreUrlParams === true,
    removeUrlParams: String(cfg.removeUrlParams || ''),
    ignoreFragments: cfg.ignoreFragments !== false,
    respectRobots: cfg.respectRobots !== false,
    crawlImages: cfg.crawlImages !== false,
    crawlCss: cfg.crawlCss !== false,
    crawlJs: cfg.crawlJs !== false,
    crawlPdf: cfg.crawlPdf === true,
    storeHtml: cfg.storeHtml === true,
    storeImages: cfg.storeImages !== false,
    storeCss: cfg.storeCss !== false,
    storeJs: cfg.storeJs !== false,
    renderJs: cfg.rendering === true,
    renderShots: cfg.rendering === true,
  };
}
