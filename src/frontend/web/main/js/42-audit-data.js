// `D`: the page's copy of the loaded audit, filled only from the light report.
function emptyAuditData() {
  return {
    si: {}, rows: [], errors: [], ext: [], titleDupes: [], descDupes: [], links: [],
    redirectIssues: [], canonicalIssues: [], hreflangIssues: [], sitemapIssues: [], sitemapURLs: [],
    issues: [], compare: { rows: [] }, tableTotals: {}, reportTotals: {}, crawlID: '', historical: false,
  };
}

let D = emptyAuditData();

const AUDIT_LIST_KEYS = [
  ['rows', 'internal'], ['errors', 'errors'], ['ext', 'external'], ['titleDupes', 'titleDupes'],
  ['descDupes', 'descDupes'], ['links', 'links'], ['redirectIssues', 'redirectIssues'],
  ['canonicalIssues', 'canonicalIssues'], ['hreflangIssues', 'hreflangIssues'],
  ['sitemapIssues', 'sitemapIssues'], ['sitemapURLs', 'sitemapURLs'], ['issues', 'issues'],
];

function applyFullReport(answer) {
  const a = answer && typeof answer === 'object' ? answer : {};
  D.crawlID = typeof a.crawlID === 'string' ? a.crawlID : '';
  D.historical = a.historical === true;
  D.si = a.siteInfo && typeof a.siteInfo === 'object' ? a.siteInfo : {};
  AUDIT_LIST_KEYS.forEach(([field, key]) => {
    if (Object.prototype.hasOwnProperty.call(a, key)) D[field] = Array.isArray(a[key]) ? a[key] : [];
  });
  if (Object.prototype.hasOwnProperty.call(a, 'compare')) {
    D.compare = a.compare && typeof a.compare === 'object' ? a.compare : { rows: [] };
    if (!Array.isArray(D.compare.rows)) D.compare.rows = [];
  }
  if (Object.prototype.hasOwnProperty.call(a, 'tableTotals')) {
    D.tableTotals = a.tableTotals && typeof a.tableTotals === 'object' ? a.tableTotals : {};
  }
  D.reportTotals = a.reportTotals && typeof a.reportTotals === 'object' ? a.reportTotals : {};
  return D.si;
}

function hasLoadedAudit() { return Array.isArray(D.rows) && D.rows.length > 0; }

// The figures of the loaded audit over the whole crawl (the lists hold at most 500 rows each).
function loadedAuditCounts() { return wholeCrawlCounts(D.rows, D.errors, D.ext, D.tableTotals, D.reportTotals); }

// The page lists are a sample of the crawl: the first 500 rows.
function loadedRowsAreSample() { return loadedAuditCounts().pages > repList(D.rows).length; }
