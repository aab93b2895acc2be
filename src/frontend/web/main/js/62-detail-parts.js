// The pieces the detail views are made of. Every crawled value goes in as text.
const DETAIL_ADDRESS_CAP = 120;
const DETAIL_LINK_CAP = 160;
// What the pane shows of one value: the whole of any real one, not the megabyte of a hostile page.
const DETAIL_TEXT_LIMIT = 20000;

function isEmptyDetailValue(v) {
  return v === undefined || v === null || v === '' || (Array.isArray(v) && v.length === 0);
}

// A name and its value; an empty value shows a muted dash. Lines of a list value stand one
// under the other.
function detailPair(name, value) {
  const row = textElement('div', 'dp-pair');
  row.appendChild(textElement('div', 'dp-name', name));
  const cell = textElement('div', 'dp-value');
  if (isEmptyDetailValue(value)) {
    cell.appendChild(textElement('span', 'smu', '—'));
  } else if (Array.isArray(value)) {
    value.forEach((line) => cell.appendChild(textElement('div', 'dp-line', shownText(line, DETAIL_TEXT_LIMIT))));
  } else {
    cell.textContent = shownText(value, DETAIL_TEXT_LIMIT);
  }
  row.appendChild(cell);
  return row;
}

function detailPairs(pairs) {
  const box = textElement('div', 'dp-pairs');
  pairs.forEach(([name, value]) => box.appendChild(detailPair(name, value)));
  return box;
}

function detailListOf(v) { return Array.isArray(v) ? v : []; }

function detailYesNo(v) { return v ? 'Да' : 'Нет'; }

function detailJoined(v, sep) { return Array.isArray(v) ? v.join(sep) : (v || ''); }

function detailHeading(text) { return textElement('div', 'dp-heading', text); }

function detailEmpty(text) { return textElement('div', 'dp-empty smu', text); }

function isDetailWebAddress(v) { return /^https?:\/\//i.test(String(v)); }

// An address entry: the table's address cell; a double click on it opens the address.
function detailAddress(address) {
  const n = textElement('span', 'dp-addr');
  n.innerHTML = addrCell(address);
  return n;
}

function detailAddressList(items, emptyText) {
  const list = detailListOf(items);
  if (!list.length) return detailEmpty(emptyText || 'No data');
  const box = textElement('div', 'dp-list');
  list.slice(0, DETAIL_ADDRESS_CAP).forEach((entry) => {
    const item = textElement('div', 'dp-item');
    if (isDetailWebAddress(entry)) item.appendChild(detailAddress(entry));
    else item.textContent = String(entry);
    box.appendChild(item);
  });
  return box;
}

function linkSummaryLine(l) {
  const parts = [];
  if (!isEmptyDetailValue(l.anchor)) parts.push('anchor: ' + l.anchor);
  if (!isEmptyDetailValue(l.image_alt)) parts.push('alt: ' + l.image_alt);
  if (!isEmptyDetailValue(l.rel)) parts.push('rel: ' + l.rel);
  parts.push('status: ' + (l.status || l.target_status || 0));
  parts.push(l.type || l.link_type || 'link');
  return parts.join(' · ');
}

function detailLinkList(links, emptyText) {
  const list = detailListOf(links);
  if (!list.length) return detailEmpty(emptyText || 'No data');
  const box = textElement('div', 'dp-list');
  list.slice(0, DETAIL_LINK_CAP).forEach((raw) => {
    const l = raw && typeof raw === 'object' ? raw : {};
    const item = textElement('div', 'dp-link');
    const line = textElement('div', 'dp-link-ends');
    line.appendChild(detailAddress(l.source || l.source_url || ''));
    line.appendChild(textElement('span', 'dp-arrow', ' → '));
    line.appendChild(detailAddress(l.target || l.target_url || ''));
    item.appendChild(line);
    item.appendChild(textElement('div', 'dp-link-meta smu', linkSummaryLine(l)));
    box.appendChild(item);
  });
  return box;
}

// Page links in a list: loading and failure say so in place of the list's own empty text.
function pageLinkList(state, links, emptyText) {
  if (state.loading) return detailLinkList([], tr('Загружаю ссылки страницы...', 'Loading page links...'));
  if (state.error) return detailLinkList([], tr('Не удалось загрузить ссылки страницы: ', 'Could not load page links: ') + state.error);
  return detailLinkList(links, emptyText);
}

function detailPre(text, emptyText) {
  if (isEmptyDetailValue(text)) return detailEmpty(emptyText);
  return textElement('pre', 'dp-pre', shownText(text, DETAIL_TEXT_LIMIT));
}

function statusZeroNote(row, status) {
  if (Number(status) !== 0) return null;
  const note = textElement('div', 'dp-note', tr(
    'Статус 0 значит, что корректный HTTP-ответ не получен. Используй Recrawl 0 вручную после проверки таймаута, WAF и количества потоков.',
    'Status 0 means no valid HTTP response was received. Use Recrawl 0 manually after checking timeouts, WAF rules, and worker count.'));
  if (!isEmptyDetailValue(row.error_text)) note.appendChild(textElement('div', 'dp-note-error', row.error_text));
  return note;
}

// "Открыть" stands only where it can open something: a row whose open address is an http or
// https address (an issue's open address would be its section word, a link's may be javascript:).
function detailActions(row) {
  const box = textElement('div', 'dp-actions');
  if (isDetailWebAddress(rowOpenURL(row))) {
    const open = textElement('button', 'btn', 'Открыть');
    open.type = 'button';
    open.dataset.detailAction = 'open';
    box.appendChild(open);
  }
  const hand = textElement('button', 'btn', 'Передать ZelvoFix');
  hand.type = 'button';
  hand.dataset.detailAction = 'tovak';
  box.appendChild(hand);
  return box;
}
