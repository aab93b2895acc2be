// The data table's tabs, their columns and the label tables that turn stored English words of
// issues and comparisons into Russian. A column is { k: the row field it shows, sorts by and
// copies, l: heading, w: width in pixels, r: cell renderer giving escaped markup }.

// The tab strip, in order: key, English label, Russian label.
const SEO_TABS = [
  ['internal', 'Internal'], ['issues', 'Issues'], ['compare', 'Compare'], ['external', 'External'],
  ['security', 'Security'], ['response', 'Response Codes'], ['redirect-chains', 'Redirect Chains'],
  ['url', 'URL'], ['titles', 'Page Titles'], ['descriptions', 'Meta Description'], ['keywords', 'Meta Keywords'],
  ['h1', 'H1'], ['h2', 'H2'], ['content', 'Content'], ['images', 'Images'], ['canonicals', 'Canonicals'],
  ['canonical-issues', 'Canonical Issues'], ['pagination', 'Pagination'], ['directives', 'Directives'],
  ['hreflang', 'Hreflang'], ['hreflang-issues', 'Hreflang Issues'], ['javascript', 'JavaScript'],
  ['links', 'Links'], ['amp', 'AMP'], ['structured', 'Structured Data'], ['sitemaps', 'Sitemaps'],
  ['sitemap-issues', 'Sitemap Issues'], ['pagespeed', 'PageSpeed'], ['mobile', 'Mobile'], ['custom', 'Custom Search'],
].map(([key, label]) => ({ key, label }));

const SEO_TAB_RU = {
  internal: 'Внутренние', issues: 'Проблемы', compare: 'Сравнение', external: 'Внешние', security: 'Безопасность',
  response: 'Коды ответа', 'redirect-chains': 'Цепочки редиректов', url: 'URL', titles: 'Title',
  descriptions: 'Description', keywords: 'Keywords', h1: 'H1', h2: 'H2', content: 'Контент', images: 'Изображения',
  canonicals: 'Canonical', 'canonical-issues': 'Проблемы canonical', pagination: 'Пагинация', directives: 'Директивы',
  hreflang: 'Hreflang', 'hreflang-issues': 'Проблемы hreflang', javascript: 'JavaScript', links: 'Ссылки', amp: 'AMP',
  structured: 'Schema.org', sitemaps: 'Sitemaps', 'sitemap-issues': 'Проблемы sitemap', pagespeed: 'PageSpeed',
  mobile: 'Mobile', custom: 'Поиск',
};

function seoTabLabel(key) {
  const tab = SEO_TABS.find((t) => t.key === key);
  if (!tab) return String(key || '');
  return isEn() ? tab.label : (SEO_TAB_RU[key] || tab.label);
}

// Labels. The English interface shows the stored word itself.
const SEVERITY_RU = { critical: 'Критично', high: 'Высокая', medium: 'Средняя', low: 'Низкая', info: 'Инфо' };
const SOURCE_RU = {
  crawl: 'Краул', content: 'Контент', canonical: 'Canonical', sitemap: 'Sitemap', redirect: 'Редиректы',
  pagespeed: 'PageSpeed', security: 'Безопасность', indexing: 'Индексация', javascript: 'JavaScript',
};
const COMPARE_CHANGE_RU = {
  new_url: 'Новый URL', removed_url: 'Удалённый URL', field_changed: 'Изменение поля',
  pagespeed_changed: 'Изменение PageSpeed', link_count_changed: 'Изменение ссылок',
};
const COMPARE_FIELD_RU = {
  title: 'Title', description: 'Description', status: 'Статус', h1: 'H1', canonical: 'Canonical',
  mobile_performance: 'Mobile PageSpeed', desktop_performance: 'Desktop PageSpeed',
  inlinks: 'Входящие ссылки', outlinks: 'Исходящие ссылки',
};
const ISSUE_TITLE_RU = {
  'HTTP 4xx/5xx': 'Ошибки 4xx/5xx',
  'Duplicate Body Text': 'Дубли основного текста',
  'Missing Title': 'Отсутствует Title',
  'Low Mobile PageSpeed': 'Низкая скорость Mobile',
  'Low Desktop PageSpeed': 'Низкая скорость Desktop',
  'Thin Content': 'Мало контента',
  'Missing HSTS': 'Не настроен HSTS',
  'Missing CSP': 'Не настроен CSP',
  'Missing Frame Protection': 'Не настроена защита от фреймов',
  'Missing X-Content-Type-Options': 'Не настроен X-Content-Type-Options',
  'Missing Referrer-Policy': 'Не настроен Referrer-Policy',
  'Missing Description': 'Отсутствует Description',
  'Redirect URLs': 'Редиректы',
  'Images Missing Alt': 'Изображения без ALT',
  'Missing H1': 'Отсутствует H1',
  'Duplicate Title': 'Дубли Title',
  'Duplicate Description': 'Дубли Description',
  'Canonical Issues': 'Проблемы canonical',
  'Hreflang Issues': 'Проблемы hreflang',
  'Sitemap Issues': 'Проблемы sitemap',
  'Broken Links': 'Битые ссылки',
  'Missing Canonical': 'Отсутствует canonical',
  'Noindex Pages': 'Страницы noindex',
  'Slow Response': 'Медленный ответ сервера',
  'Robots.txt Issue': 'Проблемы robots.txt',
  'Sitemap Issue': 'Проблемы sitemap.xml',
  'No Response': 'Нет ответа',
  'Low Word Count': 'Мало слов',
  'Near Duplicate Content': 'Похожие дубли контента',
  'Title / H1 Mismatch': 'Title и H1 расходятся',
  'Boilerplate Heavy': 'Слишком много шаблонного текста',
  'HTTP URLs': 'HTTP URL',
  'Mixed Content': 'Смешанный контент',
  'Insecure Forms': 'Небезопасные формы',
  'PageSpeed Error': 'Ошибка PageSpeed',
  'Low Text Uniqueness': 'Низкая уникальность текста',
  'Site Closed From Indexing': 'Сайт закрыт от индексации',
  'SPA / One Page Crawl': 'SPA / одностраничный краул',
  'Single Landing Page': 'Одностраничный лендинг',
};

