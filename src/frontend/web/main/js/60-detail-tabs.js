// The row detail pane's tab strip: the 16 detail tabs, which of them each table tab offers, and
// the tab shown.
const DETAIL_TABS = [
  ['url', 'URL Details'], ['in', 'Inlinks'], ['out', 'Outlinks'], ['extout', 'External Outlinks'],
  ['img', 'Image Details'], ['res', 'Resources'], ['serp', 'SERP Snippet'], ['render', 'Rendered Page'],
  ['source', 'View Source'], ['headers', 'HTTP Headers'], ['cookies', 'Cookies'], ['dupes', 'Duplicate Details'],
  ['schema', 'Structured Data Details'], ['lh', 'Lighthouse Details'], ['spell', 'Spelling & Grammar Details'],
  ['ngrams', 'N-grams'],
];

const DETAIL_TAB_RU = {
  url: 'URL детали', in: 'Входящие ссылки', out: 'Исходящие ссылки', extout: 'Внешние исходящие',
  img: 'Изображения', res: 'Ресурсы', serp: 'SERP сниппет', render: 'Рендер страницы', source: 'HTML код',
  headers: 'HTTP заголовки', cookies: 'Cookies', dupes: 'Дубли', schema: 'Schema детали', lh: 'Lighthouse',
  spell: 'Орфография', ngrams: 'N-граммы',
};

const DETAIL_TABS_BY_TABLE = (() => {
  const only = (keys) => DETAIL_TABS.map(([k]) => k).filter((k) => keys.includes(k));
  const byTable = { internal: DETAIL_TABS.map(([k]) => k) };
  const groups = [
    [['issues', 'compare', 'links', 'redirect-chains', 'canonical-issues', 'hreflang-issues', 'sitemap-issues', 'sitemaps'], ['url']],
    [['external'], ['url', 'headers']],
    [['security'], ['url', 'res', 'source', 'headers', 'cookies']],
    [['response'], ['url', 'in', 'out', 'extout', 'headers']],
    [['url'], ['url', 'in', 'out', 'extout']],
    [['titles', 'descriptions'], ['url', 'in', 'out', 'serp', 'source', 'headers']],
    [['keywords', 'amp'], ['url', 'source']],
    [['h1', 'h2'], ['url', 'in', 'out', 'source', 'render']],
    [['content'], ['url', 'in', 'out', 'source', 'render', 'spell', 'ngrams']],
    [['images'], ['url', 'in', 'out', 'img', 'res']],
    [['canonicals'], ['url', 'in', 'out', 'source', 'headers']],
    [['pagination', 'hreflang'], ['url', 'in', 'out', 'source']],
    [['directives'], ['url', 'source', 'headers']],
    [['javascript'], ['url', 'res', 'source', 'render']],
    [['structured'], ['url', 'schema', 'source']],
    [['pagespeed'], ['lh']],
    [['mobile'], ['url', 'lh']],
    [['custom'], ['url', 'source', 'render']],
  ];
  groups.forEach(([tables, keys]) => tables.forEach((t) => { byTable[t] = only(keys); }));
  return byTable;
})();

let detailTab = 'url';

// The detail tabs of the table tab shown; a table tab without an entry offers URL Details.
function offeredDetailTabs() {
  return DETAIL_TABS_BY_TABLE[tblTab] || ['url'];
}

// The detail tab shown: the chosen one while the table tab offers it, else the first offered.
function shownDetailTab() {
  const offered = offeredDetailTabs();
  if (!offered.includes(detailTab)) detailTab = offered[0];
  return detailTab;
}

function detailTabLabel(key) {
  const entry = DETAIL_TABS.find(([k]) => k === key);
  if (!entry) return key;
  return isEn() ? entry[1] : DETAIL_TAB_RU[key];
}

function renderDetailTabs() {
  const strip = $('detailTabs');
  if (!strip) return;
  const shown = shownDetailTab();
  strip.textContent = '';
  offeredDetailTabs().forEach((key) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'detail-tab' + (key === shown ? ' active' : '');
    b.dataset.detailTab = key;
    b.textContent = detailTabLabel(key);
    strip.appendChild(b);
  });
  // The strip scrolls sideways; the shown tab is kept inside it.
  const active = strip.querySelector('.detail-tab.active');
  if (active) {
    if (active.offsetLeft < strip.scrollLeft) strip.scrollLeft = active.offsetLeft;
    else if (active.offsetLeft + active.offsetWidth > strip.scrollLeft + strip.clientWidth) {
      strip.scrollLeft = active.offsetLeft + active.offsetWidth - strip.clientWidth;
    }
  }
}

function switchDetailTab(key) {
  detailTab = String(key || '');
  shownDetailTab();
  renderDetailTabs();
  renderDetailBody();
}
