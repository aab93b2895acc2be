// Suggestions under the start URL field: the addresses of earlier crawls from the history.
const URL_SUGGEST_MAX = 12;

function dropHttpScheme(text) { return String(text || '').replace(/^https?:\/\//i, ''); }

// The history's addresses in history order, without empty ones and without repeats that differ
// only in letter case, at most 12.
function urlSuggestCandidates() {
  const seen = new Set();
  const out = [];
  for (const entry of historyCache) {
    const e = entry || {};
    const address = String(e.base_url || e.url || '');
    if (!address) continue;
    const key = address.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(address);
    if (out.length >= URL_SUGGEST_MAX) break;
  }
  return out;
}

function matchingUrlSuggestions(typed) {
  const needle = dropHttpScheme(String(typed || '').trim().toLowerCase());
  return urlSuggestCandidates().filter((address) => !needle || address.toLowerCase().includes(needle));
}

function urlSuggestHost(address) { return withoutScheme(address).replace(/\/+$/, ''); }

function renderUrlSuggest(typed) {
  const box = $('urlSuggest');
  if (!box) return;
  const list = matchingUrlSuggestions(typed);
  if (!list.length) { closeUrlSuggest(); return; }
  box.textContent = '';
  const head = textElement('div', 'url-suggest-head');
  head.appendChild(textElement('span', '', 'Сохранённые сайты'));
  const close = textElement('button', 'url-suggest-close', '×');
  close.type = 'button';
  close.setAttribute('aria-label', 'Закрыть');
  head.appendChild(close);
  box.appendChild(head);
  list.forEach((address) => {
    const b = textElement('button', 'url-suggest-item');
    b.type = 'button';
    b.dataset.url = address;
    b.appendChild(textElement('span', 'url-suggest-host', urlSuggestHost(address)));
    b.appendChild(textElement('span', 'url-suggest-url', address));
    box.appendChild(b);
  });
  box.hidden = false;
}

function pickUrlSuggest(address) {
  const field = $('urlInp');
  field.value = String(address || '');
  field.focus();
  closeUrlSuggest();
}

function closeUrlSuggest() {
  const box = $('urlSuggest');
  if (box) box.hidden = true;
}

function bindUrlSuggest() {
  $('urlSuggest').addEventListener('click', (e) => {
    if (e.target.closest('.url-suggest-close')) { closeUrlSuggest(); return; }
    const item = e.target.closest('.url-suggest-item[data-url]');
    if (item) pickUrlSuggest(item.dataset.url);
  });
}

bindUrlSuggest();