function hasOwn(obj, key) { return Object.prototype.hasOwnProperty.call(obj, key); }

function mappedWord(map, word, underscoresToBlanks) {
  const w = String(word);
  if (isEn()) return w;
  if (hasOwn(map, w)) return map[w];
  return underscoresToBlanks ? w.replace(/_/g, ' ') : w;
}

function severityOf(sev) { return sev === undefined || sev === null || sev === '' ? 'info' : String(sev); }
function severityLabel(sev) { return mappedWord(SEVERITY_RU, severityOf(sev), false); }
function severityClass(sev) {
  const s = severityOf(sev);
  if (s === 'critical' || s === 'high') return 'ser';
  if (s === 'medium') return 'swa';
  return 'smu';
}
function sourceLabel(src) {
  if (src === undefined || src === null || src === '') return '—';
  return mappedWord(SOURCE_RU, src, false);
}
function compareChangeLabel(word) { return mappedWord(COMPARE_CHANGE_RU, word === undefined || word === null ? '' : word, true); }
function compareFieldLabel(word) { return mappedWord(COMPARE_FIELD_RU, word === undefined || word === null ? '' : word, true); }

function issueTitleLabel(text) {
  const t = text === undefined || text === null ? '' : String(text);
  if (isEn()) return t;
  if (hasOwn(ISSUE_TITLE_RU, t)) return ISSUE_TITLE_RU[t];
  if (!/^[A-Za-z0-9_]+$/.test(t)) return t;
  const low = t.toLowerCase();
  if (low.startsWith('redirect_')) return 'Проблема редиректа';
  if (low.startsWith('canonical_')) return 'Проблема canonical';
  if (low.startsWith('hreflang_')) return 'Проблема hreflang';
  if (low.startsWith('sitemap_') || low.startsWith('crawled_url')) return 'Проблема sitemap';
  return t.replace(/_/g, ' ');
}

// Cell helpers: every crawled value goes in escaped.
function cellText(v) { return v === undefined || v === null ? '' : String(v); }
// What a grid cell shows of a value: a cell is one line wide, so a few hundred characters are
// more than it can show.
const CELL_SHOWN_LIMIT = 1000;
function cellShown(v) { return shownText(cellText(v), CELL_SHOWN_LIMIT); }
function styled(cls, text) { return '<span class="' + cls + '">' + esc(text) + '</span>'; }
function present(v) { return v !== undefined && v !== null && v !== '' && v !== false && !(Array.isArray(v) && !v.length); }
function addrCell(v) { return '<span class="cell-url" title="Двойной клик или Enter откроет URL">' + esc(cellShown(v)) + '</span>'; }
function addrOrDash(v) { return present(v) ? addrCell(v) : '—'; }
function rowURL(row) { return addrCell(row.url); }
function statusCell(v) {
  const n = Number(v) || 0;
  if (n === 200) return styled('sok', n);
  if (n >= 300 && n <= 399) return styled('swa', n);
  if (n >= 400) return styled('ser', n);
  return styled('smu', n);
}
function rowStatusLabel(row) { return statusCell(row.status); }
function yesNo(v) { return v ? 'Yes' : 'No'; }
function joinedBar(v) { return esc(Array.isArray(v) ? v.join(' | ') : cellText(v)); }
function joinedArrow(v) { return esc(Array.isArray(v) ? v.join(' → ') : cellText(v)); }
function missingOr(v, cls) { return present(v) ? esc(cellShown(v)) : styled(cls, 'Missing'); }
function dashOr(v) { return v === undefined || v === null || v === '' ? '—' : esc(cellShown(v)); }
function msCell(v) { return esc((Number(v) || 0) + ' ms'); }
function countAbove(v, cls) { const n = Number(v) || 0; return n > 0 ? styled(cls, n) : '0'; }

