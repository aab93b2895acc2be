// Figures of the analysis views, computed from the loaded audit alone: the site-structure graph
// and its 2-D layouts, the word lists, the directory summary and the client issue rules.
// Nothing here touches the page.
const SITE_GRAPH_LIMITS = { pages: { nodes: 180, edges: 420 }, dirs: { nodes: 90, edges: 220 } };
const SITE_VIZ_COLORS = { error: '#ef4444', redirect: '#f59e0b', noindex: '#60a5fa', ok: '#22c55e', jsEdge: '#a855f7', edge: '#334155' };
const SITE_VIZ_W = 1000;
const SITE_VIZ_H = 600;

function clampInt(v, lo, hi) {
  const n = Math.trunc(Number(v));
  if (!Number.isFinite(n)) return lo;
  return Math.max(lo, Math.min(hi, n));
}

function firstChars(s, n) { return Array.from(String(s)).slice(0, n).join(''); }

function parsedURL(u) {
  try { return new URL(String(u)); } catch (e) { return null; }
}

function firstPathSegment(u) {
  const parsed = parsedURL(u);
  if (!parsed) return '';
  return parsed.pathname.split('/').filter((s) => s !== '')[0] || '';
}

function vizKey(url, dir) {
  const text = url === undefined || url === null ? '' : String(url);
  const parsed = parsedURL(text);
  if (!parsed) return text === '' ? '/' : text;
  if (dir) {
    const seg = firstPathSegment(text);
    return seg ? '/' + seg + '/' : '/';
  }
  return parsed.href.replace(/\/$/, '');
}

function vizLabel(key, dir) {
  if (dir) return key;
  const parsed = parsedURL(key);
  if (!parsed) return firstChars(key, 36);
  const segs = parsed.pathname.split('/').filter((s) => s !== '');
  return segs.length ? segs[segs.length - 1] : '/';
}

function siteVizColor(node) {
  const status = Number(node && node.status) || 0;
  if (status >= 400) return SITE_VIZ_COLORS.error;
  if (status >= 300) return SITE_VIZ_COLORS.redirect;
  if (node && node.indexed === false) return SITE_VIZ_COLORS.noindex;
  return SITE_VIZ_COLORS.ok;
}

function siteVizEdgeColor(edge) { return edge && edge.js ? SITE_VIZ_COLORS.jsEdge : SITE_VIZ_COLORS.edge; }

// `rows` and `links` default to the loaded audit.
function buildSiteGraphData(name, rows, links) {
  const viewName = String(name || '');
  const dir = /directory/i.test(viewName);
  const pageRows = Array.isArray(rows) ? rows : (Array.isArray(D.rows) ? D.rows : []);
  const linkRecords = Array.isArray(links) ? links : (Array.isArray(D.links) ? D.links : []);
  const limits = dir ? SITE_GRAPH_LIMITS.dirs : SITE_GRAPH_LIMITS.pages;
  const graph = { name: viewName, dir, totalRows: pageRows.length, nodes: [], edges: [], index: {} };
  const has = (key) => Object.prototype.hasOwnProperty.call(graph.index, key);
  pageRows.forEach((row) => {
    const r = row || {};
    const key = vizKey(r.url, dir);
    if (!has(key) && graph.nodes.length < limits.nodes) {
      graph.index[key] = graph.nodes.length;
      graph.nodes.push({ key, label: vizLabel(key, dir), count: 0, status: 200, depth: 0, indexed: true });
    }
    if (!has(key)) return;
    const node = graph.nodes[graph.index[key]];
    node.count += 1;
    node.status = Math.max(node.status, Number(r.status) || 0);
    node.depth = clampInt(r.crawl_depth || 0, 0, 10);
    if (r.indexed === 'no') node.indexed = false;
  });
  const pairs = new Set();
  const addEdge = (from, to, js) => {
    if (graph.edges.length >= limits.edges) return false;
    const source = vizKey(from, dir);
    const target = vizKey(to, dir);
    if (source === target || !has(source) || !has(target)) return true;
    const pair = source + '\n' + target;
    if (pairs.has(pair)) return true;
    pairs.add(pair);
    graph.edges.push({ source, target, js: js === true });
    return true;
  };
  for (const link of linkRecords) {
    if (!link || link.is_internal !== true) continue;
    if (!addEdge(link.source, link.target, link.from_js === true)) break;
  }
  if (!graph.edges.length) {
    for (const row of pageRows) {
      if (!row || !row.discovered_from) continue;
      if (!addEdge(row.discovered_from, row.url, false)) break;
    }
  }
  return graph;
}

function groupNodesByDepth(nodes) {
  const groups = new Map();
  nodes.forEach((node, i) => {
    const d = clampInt(node.depth, 0, 7);
    if (!groups.has(d)) groups.set(d, []);
    groups.get(d).push(i);
  });
  return groups;
}

