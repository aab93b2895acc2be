// Reading the window preferences: visibility switches, user colours, font level. No DOM here.
const UI_PREFS_KEY = 'kestrum_ui_prefs';
const THEME_COLORS_KEY = 'kestrum_theme_colors';
const FONT_LEVEL_KEY = 'kestrum_font_level';
const UI_LANG_KEY = 'kestrum_ui_lang';
const EULA_KEY = 'kestrum_eula_v2';

const uiPrefDefaults = { logs: true, exportMode: 'text', history: true, float: true, telemetry: true };
const EXPORT_MODES = ['text', 'icon', 'hidden'];

function parseUiPrefs(stored) {
  const prefs = Object.assign({}, uiPrefDefaults);
  const obj = safeJSON(stored, null);
  if (!obj || typeof obj !== 'object' || Array.isArray(obj)) return prefs;
  Object.keys(obj).forEach((k) => {
    const v = obj[k];
    if (k === 'export') {
      if (v === false) prefs.exportMode = 'hidden';
    } else if (k === 'exportMode') {
      if (EXPORT_MODES.includes(v)) prefs.exportMode = v;
    } else if (Object.prototype.hasOwnProperty.call(uiPrefDefaults, k) && typeof uiPrefDefaults[k] === 'boolean') {
      prefs[k] = !!v;
    }
  });
  return prefs;
}

function getUiPrefs() { return parseUiPrefs(readStore(UI_PREFS_KEY)); }
function saveUiPrefs(prefs) { writeStore(UI_PREFS_KEY, JSON.stringify(prefs)); }

const themeColorDefaults = {
  bg: '#0f0f13', surface: '#17171f', text: '#e2e2f0', muted: '#6b6b90', tabs: '#252535', buttons: '#7c5cfc',
};
const THEME_COLOR_FIELDS = Object.keys(themeColorDefaults);

function normColor(v) {
  const s = String(v === null || v === undefined ? '' : v).trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(s)) return s;
  if (/^#[0-9a-f]{3}$/.test(s)) return '#' + s[1] + s[1] + s[2] + s[2] + s[3] + s[3];
  return '';
}

function shadeHex(color, p) {
  const c = normColor(color) || '#000000';
  const t = p >= 0 ? 255 : 0;
  const f = Math.abs(p);
  let out = '#';
  for (let i = 1; i < 7; i += 2) {
    const ch = parseInt(c.slice(i, i + 2), 16);
    const v = Math.min(255, Math.max(0, Math.floor(ch + (t - ch) * f + 0.5)));
    out += v.toString(16).padStart(2, '0');
  }
  return out;
}

function parseThemeColors(stored) {
  const colors = Object.assign({}, themeColorDefaults);
  const obj = safeJSON(stored, null);
  if (obj && typeof obj === 'object' && !Array.isArray(obj)) {
    THEME_COLOR_FIELDS.forEach((k) => {
      const c = normColor(obj[k]);
      if (c) colors[k] = c;
    });
  }
  return colors;
}

function getThemeColors() { return parseThemeColors(readStore(THEME_COLORS_KEY)); }
function saveThemeColors(colors) { writeStore(THEME_COLORS_KEY, JSON.stringify(colors)); }

// The CSS properties the six user colours drive.
function themeCssVars(colors) {
  return {
    '--bg': colors.bg,
    '--surface': colors.surface,
    '--surface2': shadeHex(colors.surface, 0.08),
    '--surface3': colors.tabs,
    '--text': colors.text,
    '--muted': colors.muted,
    '--accent': colors.buttons,
    '--accent2': shadeHex(colors.buttons, 0.18),
  };
}

// The colour scheme the engine paints native controls in (lists, fields, check boxes, scroll
// bars): dark on a dark background, light on a light one. Relative luminance of the background.
function controlColorScheme(bg) {
  const c = normColor(bg) || '#000000';
  const lin = (i) => { const v = parseInt(c.slice(i, i + 2), 16) / 255; return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  const lum = 0.2126 * lin(1) + 0.7152 * lin(3) + 0.0722 * lin(5);
  return lum > 0.18 ? 'light' : 'dark';
}

function parseFontLevel(v) {
  const n = leadingInt(v);
  if (!Number.isFinite(n)) return 1;
  return Math.min(4, Math.max(1, n));
}

function getFontLevel() { return parseFontLevel(readStore(FONT_LEVEL_KEY)); }

function getUiLang() { return readStore(UI_LANG_KEY) === 'en' ? 'en' : 'ru'; }
function ui() { return UI_TEXT[getUiLang()]; }
function isEn() { return getUiLang() === 'en'; }
function tr(ru, en) { return isEn() ? en : ru; }
