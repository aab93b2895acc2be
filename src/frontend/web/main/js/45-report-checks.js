// The in-app report's figures: counts over the loaded light lists and the 14-check site score.
// No DOM here.
function repHas(v) { return v !== undefined && v !== null && String(v).trim() !== ''; }

function repList(v) { return Array.isArray(v) ? v : []; }

function repNum(v) { const n = Number(v); return Number.isFinite(n) ? n : 0; }

function reportIsRedirect(code) { const s = repNum(code); return s >= 300 && s <= 399; }

// A row that is an HTML page, by the back end's own test: it has a title, a main heading or a
// description, or its content type names HTML. Other files lack no title or description.
function rowLooksLikeHTML(row) {
  const r = row || {};
  return repHas(r.title) || repHas(r.h1) || repHas(r.description) || /html/i.test(String(r.content_type || ''));
}

// The counts over the lists as given (the light report's first 500 rows of each).
function reportCounts(rows, errors, ext) {
  const r = repList(rows);
  const c = {
    pages: r.length, errors: repList(errors).length, ext: repList(ext).length, answered: 0,
    redirects: 0, noTitle: 0, noDesc: 0, noindex: 0, slow: 0, withSchema: 0,
    loadSum: 0, wordSum: 0, imgSum: 0, imgNoAltSum: 0, pagesWithImages: 0,
    titleLenSum: 0, titles: 0, titleShort: 0, titleLong: 0,
    descLenSum: 0, descs: 0, descShort: 0, descLong: 0,
  };
  for (const row of r) {
    if (repNum(row.status) > 0) c.answered++;
    if (reportIsRedirect(row.status)) c.redirects++;
    if (row.indexed === 'no') c.noindex++;
    if (repNum(row.load_time_ms) > 2000) c.slow++;
    if (row.has_schema === true) c.withSchema++;
    c.loadSum += repNum(row.load_time_ms);
    c.wordSum += repNum(row.word_count);
    c.imgSum += repNum(row.img_count);
    c.imgNoAltSum += repNum(row.img_no_alt);
    if (repNum(row.img_count) > 0) c.pagesWithImages++;
    if (repHas(row.title)) {
      const n = rlen(row.title);
      c.titles++;
      c.titleLenSum += n;
      if (n < 10) c.titleShort++;
      if (n > 70) c.titleLong++;
    } else if (rowLooksLikeHTML(row)) {
      c.noTitle++;
    }
    if (repHas(row.description)) {
      const n = rlen(row.description);
      c.descs++;
      c.descLenSum += n;
      if (n < 50) c.descShort++;
      if (n > 170) c.descLong++;
    } else if (rowLooksLikeHTML(row)) {
      c.noDesc++;
    }
  }
  c.avgLoad = c.pages ? Math.round(c.loadSum / c.pages) : 0;
  c.avgWords = c.pages ? Math.round(c.wordSum / c.pages) : 0;
  c.avgTitleLen = c.titles ? Math.round(c.titleLenSum / c.titles) : 0;
  c.avgDescLen = c.descs ? Math.round(c.descLenSum / c.descs) : 0;
  return c;
}

// The back end's whole-crawl figures by the names of the counts they replace.
const REPORT_TOTAL_KEYS = [
  ['answered', 'answered'], ['redirects', 'redirects'], ['noTitle', 'noTitle'], ['noDesc', 'noDescription'],
  ['noindex', 'noindex'], ['slow', 'slow'], ['withSchema', 'withSchema'], ['avgLoad', 'avgLoadMs'],
  ['avgWords', 'avgWords'], ['imgSum', 'images'], ['imgNoAltSum', 'imagesNoAlt'], ['pagesWithImages', 'pagesWithImages'],
  ['titleShort', 'titleShort'], ['titleLong', 'titleLong'], ['avgTitleLen', 'avgTitleLen'],
  ['descShort', 'descShort'], ['descLong', 'descLong'], ['avgDescLen', 'avgDescLen'],
];

