// DOM helpers of the page.
function $(id) { return document.getElementById(id); }
function show(id) { const el = $(id); if (el) { el.hidden = false; el.style.display = 'flex'; } }
function hide(id) { const el = $(id); if (el) { el.style.display = 'none'; el.hidden = true; } }
function isShown(id) { const el = $(id); return !!el && !el.hidden && el.style.display !== 'none'; }
function setText(id, text) { const el = $(id); if (el) el.textContent = text === undefined || text === null ? '' : String(text); }

// An element with a class and a text; the text goes in as text, never as markup.
function textElement(tag, className, text) {
  const n = document.createElement(tag);
  if (className) n.className = className;
  if (text !== undefined && text !== null) n.textContent = String(text);
  return n;
}
