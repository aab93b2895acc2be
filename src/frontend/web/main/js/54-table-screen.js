// The table screen: views, the tab strip with its badges, the hidden-tabs preference, the
// filter list, the search pause and the showing of a tab's rows.
const SEO_TABS_KEY = 'kestrum_seo_tabs';
let tblSearchTimer = null;

function defaultCopyHint() { return isEn() ? ui().table[1] : 'Выдели ячейки мышью, Ctrl+C'; }

function setCopyHint(text) { setText('copyHint', text ? String(text) : defaultCopyHint()); }

function hiddenSeoTabPrefs() {
  const obj = safeJSON(readStore(SEO_TABS_KEY), null);
  return obj && typeof obj === 'object' && !Array.isArray(obj) ? obj : {};
}

function visibleSeoTabs() {
  const prefs = hiddenSeoTabPrefs();
  let tabs = SEO_TABS.filter((t) => prefs[t.key] !== false);
  if (!tabs.length) {
    removeStore(SEO_TABS_KEY);
    tabs = SEO_TABS.slice();
  }
  if (!tabs.some((t) => t.key === tblTab)) tblTab = tabs[0].key;
  return tabs;
}

function renderSeoChecks() {
  const mount = $('seoTabsMount');
  if (!mount) return;
  if (!mount.dataset.placed) {
    mount.dataset.placed = '1';
    const card = mount.closest('.set-card');
    const label = card && card.previousElementSibling;
    const keyField = $('contentWatchKey');
    let heading = keyField ? keyField.closest('.set-card') : null;
    while (heading && !heading.classList.contains('set-label')) heading = heading.previousElementSibling;
    if (card && label && heading && heading.parentNode) {
      heading.parentNode.insertBefore(label, heading);
      heading.parentNode.insertBefore(card, heading);
    }
    mount.addEventListener('change', (e) => {
      const box = e.target.closest('input[data-seo-tab]');
      if (box) setSeoTabEnabled(box.dataset.seoTab, box.checked);
    });
  }
  const visible = new Set(visibleSeoTabs().map((t) => t.key));
  mount.innerHTML = '<div class="seo-checks">' + SEO_TABS.map((t) => '<label class="seo-check"><input type="checkbox" data-seo-tab="' +
    esc(t.key) + '"' + (visible.has(t.key) ? ' checked' : '') + '><span>' + esc(seoTabLabel(t.key)) + '</span></label>').join('') + '</div>';
}

function setSeoTabEnabled(tab, enabled) {
  const prefs = hiddenSeoTabPrefs();
  if (enabled) {
    delete prefs[tab];
    writeStore(SEO_TABS_KEY, JSON.stringify(prefs));
  } else if (!SEO_TABS.some((t) => t.key !== tab && prefs[t.key] !== false)) {
    setStatus('warn', 'Нельзя скрыть все вкладки таблицы');
  } else {
    prefs[tab] = false;
    writeStore(SEO_TABS_KEY, JSON.stringify(prefs));
  }
  renderSeoChecks();
  if (isShown('screen-table')) renderTbl();
  else renderSeoTabs();
}

function renderSeoTabs() {
  const strip = $('seoTabStrip');
  if (!strip) return;
  const tabs = visibleSeoTabs();
  strip.innerHTML = tabs.map((t) => '<button type="button" class="seo-tab' + (t.key === tblTab ? ' active' : '') + '" data-tab="' +
    esc(t.key) + '">' + esc(seoTabLabel(t.key)) + '<span class="tab-badge" id="tb_' + esc(t.key) + '">' + tabCount(t.key) + '</span></button>').join('');
  scrollActiveTabIntoStrip();
}

// The active tab lies inside the strip with 12 pixels to spare at the side where it was cut off.
function scrollActiveTabIntoStrip() {
  const strip = $('seoTabStrip');
  const btn = strip && strip.querySelector('.seo-tab.active');
  if (!btn) return;
  const left = btn.offsetLeft - strip.offsetLeft;
  const right = left + btn.offsetWidth;
  if (left < strip.scrollLeft) strip.scrollLeft = Math.max(0, left - 12);
  else if (right > strip.scrollLeft + strip.clientWidth) strip.scrollLeft = right - strip.clientWidth + 12;
}

function updateTblBadges() {
  const strip = $('seoTabStrip');
  const badges = strip ? strip.querySelectorAll('.tab-badge') : [];
  if (!badges.length) renderSeoTabs();
  else badges.forEach((b) => { b.textContent = tabCount(b.id.slice(3)); });
  setText('tblStatPages', tabCount('internal'));
  setText('tblStatErrors', tabCount('errors'));
  setText('tblStatExt', tabCount('external'));
  setText('tblStatSel', selectedTblRow ? '1' : '0');
}

function renderTblFilter() {
  const sel = $('tblFilterSel');
  const options = tblFilterOptions(tblTab);
  if (!options.some((o) => o[0] === tblFilter)) tblFilter = 'all';
  if (!sel) return;
  sel.innerHTML = options.map(([k, label]) => '<option value="' + esc(k) + '">' + esc(label) + '</option>').join('');
  sel.value = tblFilter;
}

function setTblFilter(keyword) {
  tblFilter = keyword || 'all';
  if (PAGED_TABS.has(tblTab)) resetPagedTab(tblTab);
  applyTblFilter(false);
}

function scheduleTblFilter() {
  clearTimeout(tblSearchTimer);
  tblSearchTimer = setTimeout(() => {
    tblSearchTimer = null;
    applyTblFilter(false);
  }, 260);
}

