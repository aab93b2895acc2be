// The interface language: texts applied by position (menus, side bar, start screen) and by
// name (screen titles, settings, interface screen).
function setUiLang(lang) {
  writeStore(UI_LANG_KEY, lang === 'en' ? 'en' : 'ru');
  applyLanguage();
  if (typeof redrawTablesForLanguage === 'function') redrawTablesForLanguage();
  setStatus('ok', ui().languageChanged);
}

// Keeps the element's icon and shortcut hint and puts the new label between them.
function setButtonLabel(btn, label) {
  if (!btn || !label) return;
  let span = btn.querySelector('.ml');
  if (!span) {
    span = document.createElement('span');
    span.className = 'ml';
    const hint = btn.querySelector('.mk');
    btn.textContent = '';
    btn.appendChild(span);
    if (hint) btn.appendChild(hint);
  }
  span.innerHTML = esc(label);
}

function applyByPosition(elements, labels) {
  elements.forEach((el, i) => { if (labels && labels[i]) setButtonLabel(el, labels[i]); });
}

const MENU_GROUP_TEXTS = ['file', 'view', 'mode', 'config', 'bulk', 'reports', 'sitemaps', 'visual', 'analysis', 'help'];

function applyLanguage() {
  const t = ui();
  document.querySelectorAll('#menuBar > .menu-group').forEach((group, i) => {
    const title = group.querySelector('.menu-title');
    if (title && t.menu[i]) title.textContent = t.menu[i];
    applyByPosition(Array.from(group.querySelectorAll('.menu-drop > .menu-item')), t[MENU_GROUP_TEXTS[i]]);
  });
  applyByPosition(Array.from(document.querySelectorAll('#sideBar .side-btn')), t.side);
  setText('sideLangTitle', isEn() ? 'Language' : 'Язык');
  setButtonLabel($('startBtn'), t.start[1]);
  setText('optExtLabel', t.start[2]);
  setText('optMaxPagesLabel', t.start[3]);
  setText('optWorkersLabel', t.start[4]);
  if (typeof updateStartModeUI === 'function') updateStartModeUI();
  applyReportButtonLanguage(t.reportButtons);
  document.querySelectorAll('[data-ui]').forEach((el) => {
    const [group, name] = el.dataset.ui.split('.');
    const text = t[group] && t[group][name];
    if (text) el.textContent = text;
  });
  document.querySelectorAll('[data-ui-ph]').forEach((el) => {
    const [group, name] = el.dataset.uiPh.split('.');
    const text = t[group] && t[group][name];
    if (text) el.placeholder = text;
  });
  document.querySelectorAll('#screen-interface .iface-text').forEach((el, i) => {
    if (t.interface[i]) el.textContent = t.interface[i];
  });
  setText('statusPagesLabel', t.table[3]);
  setText('statusErrorsLabel', t.table[4]);
  if (typeof renderCrawlConfigIfShown === 'function') renderCrawlConfigIfShown();
  renderLanguageControls();
  hydrateIcons(document);
}

function applyReportButtonLanguage(labels) {
  document.querySelectorAll('[data-rh]').forEach((btn) => {
    const kind = btn.dataset.rh;
    if (kind === 'report') setButtonLabel(btn, labels[0]);
    else if (kind === 'table') setButtonLabel(btn, labels[1]);
    else if (kind === 'new') setButtonLabel(btn, btn.dataset.action === 'openFolder' ? labels[3] : labels[2]);
    else if (kind === 'export') {
      const span = btn.querySelector('.ml');
      if (!span || span.textContent !== 'XLSX') setButtonLabel(btn, labels[4]);
    } else if (kind === 'open') setButtonLabel(btn, labels[5]);
  });
}

function renderLanguageControls() {
  const screen = $('screen-settings');
  if (screen && !$('languageSettings')) {
    const label = document.createElement('div');
    label.className = 'set-label';
    label.textContent = 'Язык / Language';
    const card = document.createElement('div');
    card.className = 'set-card lang-card';
    card.id = 'languageSettings';
    card.tabIndex = -1;
    card.innerHTML = '<div class="field-label" data-ui="settings.language">Язык интерфейса</div>' +
      '<div class="lang-buttons"><button type="button" class="lang-btn" data-lang="ru">RU</button>' +
      '<button type="button" class="lang-btn" data-lang="en">EN</button></div>' +
      '<div class="foot" data-ui="settings.languageFoot">Переключает интерфейс приложения. DOCX-аудит остаётся на русском.</div>';
    const first = screen.querySelector('.set-label');
    screen.insertBefore(label, first);
    screen.insertBefore(card, first);
    const t = ui().settings;
    card.querySelector('[data-ui="settings.language"]').textContent = t.language;
    card.querySelector('[data-ui="settings.languageFoot"]').textContent = t.languageFoot;
  }
  const lang = getUiLang();
  document.querySelectorAll('.lang-btn[data-lang]').forEach((b) => b.classList.toggle('active', b.dataset.lang === lang));
}

function flashLanguageCard() {
  const card = $('languageSettings');
  if (!card) return;
  card.classList.add('flash');
  card.focus();
  card.scrollIntoView({ behavior: 'smooth', block: 'center' });
  setTimeout(() => card.classList.remove('flash'), 1300);
}
