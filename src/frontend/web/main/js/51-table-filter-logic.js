// The page's own row tests: filter keywords, content kinds and the search text. The back end
// filters and searches every paged tab itself; these tests serve the one tab the page makes
// itself (PageSpeed), whose row is built here from the site information.

// Filter keywords per tab after "all", as [keyword, English label, Russian label when it differs].
const STATUS_KIND_FILTERS = [['2xx', '2xx'], ['3xx', '3xx'], ['4xx', '4xx'], ['5xx', '5xx'], ['zero', '0 / No Response', '0 / Нет ответа'],
  ['html', 'HTML'], ['javascript', 'JavaScript'], ['css', 'CSS'], ['images', 'Images'], ['media', 'Media'], ['fonts', 'Fonts'],
  ['xml', 'XML'], ['pdf', 'PDF'], ['other', 'Other'], ['unknown', 'Unknown']];
const TITLE_FILTERS = [['missing', 'Missing'], ['present', 'Present'], ['duplicate', 'Duplicate'], ['over70', 'Over 70 Characters'], ['below10', 'Below 10 Characters']];
const DESCRIPTION_FILTERS = [['missing', 'Missing'], ['present', 'Present'], ['duplicate', 'Duplicate'], ['over155', 'Over 155 Characters'], ['below70', 'Below 70 Characters']];
const PRESENCE_FILTERS = [['missing', 'Missing'], ['present', 'Present']];
const NON200_FILTER = ['non200', 'Non-200 / No Response'];

const TBL_FILTER_OPTIONS = {
  internal: STATUS_KIND_FILTERS, external: STATUS_KIND_FILTERS,
  response: [['2xx', '2xx'], ['3xx', '3xx'], ['4xx', '4xx'], ['5xx', '5xx'], ['zero', 'No Response (0)'], ['redirect', 'Redirects']],
  titles: TITLE_FILTERS, titleDupes: TITLE_FILTERS, descriptions: DESCRIPTION_FILTERS, descDupes: DESCRIPTION_FILTERS,
  images: [['missingAlt', 'Missing Alt Text'], ['hasImages', 'Has Images']],
  canonicals: PRESENCE_FILTERS, hreflang: PRESENCE_FILTERS, amp: PRESENCE_FILTERS, structured: PRESENCE_FILTERS,
  'canonical-issues': [['missingSelf', 'Missing Self Reference'], NON200_FILTER, ['redirected', 'Canonical Redirects'], ['chain', 'Chain'],
    ['loop', 'Loop'], ['external', 'External'], ['multiple', 'Multiple']],
  directives: [['noindex', 'Noindex'], ['nofollow', 'Nofollow']],
  pagination: [['missing', 'Missing'], ['present', 'Present'], ['prev', 'rel prev'], ['next', 'rel next']],
  'hreflang-issues': [['missingReturn', 'Missing Return Tag'], NON200_FILTER, ['redirected', 'Redirected URL'], ['invalidLang', 'Invalid Language'],
    ['missingXDefault', 'Missing x-default'], ['missingSelf', 'Missing Self Reference']],
  content: [['lowContent', 'Low Content'], ['thin', 'Thin < 200 Words'], ['lowReadability', 'Low Readability']],
  url: [['tooLong', 'Too Long'], ['uppercase', 'Uppercase'], ['underscores', 'Underscores'], ['parameters', 'Parameters'],
    ['encoded', 'Encoded Characters'], ['longSlug', 'Long Slug']],
  security: [['http', 'HTTP / Not Secure'], ['missingHsts', 'Missing HSTS'], ['missingCsp', 'Missing CSP'], ['missingXFrame', 'Missing Frame Protection'],
    ['missingXContent', 'Missing X-Content-Type-Options'], ['missingReferrer', 'Missing Referrer-Policy'], ['mixed', 'Mixed Content'],
    ['insecureForms', 'Insecure Forms'], ['errors', '4xx/5xx']],
  links: [['internal', 'Internal'], ['external', 'External'], ['broken', 'Broken'], ['redirect', 'Redirects'], ['nofollow', 'Nofollow'],
    ['follow', 'Follow'], ['image', 'Image Links'], ['canonical', 'Canonical Links'], ['hreflang', 'Hreflang Links'], ['zero', 'No Response (0)']],
  'redirect-chains': [['chain', 'Chains > 1 Hop'], ['loop', 'Loops'], ['toError', 'Redirect to 4xx/5xx'], ['toNoResponse', 'Redirect to No Response'],
    ['toNonIndexable', 'Redirect to Non-Indexable'], ['httpHttps', 'HTTP → HTTPS'], ['httpsHttp', 'HTTPS → HTTP']],
  'sitemap-issues': [['notCrawled', 'In Sitemap Not Crawled'], ['notInSitemap', 'Crawled Not In Sitemap'], NON200_FILTER,
    ['nonIndexable', 'Non-Indexable'], ['canonicalized', 'Canonicalizes Elsewhere'], ['redirects', 'Redirects'], ['duplicate', 'Duplicate']],
  pagespeed: [['done', 'Has Data'], ['error', 'Error']],
  mobile: [['missingViewport', 'Missing Viewport'], ['hasViewport', 'Has Viewport']],
};