// One position per node, in node order.
function siteViz2DPositions(graph, radial) {
  const nodes = graph && Array.isArray(graph.nodes) ? graph.nodes : [];
  const pos = new Array(nodes.length);
  const groups = groupNodesByDepth(nodes);
  const depths = Array.from(groups.keys()).sort((a, b) => a - b);
  if (!radial) {
    depths.forEach((d, k) => {
      const x = 60 + k * (SITE_VIZ_W - 120) / Math.max(1, depths.length - 1);
      const members = groups.get(d);
      members.forEach((ni, i) => { pos[ni] = { x, y: 42 + (i + 1) * (SITE_VIZ_H - 84) / (members.length + 1) }; });
    });
    return pos;
  }
  const maxDepth = Math.max(1, depths.length ? depths[depths.length - 1] : 0);
  depths.forEach((d) => {
    const members = groups.get(d);
    const n = members.length;
    let radius;
    if (d === 0) radius = n === 1 ? 0 : 28;
    else radius = 70 + d * (Math.min(SITE_VIZ_W, SITE_VIZ_H) * 0.37 / maxDepth);
    members.forEach((ni, i) => {
      const angle = 2 * Math.PI * i / Math.max(1, n) + d * 0.43;
      pos[ni] = { x: SITE_VIZ_W / 2 + Math.cos(angle) * radius, y: SITE_VIZ_H / 2 + Math.sin(angle) * radius };
    });
  });
  return pos;
}

function siteVizNodeRadius(node) { return Math.max(5, Math.min(15, 5 + Math.sqrt(Number(node.count) || 0) * 2.4)); }

// The 3-D spiral: pages wind along the x axis by depth, by the golden angle.
function siteViz3DPosition(i, depth) {
  const d = clampInt(depth, 0, 10);
  const angle = i * 2.399963229728653 + d * 0.37;
  const radius = d === 0 ? 0.2 : 1.2 + d * 0.72;
  return { x: (d - 3.5) * 1.25, y: Math.cos(angle) * radius, z: Math.sin(angle) * radius };
}

// A word written as a whole number without leading zeros sorts before all others among equals.
function isWholeNumberWord(w) { return /^(0|[1-9][0-9]*)$/.test(w) && Number(w) <= 4294967294; }

function wordCloudText(kind, rows) {
  const pageRows = Array.isArray(rows) ? rows : (Array.isArray(D.rows) ? D.rows : []);
  const counts = new Map();
  pageRows.forEach((row) => {
    const r = row || {};
    const parts = kind === 'anchor'
      ? (Array.isArray(r.outlinks) ? r.outlinks : [])
      : [r.title, r.description, r.h1, r.text_snippet];
    const text = parts.map((p) => (p === undefined || p === null ? '' : String(p))).join(' ')
      .toLowerCase().replace(/[^\p{L}\p{N}\s-]/gu, ' ');
    text.split(/\s+/).forEach((w) => {
      if (Array.from(w).length > 3) counts.set(w, (counts.get(w) || 0) + 1);
    });
  });
  const words = Array.from(counts.keys());
  const numbers = words.filter(isWholeNumberWord).sort((a, b) => Number(a) - Number(b));
  const ordered = numbers.concat(words.filter((w) => !isWholeNumberWord(w)));
  return ordered.map((w) => [w, counts.get(w)]).sort((a, b) => b[1] - a[1]).slice(0, 40)
    .map(([w, n]) => w + ' (' + n + ')');
}

function directorySummary(rows) {
  const pageRows = Array.isArray(rows) ? rows : (Array.isArray(D.rows) ? D.rows : []);
  const counts = new Map();
  pageRows.forEach((row) => {
    const seg = firstPathSegment(row && row.url);
    const key = seg ? '/' + seg + '/' : '/';
    counts.set(key, (counts.get(key) || 0) + 1);
  });
  return Array.from(counts.entries()).sort((a, b) => b[1] - a[1]).slice(0, 20).map(([k, n]) => k + ' — ' + n);
}

function uiUsesHTTPS(row) {
  const u = String((row && row.url) || '').trim().toLowerCase();
  if (u.startsWith('https://')) return true;
  if (u.startsWith('http://')) return false;
  return !!(row && row.is_https);
}

function uiCspFrameProtected(csp) {
  return String(csp || '').split(';').some((part) => part.trim().toLowerCase().split(/\s+/)[0] === 'frame-ancestors');
}

function rowStatus(row) { return Number(row && row.status) || 0; }
function blankText(v) { return v === undefined || v === null || String(v).trim() === ''; }
function secure200(row) { return uiUsesHTTPS(row) && rowStatus(row) === 200; }