function resetTblScroll() {
  tblVirtualStart = 0;
  clearTblSelection();
  const wrap = $('tblWrap');
  if (wrap) wrap.scrollTop = 0;
}

function showTblCounters(shown, total) {
  setText('tblShown', shown);
  setText('tblTotal', total);
}

function applyTblFilter(keepScroll) {
  const started = performance.now();
  const tab = tblTab;
  if (PAGED_TABS.has(tab)) {
    const key = pagedParamKey(tab);
    let st = pagedStateFor(tab);
    if (st.paramKey && st.paramKey !== key) { resetPagedTab(tab); st = pagedStateFor(tab); }
    if (!st.rows.length && !st.loading && st.hasMore !== false) loadPagedRows(tab, false);
    st = pagedStateFor(tab);
    const total = typeof st.total === 'number' ? st.total : st.rows.length;
    tblRows = st.rows;
    tblFilteredTotal = total;
    if (!keepScroll) resetTblScroll();
    buildTblBody(!keepScroll);
    const held = st.rows.length;
    showTblCounters(held + (total > held ? tr(' из ', ' of ') + total : ''), total);
    if (st.loading) setCopyHint(tr('Загружаю данные вкладки...', 'Loading tab data...'));
    else if (st.hasMore && held < total) setCopyHint(tr('Порционная загрузка: ', 'Paged loading: ') + held + tr(' из ', ' of ') + total);
    else setCopyHint('');
  } else {
    const all = pageSpeedRows(D.si);
    const search = tblSearchText();
    let rows = all.filter((r) => matchTblFilter(r) && passesTblSearch(r, search));
    const c = tblSort.col >= 0 ? tblColumns()[tblSort.col] : null;
    if (c) rows = sortLocalRows(rows, c.k, tblSort.asc);
    tblRows = rows;
    tblFilteredTotal = rows.length;
    resetTblScroll();
    buildTblBody(true);
    showTblCounters(rows.length, all.length);
    setCopyHint(rows.length > 500 ? 'Виртуальный скролл: в DOM только видимые строки из ' + rows.length : '');
  }
  updateTblBadges();
  logTableBuild('[ZerurIVU table]', started);
}

// The keyword test of the page itself, for the rows the page makes (the PageSpeed tab).
function matchTblFilter(row) { return matchTblFilterOn(tblTab, tblFilter, row, D.rows); }

function relabelTableTexts() {
  setText('tblOfLabel', tr('из', 'of'));
  setButtonLabel($('tblRecrawlBtn'), 'Recrawl 0');
}

function renderTbl() {
  makeCols();
  visibleSeoTabs();
  ensureHeavyTabData(tblTab);
  renderSeoTabs();
  if (typeof renderDetailTabs === 'function') renderDetailTabs();
  renderTblFilter();
  buildTblHeader();
  bindTblGridOnce();
  applyTblFilter(false);
  updateTblBadges();
  relabelTableTexts();
}

function selectTblTab(tab) {
  tblTab = tab;
  tblSort = { col: -1, asc: true };
  tblFilter = 'all';
  clearTblSelection();
}

function switchTab(tab) {
  selectTblTab(tab);
  ensureHeavyTabData(tab);
  renderTbl();
  scrollActiveTabIntoStrip();
}

function reportHeaderDomain() {
  const base = String((D.si && D.si.base_url) || '');
  return base.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '') || '—';
}

function showTableScreen(nav) {
  showAppScreen('screen-table', nav || 'navCurrent', 'flex');
  const domain = $('reportDomain') ? $('reportDomain').textContent : '';
  setText('tableDomain', domain && domain !== '—' ? domain : reportHeaderDomain());
  updateTblBadges();
  renderTbl();
}

function switchView(view, nav) {
  setNav(nav || 'navCurrent');
  closeMenus();
  if (!hasLoadedAudit()) { showReports(); return; }
  if (view === 'report') { showReport(nav || 'navCurrent'); return; }
  showTableScreen(nav);
}

function openTableTab(tab) {
  if (!hasLoadedAudit()) { showReports(); return; }
  selectTblTab(tab || 'internal');
  switchView('table');
}

function setTabAndFilter(tab, filter) {
  const key = tab || 'internal';
  if (!hasLoadedAudit() && key !== 'compare' && key !== 'issues') { showReports(); return; }
  selectTblTab(key);
  tblFilter = filter || 'all';
  if (PAGED_TABS.has(key)) resetPagedTab(key);
  showTableScreen();
}

// A language switch redraws the table's texts: feature checks, tab strip, detail pane, grid.
function redrawTablesForLanguage() {
  makeCols();
  renderSeoChecks();
  renderSeoTabs();
  redrawDetailPane();
  if (isShown('screen-table')) renderTbl();
}

function bindTableScreen() {
  const strip = $('seoTabStrip');
  if (strip) {
    strip.addEventListener('click', (e) => {
      const btn = e.target.closest('.seo-tab[data-tab]');
      if (btn) switchTab(btn.dataset.tab);
    });
  }
  const search = $('tblSearch');
  if (search) search.addEventListener('input', scheduleTblFilter);
  const sel = $('tblFilterSel');
  if (sel) sel.addEventListener('change', () => setTblFilter(sel.value));
  const docx = $('tableDocxBtn');
  if (docx) docx.addEventListener('click', () => toggleDocxMenu('tableDocxMenu'));
}

bindTableScreen();
renderSeoChecks();