// The list of one tab: "all" first, then its keywords, labelled in the interface language.
function tblFilterOptions(tab) {
  const own = TBL_FILTER_OPTIONS[tab] || [];
  return [['all', isEn() ? 'All' : 'Все']].concat(own.map(([k, en, ru]) => [k, ru && !isEn() ? ru : en]));
}

const ISSUE_FILTER_CODES = {
  'redirect-chains': { chain: ['redirect_chain'], loop: ['redirect_loop'], toError: ['redirect_to_4xx_5xx'], toNoResponse: ['redirect_to_no_response'],
    toNonIndexable: ['redirect_to_non_indexable'], httpHttps: ['http_to_https'], httpsHttp: ['https_to_http'] },
  'canonical-issues': { missingSelf: ['missing_self_reference'], non200: ['canonical_to_non_200', 'canonical_to_no_response'],
    redirected: ['canonical_to_redirected_url'], chain: ['canonical_chain'], loop: ['canonical_loop'], external: ['canonical_to_external'],
    multiple: ['multiple_canonicals'] },
  'hreflang-issues': { missingReturn: ['missing_return_tag'], non200: ['hreflang_to_non_200', 'hreflang_to_no_response'],
    redirected: ['hreflang_to_redirected_url'], invalidLang: ['invalid_language'], missingXDefault: ['missing_x_default'],
    missingSelf: ['missing_self_reference'] },
  'sitemap-issues': { notCrawled: ['sitemap_url_not_crawled'], notInSitemap: ['crawled_url_not_in_sitemap'],
    non200: ['sitemap_url_non_200', 'sitemap_url_no_response'], nonIndexable: ['sitemap_url_non_indexable'],
    canonicalized: ['sitemap_url_canonicalizes_elsewhere'], redirects: ['sitemap_url_redirects'], duplicate: ['duplicate_sitemap_url'] },
};

const URL_ISSUE_FILTERS = { tooLong: 'too_long', uppercase: 'uppercase', underscores: 'underscores', parameters: 'parameters', encoded: 'encoded_chars', longSlug: 'long_slug' };
const KIND_KEYWORDS = ['html', 'javascript', 'css', 'images', 'media', 'fonts', 'xml', 'pdf', 'other', 'unknown'];

function endsInExt(address, exts) {
  const path = address.split('?')[0];
  return exts.some((e) => path.endsWith(e));
}