// Every count a screen shows, over the whole crawl: the table totals and the report totals of
// the payload replace the counts over its cut lists wherever it carries them.
function wholeCrawlCounts(rows, errors, ext, tableTotals, reportTotals) {
  const c = reportCounts(rows, errors, ext);
  const t = tableTotals && typeof tableTotals === 'object' ? tableTotals : {};
  const r = reportTotals && typeof reportTotals === 'object' ? reportTotals : {};
  const num = (v) => typeof v === 'number' && Number.isFinite(v);
  [['pages', 'internal'], ['errors', 'errors'], ['ext', 'external']].forEach(([field, key]) => { if (num(t[key])) c[field] = t[key]; });
  REPORT_TOTAL_KEYS.forEach(([field, key]) => { if (num(r[key])) c[field] = r[key]; });
  return c;
}

// A crawl in which no page got an HTTP answer (a closed port, a failed TLS handshake, a host
// that does not resolve) is no audit of the site.
function crawlGotNoAnswer(c) { return c.pages > 0 && c.answered === 0; }

// What the window says of such a crawl: that the site did not answer, with the first row's error.
function crawlFailureText(rows) {
  const first = repList(rows)[0] || {};
  const err = String(first.error_text || '').trim();
  return 'Сайт не ответил' + (err ? ': ' + err : '');
}

// The home page was answered over https: only then is the site shown as secure.
function homeAnsweredOverHTTPS(si) { const s = si || {}; return s.is_https === true && repNum(s.status) > 0; }

function reportLengthWithin(text, min, max) {
  if (!repHas(text)) return false;
  const n = rlen(text);
  return n >= min && n <= max;
}

// The 14 checks of the in-app score, in their order.
function reportScoreChecks(si, counts) {
  const s = si || {};
  return [
    homeAnsweredOverHTTPS(s),
    s.robots_exists === true && repList(s.robots_issues).length === 0,
    s.sitemap_exists === true,
    s.has_favicon === true,
    reportLengthWithin(s.title, 10, 70),
    reportLengthWithin(s.description, 50, 170),
    repHas(s.viewport),
    repHas(s.lang),
    repHas(s.og_title),
    repHas(s.canonical),
    counts.errors === 0,
    counts.noTitle === 0,
    counts.noDesc === 0,
    counts.noindex === 0,
  ];
}

function reportScore(si, counts) {
  const checks = reportScoreChecks(si, counts);
  const passed = checks.filter(Boolean).length;
  const failedPageChecks = checks.slice(11).filter((ok) => !ok).length;
  return {
    passed, total: checks.length,
    score: Math.round((passed / checks.length) * 100),
    warnings: counts.redirects + failedPageChecks,
  };
}

function reportScoreClass(score) { return score >= 80 ? 'clok' : (score >= 50 ? 'clwa' : 'cler'); }

// The error and warning bars: the count over the page rows (at least 1) times 300 per cent.
function reportBarWidth(count, pages) { return Math.min(100, (count / Math.max(1, pages)) * 300); }

// Groups of a duplicate table in order of first appearance, keyed as the back end groups them.
function reportDupeGroups(rows, field) {
  const groups = new Map();
  for (const row of repList(rows)) {
    const text = String(row[field] || '');
    const key = text.toLowerCase().replace(/\s+/g, ' ').trim();
    if (!key) continue;
    if (!groups.has(key)) groups.set(key, { text, rows: [] });
    groups.get(key).rows.push(row);
  }
  return Array.from(groups.values());
}

function reportPsClass(v) { return v >= 90 ? 'ok' : (v >= 50 ? 'wa' : 'er'); }

const REPORT_PS_METRICS = [
  ['LCP', 'ps_lcp', 4, 2.5, 'хорошо <2.5с'],
  ['FCP', 'ps_fcp', 3, 1.8, 'хорошо <1.8с'],
  ['CLS', 'ps_cls', 0.25, 0.1, 'хорошо <0.1'],
  ['TBT', 'ps_tbt', 600, 200, 'хорошо <200мс'],
  ['TTFB', 'ps_ttfb', 1800, 800, 'хорошо <800мс'],
  ['Speed Index', 'ps_si', null, null, ''],
];

function reportMetricClass(text, bad, warn) {
  if (bad === null) return '';
  const n = metricNumber(text);
  if (!Number.isFinite(n)) return '';
  return n > bad ? 'cler' : (n > warn ? 'clwa' : 'clok');
}

function reportPageSpeedShown(si) {
  const s = si || {};
  return s.ps_status === 'running' || repHas(s.ps_error) || repNum(s.ps_performance) > 0 || repNum(s.ps_mobile_performance) > 0;
}