// A row counts as HTTPS by its address first, then by its flag.
function uiUsesHTTPS(row) {
  const u = cellText(row && row.url).trim().toLowerCase();
  if (u.startsWith('https://')) return true;
  if (u.startsWith('http://')) return false;
  return !!(row && row.is_https);
}

function uiCspFrameProtected(csp) {
  return cellText(csp).toLowerCase().split(';').some((d) => d.trim().split(/\s+/)[0] === 'frame-ancestors');
}

function issueCoverage(row) {
  const ev = row.evidence && typeof row.evidence === 'object' ? row.evidence : {};
  if (ev.scope === 'site') return 'Весь сайт';
  let n = 0;
  if (typeof row.count === 'number' && row.count) n = row.count;
  else if (typeof row.affected_count === 'number' && row.affected_count) n = row.affected_count;
  else if (Array.isArray(row.urls) && row.urls.length) n = row.urls.length;
  else if (Array.isArray(row.affected_urls)) n = row.affected_urls.length;
  if (ev.scope === 'site_configuration') return '1 настройка · ' + n + ' стр.';
  return n + ' стр.';
}

function issueRowTitle(row) { return row.title || row.issue || row.code || row.issue_code || ''; }
function severityCell(v) { return styled(severityClass(v), severityLabel(v)); }

// The character count a length column shows and copies.
const LENGTH_COLUMNS = { _tlen: 'title', _dlen: 'description', _url_len: 'url' };
function lengthOf(row, key) { return rlen(row[LENGTH_COLUMNS[key]]); }

function col(k, l, w, r) { return { k, l, w, r: r || ((row) => esc(cellShown(row[k]))) }; }
function urlCol(l, w) { return col('url', l, w, rowURL); }
function statusCol(l, w) { return col('status', l, w, rowStatusLabel); }
function lenCol(k, l, w) { return col(k, l, w, (row) => String(lengthOf(row, k))); }
function yesNoCol(k, l, w) { return col(k, l, w, (row) => yesNo(row[k])); }

let COLS = {};