function contentKind(row) {
  const type = cellText(row.content_type).toLowerCase();
  const address = cellText(row.url).toLowerCase();
  if (type.includes('html')) return 'html';
  if (type.includes('javascript') || endsInExt(address, ['.js'])) return 'javascript';
  if (type.includes('css') || endsInExt(address, ['.css'])) return 'css';
  if (type.includes('image') || endsInExt(address, ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.svg', '.ico'])) return 'images';
  if (type.includes('video') || type.includes('audio') || endsInExt(address, ['.mp4', '.webm', '.mp3', '.wav', '.avi', '.mov'])) return 'media';
  if (type.includes('font') || endsInExt(address, ['.woff', '.woff2', '.ttf', '.otf', '.eot'])) return 'fonts';
  if (type.includes('xml') || endsInExt(address, ['.xml'])) return 'xml';
  if (type.includes('pdf') || endsInExt(address, ['.pdf'])) return 'pdf';
  if (!type) return 'unknown';
  return 'other';
}

// Whether a tab's "missing" test finds the row's field absent; undefined when the tab has none.
function missingOnTab(tab, row) {
  switch (tab) {
    case 'titles': case 'titleDupes': return !present(row.title);
    case 'descriptions': case 'descDupes': return !present(row.description);
    case 'canonicals': return !present(row.canonical);
    case 'structured': return !row.has_schema && !present(row.schema_types);
    case 'pagination': return !present(row.rel_prev) && !present(row.rel_next);
    case 'hreflang': return !present(row.hreflang);
    case 'amp': return !present(row.amphtml) && !present(row.amp);
    default: return undefined;
  }
}

function normTitleKey(v) { return cellText(v).trim().toLowerCase(); }

function sharedByOtherRows(field, row, pageRows) {
  const key = normTitleKey(row[field]);
  if (!key) return false;
  let seen = 0;
  for (const r of pageRows || []) if (normTitleKey(r[field]) === key && ++seen > 1) return true;
  return false;
}

// The keyword test of one row on one tab; `pageRows` are the crawl's page rows for "duplicate".
function matchTblFilterOn(tab, keyword, row, pageRows) {
  if (!keyword || keyword === 'all') return true;
  const status = Number(row.status) || 0;
  if (tab === 'links') {
    const type = cellText(row.type || row.link_type).toLowerCase();
    switch (keyword) {
      case 'internal': return !!row.is_internal;
      case 'external': return !row.is_internal;
      case 'nofollow': return !!row.nofollow;
      case 'follow': return !row.nofollow;
      case 'broken': return status >= 400;
      case 'redirect': return type === 'redirect' || (status >= 300 && status <= 399);
      case 'zero': return status === 0;
      case 'image': case 'canonical': case 'hreflang': return type === keyword;
      default: return true;
    }
  }
  if (ISSUE_FILTER_CODES[tab]) {
    const codes = ISSUE_FILTER_CODES[tab][keyword];
    return codes ? codes.includes(row.issue) : true;
  }
  const title = cellText(row.title);
  const description = cellText(row.description);
  const https = uiUsesHTTPS(row);
  switch (keyword) {
    case 'zero': return status === 0;
    case '2xx': return status >= 200 && status <= 299;
    case '3xx': return status >= 300 && status <= 399;
    case '4xx': return status >= 400 && status <= 499;
    case '5xx': return status >= 500;
    case 'redirect': return present(row.redirect_to) || (status >= 300 && status <= 399);
    case 'missing': { const m = missingOnTab(tab, row); return m === undefined ? false : m; }
    case 'present': { const m = missingOnTab(tab, row); return m === undefined ? false : !m; }
    case 'duplicate':
      if (tab === 'titles' || tab === 'titleDupes') return sharedByOtherRows('title', row, pageRows);
      if (tab === 'descriptions' || tab === 'descDupes') return sharedByOtherRows('description', row, pageRows);
      return true;
    case 'over70': return rlen(title) > 70;
    case 'below10': return title !== '' && rlen(title) < 10;
    case 'over155': return rlen(description) > 155;
    case 'below70': return description !== '' && rlen(description) < 70;
    case 'missingAlt': return (Number(row.img_no_alt) || 0) > 0;
    case 'hasImages': return (Number(row.img_count) || 0) > 0;
    case 'prev': return present(row.rel_prev);
    case 'next': return present(row.rel_next);
    case 'lowContent': { const w = Number(row.word_count) || 0; return w > 0 && w < 500; }
    case 'thin': { const w = Number(row.word_count) || 0; return w > 0 && w < 200; }
    case 'lowReadability': return (Number(row.readability) || 100) < 45;
    case 'noindex': return row.indexed === 'no';
    case 'nofollow': return !!row.nofollow;
    case 'http': return !https;
    case 'missingHsts': return https && status === 200 && !present(row.hsts);
    case 'missingCsp': return https && status === 200 && !present(row.csp);
    case 'missingXContent': return https && status === 200 && !present(row.x_content_type_options);
    case 'missingReferrer': return https && status === 200 && !present(row.referrer_policy);
    case 'missingXFrame': return https && status === 200 && !present(row.x_frame_options) && !uiCspFrameProtected(row.csp);
    case 'mixed': return (Number(row.mixed_content_count) || 0) > 0;
    case 'insecureForms': return (Number(row.insecure_forms) || 0) > 0;
    case 'errors': return status >= 400;
    case 'done': return !!(Number(row.ps_mobile) || Number(row.ps_desktop) || Number(row.ps_seo));
    case 'error': return present(row.ps_error);
    case 'missingViewport': return !present(row.viewport);
    case 'hasViewport': return present(row.viewport);
    default:
      if (hasOwn(URL_ISSUE_FILTERS, keyword)) return Array.isArray(row.url_issues) && row.url_issues.includes(URL_ISSUE_FILTERS[keyword]);
      if (KIND_KEYWORDS.includes(keyword)) return contentKind(row) === keyword;
      return true;
  }
}

const SEARCH_FIELDS = ['url', 'source', 'target', 'final_url', 'canonical_url', 'hreflang_url', 'issue', 'detail', 'anchor',
  'image_alt', 'rel', 'title', 'description', 'h1', 'canonical', 'schema_types'];

function tblSearchHaystack(row) {
  const parts = SEARCH_FIELDS.map((f) => (Array.isArray(row[f]) ? row[f].join(' ') : cellText(row[f])));
  parts.push(Array.isArray(row.chain) ? row.chain.join(' ') : cellText(row.chain));
  return parts.join(' ').toLowerCase();
}

function passesTblSearch(row, text) {
  const q = cellText(text).trim().toLowerCase();
  return !q || tblSearchHaystack(row).includes(q);
}

// The PageSpeed tab's one row, made from the site information once it has a PageSpeed fact.
function pageSpeedRows(si) {
  const s = si && typeof si === 'object' ? si : {};
  if (!present(s.ps_status) && !s.ps_performance && !s.ps_mobile_performance && !present(s.ps_error)) return [];
  const score = (v) => (v ? String(v) : '—');
  return [{
    url: s.base_url || '',
    status: present(s.ps_error) ? 0 : 200,
    title: 'PageSpeed',
    description: present(s.ps_error) ? s.ps_error : 'Mobile ' + score(s.ps_mobile_performance) + ', Desktop ' + score(s.ps_performance),
    ps_mobile: s.ps_mobile_performance, ps_desktop: s.ps_performance, ps_accessibility: s.ps_accessibility,
    ps_seo: s.ps_seo, ps_best: s.ps_best_practices, ps_status: s.ps_status, ps_error: s.ps_error,
  }];
}

// Sorting the page's own rows: numbers as numbers, anything else as lower-cased text; stable.
function sortLocalRows(rows, key, asc) {
  const val = (r) => {
    const v = r[key];
    if (typeof v === 'number') return v;
    return v === undefined || v === null ? '' : String(v).toLowerCase();
  };
  const dir = asc ? 1 : -1;
  return rows.map((r, i) => [r, i]).sort((a, b) => {
    const x = val(a[0]);
    const y = val(b[0]);
    let c = 0;
    if (typeof x === 'number' && typeof y === 'number') c = x - y;
    else { const sx = String(x); const sy = String(y); c = sx < sy ? -1 : (sx > sy ? 1 : 0); }
    return c * dir || a[1] - b[1];
  }).map((p) => p[0]);
}
