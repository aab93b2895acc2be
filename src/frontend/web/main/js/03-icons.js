// Line icons on a 24 x 24 grid, drawn in the current text colour.
const ICON_PATHS = {
  'language': 'M3 5h12M9 3v2M5 5c1 4 4 7 8 9M13 5c-1 4-4 7-8 9M13 21l4-9 4 9M14.5 18h5',
  'plus': 'M12 5v14M5 12h14',
  'current': 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8',
  'history': 'M3 12a9 9 0 1 0 3-6.7M3 4v5h5M12 7v5l3 3',
  'report': 'M6 3h9l4 4v14H6zM14 3v5h5M9 13h7M9 17h7',
  'settings': 'M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1',
  'license': 'M7 3h10v18l-5-3-5 3zM10 8h4M10 12h4',
  'interface': 'M3 4h18v13H3zM8 21h8M12 17v4M3 9h18',
  'folder': 'M3 6h6l2 2h10v11H3z',
  'save': 'M5 3h11l3 3v15H5zM8 3v6h8V3M8 21v-7h8v7',
  'copy': 'M9 9h11v12H9zM5 15H4V3h12v1',
  'exit': 'M15 4h4v16h-4M10 8l-4 4 4 4M6 12h10',
  'play': 'M7 4l13 8-13 8z',
  'stop': 'M6 6h12v12H6z',
  'refresh': 'M20 11a8 8 0 0 0-14.5-4.5M4 4v4h4M4 13a8 8 0 0 0 14.5 4.5M20 20v-4h-4',
  'filter': 'M3 5h18l-7 8v6l-4 2v-8z',
  'columns': 'M3 4h18v16H3zM9 4v16M15 4v16',
  'compare': 'M7 3v18M17 3v18M3 8h8M13 16h8',
  'xlsx': 'M5 3h10l4 4v14H5zM8 11l5 6M13 11l-5 6',
  'docx': 'M5 3h10l4 4v14H5zM8 11l1.5 6 2.5-4 2.5 4 1.5-6',
  'csv': 'M5 3h10l4 4v14H5zM8 12h8M8 16h8M12 10v8',
  'search': 'M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13M15.5 15.5L21 21',
  'help': 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7M12 17h.01',
  'mail': 'M3 6h18v12H3zM3 7l9 6 9-6',
  'info': 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 11v6M12 7h.01',
  'alert': 'M12 3l10 18H2zM12 10v5M12 18h.01',
  'key': 'M8 11a4 4 0 1 0 0 8a4 4 0 1 0 0-8M11 13l9-9M17 7l3 3M15 9l2 2',
  'map': 'M3 6l6-3 6 3 6-3v15l-6 3-6-3-6 3zM9 3v15M15 6v15',
  'phone': 'M7 2h10v20H7zM11 18h2',
  'globe': 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18',
  'calendar': 'M4 5h16v16H4zM4 10h16M8 3v4M16 3v4',
  'pin': 'M12 21s-7-6-7-11a7 7 0 0 1 14 0c0 5-7 11-7 11M12 7a3 3 0 1 0 0 6a3 3 0 1 0 0-6',
  'radio': 'M12 10a2 2 0 1 0 0 4a2 2 0 1 0 0-4M7.8 7.8a6 6 0 0 0 0 8.4M16.2 7.8a6 6 0 0 1 0 8.4M5 5a10 10 0 0 0 0 14M19 5a10 10 0 0 1 0 14',
  'building': 'M5 21V3h10v18M15 9h4v12M9 7h2M9 11h2M9 15h2M3 21h18',
  'speed': 'M4 18a9 9 0 1 1 16 0M12 14l4-5',
  'lock': 'M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4',
  'link': 'M10 14a4 4 0 0 0 6 0l3-3a4 4 0 0 0-6-6l-1 1M14 10a4 4 0 0 0-6 0l-3 3a4 4 0 0 0 6 6l1-1',
  'text': 'M4 6h16M4 12h16M4 18h10',
  'image': 'M3 5h18v14H3zM8 9a1.5 1.5 0 1 0 0 .1M21 16l-5-5-8 8',
  'code': 'M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16',
  'list': 'M9 6h12M9 12h12M9 18h12M4 6h.01M4 12h.01M4 18h.01',
  'error': 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M9 9l6 6M15 9l-6 6',
  'redirect': 'M4 17V9a4 4 0 0 1 4-4h11M15 1l4 4-4 4',
  'repeat': 'M17 2l4 4-4 4M3 11V9a3 3 0 0 1 3-3h15M7 22l-4-4 4-4M21 13v2a3 3 0 0 1-3 3H3',
  'ban': 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M5.6 5.6l12.8 12.8',
  'heading': 'M6 4v16M18 4v16M6 12h12',
  'puzzle': 'M4 8h4a2 2 0 1 1 4 0h4v4a2 2 0 1 1 0 4v4H4z',
  'tag': 'M3 3h8l10 10-8 8L3 11zM7.5 7.5h.01',
  'chevron-down': 'M6 9l6 6 6-6',
  'chevron-right': 'M9 6l6 6-6 6',
  'arrow': 'M5 12h14M13 6l6 6-6 6',
};

const ICON_ALIAS = {
  crawl: 'refresh', serp: 'search', content: 'text', directives: 'tag', browser: 'globe',
  headers: 'code', extract: 'filter', internal: 'link', external: 'link', canonical: 'link',
  response: 'radio', title: 'text', description: 'text', spell: 'text', cloud: 'text',
  images: 'image', pagespeed: 'speed', security: 'lock', schema: 'code', sitemap: 'map',
  tree: 'map', check: 'info', diagram: 'compare', trash: 'error', duplicate: 'copy',
  zelvofix: 'code',
};

function iconSvg(name) {
  const key = Object.prototype.hasOwnProperty.call(ICON_PATHS, name) ? name
    : (Object.prototype.hasOwnProperty.call(ICON_ALIAS, name) ? ICON_ALIAS[name] : '');
  if (!key) return '';
  return '<svg class="svg-ico" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor"' +
    ' stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="' + ICON_PATHS[key] + '"/></svg>';
}

function hydrateIcons(root) {
  const scope = root || document;
  scope.querySelectorAll('.mi, .side-ico, .hero-info-ico').forEach((el) => {
    const name = el.textContent.trim();
    const svg = name ? iconSvg(name) : '';
    if (svg) {
      el.dataset.icon = name;
      el.innerHTML = svg;
    }
  });
}
