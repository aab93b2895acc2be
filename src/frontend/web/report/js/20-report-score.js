'use strict';
// The report page's counts over the whole page lists and its 15-check score.
// A row that is an HTML page, by the back end's own test: a title, main heading or description,
// or a content type that names HTML. Other files (a .ly score, a .txt.gz archive) lack neither.
function rpLooksLikeHTML(r) {
  return rpHas(r.title) || rpHas(r.h1) || rpHas(r.description) || /html/i.test(String(r.content_type || ''));
}

// The home page was answered over https: only then is the connection called secure.
function rpAnsweredOverHTTPS(si) { return si.is_https === true && rpNum(si.status) > 0; }

function rpCounts(payload) {
  const rows = rpList(payload.internal);
  const c = {
    pages: rows.length, errors: rpList(payload.errors).length, ext: rpList(payload.external).length, answered: 0,
    redirects: 0, noTitle: 0, noDesc: 0, noindex: 0, slow: 0, withSchema: 0, loadSum: 0, wordSum: 0,
    imgSum: 0, imgNoAltSum: 0, pagesWithImages: 0, titleLenSum: 0, titles: 0, titleShort: 0, titleLong: 0,
    descLenSum: 0, descs: 0, descShort: 0, descLong: 0,
  };
  for (const r of rows) {
    const status = rpNum(r.status);
    if (status > 0) c.answered++;
    if (status >= 300 && status <= 399) c.redirects++;
    if (r.indexed === 'no') c.noindex++;
    if (rpNum(r.load_time_ms) > 2000) c.slow++;
    if (r.has_schema === true) c.withSchema++;
    c.loadSum += rpNum(r.load_time_ms);
    c.wordSum += rpNum(r.word_count);
    c.imgSum += rpNum(r.img_count);
    c.imgNoAltSum += rpNum(r.img_no_alt);
    if (rpNum(r.img_count) > 0) c.pagesWithImages++;
    if (rpHas(r.title)) {
      const n = rlen(r.title);
      c.titles++; c.titleLenSum += n;
      if (n < 10) c.titleShort++;
      if (n > 70) c.titleLong++;
    } else if (rpLooksLikeHTML(r)) c.noTitle++;
    if (rpHas(r.description)) {
      const n = rlen(r.description);
      c.descs++; c.descLenSum += n;
      if (n < 50) c.descShort++;
      if (n > 170) c.descLong++;
    } else if (rpLooksLikeHTML(r)) c.noDesc++;
  }
  c.avgLoad = c.pages ? Math.round(c.loadSum / c.pages) : 0;
  c.avgWords = c.pages ? Math.round(c.wordSum / c.pages) : 0;
  c.avgTitleLen = c.titles ? Math.round(c.titleLenSum / c.titles) : 0;
  c.avgDescLen = c.descs ? Math.round(c.descLenSum / c.descs) : 0;
  return c;
}

function rpLengthWithin(text, min, max) {
  if (!rpHas(text)) return false;
  const n = rlen(text);
  return n >= min && n <= max;
}

function rpScore(si, c) {
  const checks = [
    rpAnsweredOverHTTPS(si),
    rpLengthWithin(si.title, 10, 70),
    rpLengthWithin(si.description, 50, 170),
    si.robots_exists === true && rpList(si.robots_issues).length === 0,
    si.sitemap_exists === true,
    si.has_favicon === true,
    rpHas(si.viewport),
    rpHas(si.lang),
    rpHas(si.charset),
    rpHas(si.og_title),
    rpHas(si.canonical),
    c.errors === 0,
    c.noTitle === 0,
    c.noDesc === 0,
    c.noindex === 0,
  ];
  const passed = checks.filter(Boolean).length;
  return {
    passed, total: checks.length,
    score: Math.round((passed / checks.length) * 100),
    warnings: c.redirects + checks.slice(12).filter((ok) => !ok).length,
  };
}

// No page got an HTTP answer: the site was not audited and has no score.
function rpNoAnswer(c) { return c.pages > 0 && c.answered === 0; }

function rpScoreClass(score) { return score >= 80 ? 'ok' : (score >= 50 ? 'warn' : 'bad'); }

// The error and warning bars: the count over the 15 checks times 250 per cent.
function rpBarWidth(count) { return Math.min(100, (count / 15) * 250); }