function makeCols() {
  const en = isEn();
  COLS = {
    internal: [
      urlCol(en ? 'Address' : 'URL', 360), statusCol(en ? 'Status Code' : 'Код ответа', 86), col('title', 'Title', 280),
      col('content_type', en ? 'Content Type' : 'Тип контента', 180, (r) => dashOr(r.content_type)),
      col('crawl_depth', en ? 'Depth' : 'Глубина', 80, (r) => esc(Number(r.crawl_depth) || 0)),
    ],
    issues: [
      col('severity', 'Важность', 100, (r) => severityCell(r.severity)),
      col('title', 'Проблема', 300, (r) => esc(issueTitleLabel(issueRowTitle(r)))),
      col('count', 'Охват', 160, (r) => esc(issueCoverage(r))),
      col('source', 'Раздел', 130, (r) => esc(sourceLabel(r.source))),
      col('how_to_fix', 'Что исправить', 500, (r) => esc(r.how_to_fix || r.report_text || '')),
    ],
    compare: [
      col('change', 'Тип изменения', 170, (r) => esc(compareChangeLabel(r.change))), urlCol('URL', 380),
      col('before', 'Было', 280), col('after', 'Стало', 280),
      col('field', 'Раздел', 160, (r) => esc(compareFieldLabel(r.field))),
      col('severity', 'Важность', 100, (r) => severityCell(r.severity)),
    ],
    external: [
      urlCol('Address', 460), statusCol('Status Code', 86), col('redirect_to', 'Redirect URL', 260, (r) => addrOrDash(r.redirect_to)),
    ],
    security: [
      urlCol('Address', 340), statusCol('Status Code', 90),
      col('is_https', 'HTTPS', 80, (r) => (uiUsesHTTPS(r) ? styled('sok', 'Secure') : styled('ser', 'Not Secure'))),
      col('hsts', 'HSTS', 140, (r) => (present(r.hsts) ? styled('sok', 'Present') : styled('swa', 'Missing'))),
      col('csp', 'CSP', 180, (r) => (present(r.csp) ? styled('sok', 'Present') : styled('swa', 'Missing'))),
      col('x_frame_options', 'X-Frame / frame-ancestors', 190, (r) => {
        if (present(r.x_frame_options)) return esc(cellShown(r.x_frame_options));
        return uiCspFrameProtected(r.csp) ? 'CSP frame-ancestors' : 'Missing';
      }),
      col('x_content_type_options', 'X-Content-Type-Options', 180, (r) => (present(r.x_content_type_options) ? esc(r.x_content_type_options) : 'Missing')),
      col('referrer_policy', 'Referrer-Policy', 170, (r) => (present(r.referrer_policy) ? esc(r.referrer_policy) : 'Missing')),
      col('mixed_content_count', 'Mixed Content', 120, (r) => countAbove(r.mixed_content_count, 'ser')),
      col('insecure_forms', 'Insecure Forms', 120, (r) => countAbove(r.insecure_forms, 'ser')),
    ],
    response: [
      urlCol('Address', 350), statusCol('Status Code', 86), col('error_text', 'Reason', 320),
      col('redirect_to', 'Redirect URL', 240), col('load_time_ms', 'Response Time', 110, (r) => msCell(r.load_time_ms)),
    ],
    'redirect-chains': [
      urlCol('URL', 330), col('final_url', 'Final URL', 330, (r) => addrOrDash(r.final_url)), col('issue', 'Issue', 180),
      statusCol('Source Status', 100), col('final_status', 'Final Status', 100, (r) => statusCell(r.final_status)),
      col('chain', 'Chain', 520, (r) => joinedArrow(r.chain)),
    ],
    url: [
      urlCol('Address', 420), lenCol('_url_len', 'URL Length', 90), statusCol('Status Code', 86),
      yesNoCol('in_sitemap', 'In Sitemap', 90), col('url_issues', 'URL Issues', 260, (r) => joinedBar(r.url_issues)),
    ],
    titles: [urlCol('Address', 360), col('title', 'Title 1', 360, (r) => missingOr(r.title, 'ser')), lenCol('_tlen', 'Title Length', 90)],
    descriptions: [
      urlCol('Address', 360), col('description', 'Meta Description 1', 420, (r) => missingOr(r.description, 'ser')),
      lenCol('_dlen', 'Description Length', 120),
    ],
    keywords: [urlCol('Address', 380), col('meta_keywords', 'Meta Keywords 1', 380, (r) => esc(cellShown(r.meta_keywords || r.keywords)))],
    h1: [urlCol('Address', 380), col('h1', 'H1-1', 360, (r) => missingOr(r.h1, 'ser'))],
    h2: [urlCol('Address', 380), col('h2_count', 'H2 Count', 90), col('h3_count', 'H3 Count', 90)],
    content: [
      urlCol('Address', 330), col('word_count', 'Word Count', 100),
      col('readability', 'Readability', 100, (r) => (typeof r.readability === 'number' ? esc(Math.round(r.readability)) : '—')),
      col('text_hash', 'Text Hash', 130), col('content_hash', 'HTML Hash', 130),
      col('size_bytes', 'Size', 90, (r) => esc(fmtSize(r.size_bytes))), col('text_snippet', 'Text Preview', 420),
    ],
    images: [urlCol('Address', 360), col('img_count', 'Images', 90), col('img_no_alt', 'Missing Alt Text', 120, (r) => ((Number(r.img_no_alt) || 0) > 0 ? styled('swa', r.img_no_alt) : esc(Number(r.img_no_alt) || 0)))],
    canonicals: [urlCol('Address', 360), col('canonical', 'Canonical Link Element 1', 420, (r) => (present(r.canonical) ? addrCell(r.canonical) : styled('smu', 'Missing')))],
    'canonical-issues': [
      urlCol('URL', 330), col('canonical_url', 'Canonical URL', 330, (r) => addrOrDash(r.canonical_url)), col('issue', 'Issue', 210),
      statusCol('Status', 86), col('canonical_status', 'Canonical Status', 120, (r) => statusCell(r.canonical_status)),
      yesNoCol('external', 'External', 90), col('chain', 'Chain', 420, (r) => joinedArrow(r.chain)),
    ],
    pagination: [urlCol('Address', 360), col('rel_prev', 'rel prev', 220), col('rel_next', 'rel next', 220)],
    directives: [
      urlCol('Address', 340), col('indexed', 'Meta Robots', 120, (r) => (r.indexed === 'no' ? styled('ser', 'noindex') : 'index')),
      col('robots_tag', 'X-Robots-Tag', 180), col('meta_refresh', 'Meta Refresh', 220), col('http_refresh', 'HTTP Refresh', 180),
      yesNoCol('nofollow', 'Nofollow', 90),
    ],
    hreflang: [urlCol('Address', 360), col('hreflang', 'Hreflang', 360)],
    'hreflang-issues': [
      urlCol('URL', 330), col('hreflang_url', 'Hreflang URL', 330, (r) => addrOrDash(r.hreflang_url)), col('lang', 'Lang', 90),
      col('issue', 'Issue', 220), statusCol('Status', 86), col('target_status', 'Target Status', 110, (r) => statusCell(r.target_status)),
      col('detail', 'Detail', 360),
    ],
    javascript: [urlCol('Address', 360), col('content_type', 'Content Type', 160), col('load_time_ms', 'Response Time', 110, (r) => msCell(r.load_time_ms))],
    links: [
      col('source', 'Source', 330, (r) => addrCell(r.source)), col('target', 'Destination', 360, (r) => addrCell(r.target)),
      col('normalized_target_url', 'Normalized Destination', 300), col('anchor', 'Anchor Text', 220),
      col('image_alt', 'Image Alt/Text', 180, (r) => esc(cellShown(r.image_alt || r.text))), col('rel', 'Rel', 120),
      statusCol('Target Status', 100), col('source_status', 'Source Status', 100, (r) => statusCell(r.source_status)),
      col('type', 'Type', 100, (r) => esc(cellShown(r.type || r.link_type))), col('source_depth', 'Source Depth', 95),
      col('target_depth', 'Target Depth', 95), col('is_internal', 'Internal', 80, (r) => (r.is_internal ? styled('sok', 'Yes') : 'No')),
      col('nofollow', 'Nofollow', 90, (r) => (r.nofollow ? styled('swa', 'Yes') : 'No')),
      yesNoCol('sponsored', 'Sponsored', 90), yesNoCol('ugc', 'UGC', 70),
    ],
    amp: [urlCol('Address', 360), col('amphtml', 'AMP URL', 360, (r) => esc(cellShown(r.amphtml || r.amp)))],
    structured: [
      urlCol('Address', 360), col('has_schema', 'Structured Data', 120, (r) => (r.has_schema ? styled('sok', 'Present') : 'Missing')),
      col('schema_types', 'Types', 300, (r) => esc(Array.isArray(r.schema_types) ? r.schema_types.join(', ') : cellText(r.schema_types))),
    ],
    sitemaps: [urlCol('Address', 430), col('in_sitemap', 'In Sitemap', 100, (r) => yesNo(r.in_sitemap || r.title === 'Sitemap')), statusCol('Status Code', 86)],
    'sitemap-issues': [
      urlCol('URL', 380), col('issue', 'Issue', 250), statusCol('Status', 86), yesNoCol('in_crawl', 'In Crawl', 90),
      yesNoCol('in_sitemap', 'In Sitemap', 100), col('detail', 'Detail', 420),
    ],
    pagespeed: [
      urlCol('Address', 300), col('ps_mobile', 'Mobile Performance', 130, (r) => dashOr(r.ps_mobile)),
      col('ps_desktop', 'Desktop Performance', 140, (r) => dashOr(r.ps_desktop)), col('ps_seo', 'SEO', 80, (r) => dashOr(r.ps_seo)),
      col('ps_error', 'Error', 360),
    ],
    mobile: [urlCol('Address', 360), col('viewport', 'Viewport', 320, (r) => missingOr(r.viewport, 'swa'))],
    custom: [
      urlCol('Address', 360), col('custom_matches', 'Custom Search Matches', 420, (r) => joinedBar(r.custom_matches)),
      col('custom_extracts', 'Custom Extraction', 420, (r) => joinedBar(r.custom_extracts)),
    ],
  };
  return COLS;
}

// What a cell copies: the character count for the length columns (empty for 0), else the field.
function cellCopyValue(row, column) {
  if (!row || !column) return '';
  if (hasOwn(LENGTH_COLUMNS, column.k)) {
    const n = lengthOf(row, column.k);
    return n ? String(n) : '';
  }
  const v = row[column.k];
  if (v === undefined || v === null) return '';
  if (Array.isArray(v)) return v.join(' | ');
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

makeCols();