const CLIENT_ISSUE_RULES = [
  ['High', 'No Response 0', (r) => rowStatus(r) === 0, 'Recrawl 0, then check timeout/firewall/WAF.', 'response', 'zero'],
  ['High', '4xx/5xx pages', (r) => rowStatus(r) >= 400, 'Fix broken pages or redirects; check source pages in Inlinks.', 'response', '4xx'],
  ['High', 'HTTP / not secure URLs', (r) => !uiUsesHTTPS(r), 'Move URLs to HTTPS and update internal links.', 'security', 'http'],
  ['High', 'Mixed content', (r) => (Number(r.mixed_content_count) || 0) > 0, 'Replace http resources with https versions.', 'security', 'mixed'],
  ['Medium', 'Missing Title', (r) => blankText(r.title), 'Write unique page titles.', 'titles', 'missing'],
  ['Medium', 'Duplicate Title', 'titleDupes', 'Make duplicate titles unique.', 'titles', 'duplicate'],
  ['Medium', 'Missing Description', (r) => blankText(r.description), 'Write meta descriptions for important pages.', 'descriptions', 'missing'],
  ['Medium', 'Duplicate Description', 'descDupes', 'Make duplicate descriptions unique.', 'descriptions', 'duplicate'],
  ['Medium', 'Missing canonical', (r) => blankText(r.canonical), 'Add canonical URLs where needed.', 'canonicals', 'missing'],
  ['Medium', 'Images missing alt', (r) => (Number(r.img_no_alt) || 0) > 0, 'Add meaningful alt text.', 'images', 'missingAlt'],
  ['Medium', 'Missing HSTS', (r) => secure200(r) && blankText(r.hsts), 'Enable Strict-Transport-Security on HTTPS pages.', 'security', 'missingHsts'],
  ['Low', 'Missing CSP', (r) => secure200(r) && blankText(r.csp), 'Add a tested Content-Security-Policy.', 'security', 'missingCsp'],
  ['Low', 'Missing frame protection', (r) => secure200(r) && blankText(r.x_frame_options) && !uiCspFrameProtected(r.csp), 'Add X-Frame-Options or CSP frame-ancestors.', 'security', 'missingXFrame'],
  ['Low', 'Missing X-Content-Type-Options', (r) => secure200(r) && blankText(r.x_content_type_options), 'Add X-Content-Type-Options: nosniff.', 'security', 'missingXContent'],
  ['Low', 'Missing Referrer-Policy', (r) => secure200(r) && blankText(r.referrer_policy), 'Configure a suitable Referrer-Policy.', 'security', 'missingReferrer'],
  ['Low', 'URL issues', (r) => Array.isArray(r.url_issues) && r.url_issues.length > 0, 'Clean long URLs, parameters, underscores and uppercase paths.', 'url', 'all'],
];

const ISSUE_PRIORITY_WEIGHT = { High: 3, Medium: 2, Low: 1 };

// Every rule with its count, in rule order; `audit` defaults to the loaded audit.
function issueLibrary(audit) {
  const a = audit || D;
  const rows = Array.isArray(a.rows) ? a.rows : [];
  return CLIENT_ISSUE_RULES.map(([priority, issue, test, action, tab, filter]) => {
    const count = typeof test === 'string'
      ? (Array.isArray(a[test]) ? a[test].length : 0)
      : rows.filter((r) => test(r || {})).length;
    return { priority, issue, count, action, tab, filter };
  });
}

// The rules that found something, weightiest first, then by count.
function rankedClientIssues(audit) {
  return issueLibrary(audit).filter((r) => r.count > 0)
    .sort((a, b) => (ISSUE_PRIORITY_WEIGHT[b.priority] - ISSUE_PRIORITY_WEIGHT[a.priority]) || (b.count - a.count));
}

// The summary of the given rows; without rows, of the loaded audit: its counts over the whole
// crawl, its directories over the loaded rows (said so when they are only the first ones).
function crawlSummaryLines(rows) {
  if (!Array.isArray(rows)) {
    const c = loadedAuditCounts();
    const loaded = repList(D.rows);
    return ['Pages: ' + c.pages, 'No response: ' + (c.pages - c.answered), 'Errors 4xx/5xx: ' + c.errors,
      'Redirects: ' + c.redirects, 'Missing title: ' + c.noTitle, 'Missing description: ' + c.noDesc,
      'Directories' + (loadedRowsAreSample() ? ' (' + sampleNote(loaded.length) + ')' : '') + ':'].concat(directorySummary(loaded));
  }
  const count = (test) => rows.filter((r) => test(r || {})).length;
  return ['Pages: ' + rows.length,
    'No response: ' + count((r) => rowStatus(r) === 0),
    'Errors 4xx/5xx: ' + count((r) => rowStatus(r) >= 400),
    'Redirects: ' + count((r) => rowStatus(r) >= 300 && rowStatus(r) <= 399),
    'Missing title: ' + count((r) => blankText(r.title)),
    'Missing description: ' + count((r) => blankText(r.description)),
    'Directories:'].concat(directorySummary(rows));
}

// The words a screen that shows only the loaded rows puts beside them.
function sampleNote(n) { return tr('первые ' + n + ' страниц', 'first ' + n + ' pages'); }

function sitemapPreviewURLs(rows) {
  const pageRows = Array.isArray(rows) ? rows : (Array.isArray(D.rows) ? D.rows : []);
  return pageRows.filter((r) => r && rowStatus(r) >= 200 && rowStatus(r) <= 399 && r.indexed !== 'no').map((r) => String(r.url || ''));
}
