// Text helpers shared by every part of the page; no DOM is touched here.
function esc(s) {
  if (s === null || s === undefined) return '';
  const text = String(s);
  if (!/[&<>"']/.test(text)) return text;
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function rlen(s) {
  if (!s) return 0;
  return Array.from(String(s)).length;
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
