// Text helpers shared by every part of the page; no DOM is touched here.
function esc(s) {
  if (s === null || s === undefined) return '';
  const text = String(s);
  if (!/[&<>"']/.test(text)) return text;
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

// Characters (code points) of the text, counted without building an array of them: a crawled
// title may run to a megabyte.
function rlen(s) {
  if (!s) return 0;
  const text = String(s);
  const pairs = text.match(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g);
  return text.length - (pairs ? pairs.length : 0);
}

// The first `limit` UTF-16 units of a text to show, with "…" where it is cut (never inside a
// surrogate pair). Laying out a megabyte of text in a cell or a pane costs the page seconds;
// copying and searching keep using the whole value.
function shownText(s, limit) {
  const text = s === null || s === undefined ? '' : String(s);
  if (text.length <= limit) return text;
  let end = limit;
  const c = text.charCodeAt(end - 1);
  if (c >= 0xd800 && c <= 0xdbff) end--;
  return text.slice(0, end) + '…';
}

function fmtSize(b) {
  const n = Number(b);
  if (!n) return '—';
  if (n < 1024) return n + ' B';
  if (n < 1048576) return Math.floor(n / 1024) + ' KB';
  return (n / 1048576).toFixed(1) + ' MB';
}

// Leading-digits integer read: "12abc" gives 12, "3.9" gives 3, anything else NaN.
function leadingInt(v) {
  return parseInt(String(v === null || v === undefined ? '' : v).trim(), 10);
}

// The number of a PageSpeed metric text: the first number in it, wherever it stands
// ("2.5 s", "2,9 s", "350 ms", "Root document took 1,230 ms"). Groups of three digits after a
// comma or a no-break space are thousands; a final "." or "," starts the fraction. NaN when the
// text holds no digit.
function metricNumber(text) {
  const m = /(?:([1-9]\d{0,2}(?:[,\u00a0\u202f]\d{3}(?!\d))+)|(\d+))(?:[.,](\d+))?/
    .exec(String(text === null || text === undefined ? '' : text));
  if (!m) return NaN;
  const whole = (m[1] || m[2]).replace(/\D/g, '');
  return parseFloat(m[3] ? whole + '.' + m[3] : whole);
}

function safeJSON(text, fallback) {
  try {
    const v = JSON.parse(text);
    return v === null || v === undefined ? fallback : v;
  } catch (e) {
    return fallback;
  }
}

function readStore(key) {
  try { return localStorage.getItem(key); } catch (e) { return null; }
}

function writeStore(key, value) {
  try { localStorage.setItem(key, value); } catch (e) { /* storage full or unavailable */ }
}

function removeStore(key) {
  try { localStorage.removeItem(key); } catch (e) { /* storage unavailable */ }
}

// An address without its scheme ("https://example.com/" gives "example.com/").
function withoutScheme(url) {
  return String(url === null || url === undefined ? '' : url).replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
}

// A count read from an answer: its number, else 0.
function countValue(v) {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}
