// Applying the window preferences: body classes, switches, colours and the font level.
function applyUiPrefs() {
  const p = getUiPrefs();
  const b = document.body.classList;
  b.toggle('ui-hide-logs', !p.logs);
  b.toggle('ui-export-icons', p.exportMode === 'icon');
  b.toggle('ui-hide-export', p.exportMode === 'hidden');
  b.toggle('ui-hide-history', !p.history);
  b.toggle('ui-hide-float', !p.float);
  [['prefLogs', p.logs], ['prefHistory', p.history], ['prefFloat', p.float], ['prefTelemetry', p.telemetry]]
    .forEach(([id, on]) => {
      const el = $(id);
      if (!el) return;
      el.classList.toggle('on', !!on);
      el.setAttribute('aria-checked', on ? 'true' : 'false');
    });
  document.querySelectorAll('[data-export-mode]').forEach((el) => {
    el.classList.toggle('active', el.dataset.exportMode === p.exportMode);
  });
}

function toggleUiPref(key) {
  if (!Object.prototype.hasOwnProperty.call(uiPrefDefaults, key) || typeof uiPrefDefaults[key] !== 'boolean') return;
  const p = getUiPrefs();
  p[key] = !p[key];
  saveUiPrefs(p);
  applyUiPrefs();
}

function setExportMode(mode) {
  const p = getUiPrefs();
  p.exportMode = EXPORT_MODES.includes(mode) ? mode : 'text';
  saveUiPrefs(p);
  applyUiPrefs();
}

function resetUiPrefs() {
  saveUiPrefs(Object.assign({}, uiPrefDefaults));
  applyUiPrefs();
}

function applyThemeColors() {
  const colors = getThemeColors();
  const vars = themeCssVars(colors);
  Object.keys(vars).forEach((k) => document.documentElement.style.setProperty(k, vars[k]));
  document.documentElement.style.colorScheme = controlColorScheme(colors.bg);
  document.querySelectorAll('input[data-color]').forEach((el) => {
    if (colors[el.dataset.color]) el.value = colors[el.dataset.color];
  });
}

function setThemeColor(field, value) {
  const c = normColor(value);
  if (!c || !THEME_COLOR_FIELDS.includes(field)) return;
  const colors = getThemeColors();
  const clash = THEME_COLOR_FIELDS.some((k) => k !== field && colors[k] === c);
  const picker = document.querySelector('input[data-color="' + field + '"]');
  if (clash) {
    show('colorWarn');
    if (picker) picker.value = colors[field];
    setStatus('warn', 'Цвет уже используется в другом параметре');
    return;
  }
  hide('colorWarn');
  colors[field] = c;
  saveThemeColors(colors);
  applyThemeColors();
}

function resetThemeColors() {
  removeStore(THEME_COLORS_KEY);
  applyThemeColors();
  hide('colorWarn');
}

function setFontLevel(level) {
  const n = parseFontLevel(level);
  const b = document.body.classList;
  [1, 2, 3, 4].forEach((i) => b.remove('font-level-' + i));
  b.add('font-level-' + n);
  writeStore(FONT_LEVEL_KEY, String(n));
  refreshFontLevelButtons(n);
}

function refreshFontLevelButtons(level) {
  const n = level || getFontLevel();
  document.querySelectorAll('[data-font-level]').forEach((el) => {
    el.classList.toggle('active', String(n) === el.dataset.fontLevel);
  });
}
