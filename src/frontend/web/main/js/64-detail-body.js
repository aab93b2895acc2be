// The detail pane's body for the selected row, and the pane's clicks.
function detailRowHas(row, key) { return !isEmptyDetailValue(row[key]); }

// The view of a row, by its kind, tested in this order.
function detailViewNodes(row, tab) {
  // A link record names both ends, on the links tab and elsewhere.
  if (detailRowHas(row, 'source') && detailRowHas(row, 'target')) return linkDetailView(row);
  if (detailRowHas(row, 'code') || detailRowHas(row, 'issue_code')) return issueDetailView(row);
  if (tblTab === 'compare' || detailRowHas(row, 'change')) return compareDetailView(row);
  if (detailRowHas(row, 'issue')) return issueTableDetailView(row);
  return pageDetailView(row, tab);
}

function renderDetailBody() {
  const body = $('detailBody');
  if (!body) return;
  const tab = shownDetailTab();
  body.textContent = '';
  const row = selectedTblRow && typeof selectedTblRow === 'object' ? selectedTblRow : null;
  if (!row) {
    body.appendChild(detailEmpty(tr('Выбери строку в таблице, чтобы открыть детали URL.', 'Select a table row to open URL details.')));
    return;
  }
  detailViewNodes(row, tab).forEach((n) => { if (n) body.appendChild(n); });
}

function runDetailAction(action) {
  const row = selectedTblRow;
  if (action === 'open') { if (row) openURLValue(rowOpenURL(row)); return; }
  if (action === 'tovak') tovakSendSelectedRow();
}

function bindDetailPane() {
  const pane = $('tblDetail');
  if (!pane) return;
  pane.addEventListener('click', (e) => {
    const tab = e.target.closest('[data-detail-tab]');
    if (tab) { switchDetailTab(tab.dataset.detailTab); return; }
    const action = e.target.closest('[data-detail-action]');
    if (action) runDetailAction(action.dataset.detailAction);
  });
  pane.addEventListener('dblclick', (e) => {
    const address = e.target.closest('.cell-url');
    if (address) openURLValue(address.textContent);
  });
}

bindDetailPane();
