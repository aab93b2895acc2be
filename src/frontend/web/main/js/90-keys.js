// The keyboard shortcuts of the window.
function typingInField(target) {
  if (!target || !target.tagName) return false;
  const tag = target.tagName.toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable === true;
}

function onKeyDown(e) {
  const key = e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  const letter = typeof key === 'string' && key.length === 1 ? key.toLowerCase() : '';
  if (key === 'Escape') {
    closeEula();
    closeMenus();
    closeSplitMenus();
    return;
  }
  const tableRowKeys = isShown('screen-table') && !typingInField(e.target) && !!selectedTblRow;
  if (key === 'Enter' && !ctrl && tableRowKeys) {
    e.preventDefault();
    callIfBuilt('openSelectedRowURL');
    return;
  }
  if (ctrl && letter === 'c' && tableRowKeys && !hasSelectedCells()) {
    e.preventDefault();
    callIfBuilt('copySelectedOrRows');
    return;
  }
  if (key === 'F1') { e.preventDefault(); showHelp(); return; }
  if (key === 'F5') { e.preventDefault(); startAudit(); return; }
  if (key === 'F6') { e.preventDefault(); stopAudit(); return; }
  if (ctrl && letter === 'n') { e.preventDefault(); newAudit(); return; }
  if (ctrl && letter === 'o') { e.preventDefault(); openFolder(); return; }
  if (ctrl && letter === 's') { e.preventDefault(); callIfBuilt('saveCrawlProject'); }
}
