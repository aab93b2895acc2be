// Prepared report payloads for the two report views: a site that passes every check, page rows,
// a crawl with every kind of problem, the hostile texts, and serving a payload to the page in
// place of the report route's own answer.
export const HOSTILE = '<img src=x onerror=window.__xss=1>"\'';

export function goodSite(overrides = {}) {
  return {
    base_url: 'https://shop.example.test/', title: 'Магазин инструментов для дома', is_https: true,
    description: 'Инструменты для дома и дачи с доставкой по всей стране: дрели, пилы, шуруповёрты и аксессуары.',
    lang: 'ru', charset: 'utf-8', viewport: 'width=device-width, initial-scale=1', has_favicon: true,
    has_schema: true, schema_types: 'Organization', og_title: 'Магазин инструментов', og_desc: 'Инструменты с доставкой',
    og_image: 'https://shop.example.test/og.png', og_type: 'website', canonical: 'https://shop.example.test/',
    h1: 'Инструменты', load_time_ms: 320, size_bytes: 48000, status: 200, indexed: 'yes', robots_exists: true,
    robots_content: 'User-agent: *\nAllow: /', robots_issues: [], sitemap_exists: true, sitemap_count: 3,
    ip: '127.0.0.1', analysis_date: '01.03.2025 14:05:09', ps_status: 'skipped', dns_a: ['127.0.0.1'],
    ssl_valid: true, ssl_days_left: 90, ssl_expiry: '2025-06-01', ssl_issuer: 'Test CA',
    ...overrides,
  };
}

export function pageRow(i, overrides = {}) {
  return {
    url: 'https://shop.example.test/p/' + i, status: 200, title: 'Страница товара номер ' + i,
    description: 'Описание товара номер ' + i + ' с характеристиками, ценой и условиями доставки.',
    h1: 'Товар ' + i, indexed: 'yes', load_time_ms: 150, size_bytes: 20000, word_count: 300,
    ...overrides,
  };
}

export function rows(n, overrides = {}) { return Array.from({ length: n }, (_, i) => pageRow(i + 1, overrides)); }

export function payload({ si = goodSite(), internal = rows(3), errors = [], external = [], titleDupes = [], descDupes = [], tableTotals } = {}) {
  return {
    crawlID: '', siteInfo: si, internal, errors, titleDupes, descDupes, external, sitemapURLs: [],
    tableTotals: tableTotals || { internal: internal.length, errors: errors.length, external: external.length },
    light: true, historical: false, issues: [],
  };
}

// One row of each kind of problem: an error, a redirect, two equal titles and descriptions,
// pages without title and description, a noindex page, a slow page and an external link; and a
// PageSpeed run still going.
export function everyProblem() {
  const error = pageRow(10, { status: 404, title: 'Не найдено' });
  const dupeA = pageRow(11, { title: 'Одинаковый заголовок', description: 'Одинаковое описание двух страниц сайта для проверки дублей.' });
  const dupeB = pageRow(12, { title: 'Одинаковый заголовок', description: 'Одинаковое описание двух страниц сайта для проверки дублей.' });
  const internal = [
    pageRow(1), error, pageRow(13, { status: 301, redirect_to: 'https://shop.example.test/p/1' }), dupeA, dupeB,
    pageRow(14, { title: '' }), pageRow(15, { description: '' }), pageRow(16, { indexed: 'no' }), pageRow(17, { load_time_ms: 3400 }),
  ];
  return payload({
    si: goodSite({ ps_status: 'running' }), internal, errors: [error], titleDupes: [dupeA, dupeB], descDupes: [dupeA, dupeB],
    external: [{ url: 'https://other.example.test/', status: 200, is_external: true }],
  });
}

// The hostile texts in every field a report shows.
export function hostilePayload(base = {}) {
  const h = HOSTILE;
  const js = 'javascript:window.__xss=1';
  const row = (i, extra = {}) => pageRow(i, { url: 'https://shop.example.test/' + encodeURIComponent(h) + i, title: h, description: h, h1: h, redirect_to: js, ...extra });
  const si = goodSite({
    ...base, title: h, description: h, h1: h, canonical: js, og_title: h, og_desc: h, og_image: js, og_type: h, lang: h, charset: h,
    viewport: h, schema_types: h, robots_content: h, robots_issues: [h], indexing_blocked: true, indexing_block_reason: [h],
    site_profile: 'landing_single_page', site_profile_reason: h, domain_age: h, reg_date: h, isp: h, org: h + 'org', country: h, city: h,
    render_fallback_attempts: 1, render_fallback_warning: h, crawl_coverage_incomplete: true, crawl_coverage_message: h,
    dns_a: [h], dns_ns: [h], dns_mx: [h], ssl_valid: false, ssl_days_left: -3, ssl_issuer: h, ssl_expiry: h,
    ps_error: h, ps_status: 'error', unique_checked: false, unique_error: h, h2s: [h], h3s: [h], all_meta: [{ name: h, content: h }],
    analysis_date: h, favicon_url: js, screenshot: 'data:text/html,' + h,
  });
  const list = [row(1), row(2, { status: 302 }), row(3, { title: '', load_time_ms: 3000 }), row(4, { description: '', indexed: 'no' })];
  return payload({
    si, internal: list, errors: [row(5, { status: 500 })], titleDupes: [row(6), row(7)], descDupes: [row(6), row(7)],
    external: [{ url: js, status: 301, redirect_to: js }, { url: 'https://other.example.test/' + encodeURIComponent(h), status: 200, redirect_to: h }],
  });
}

export async function servePayload(page, body) {
  await page.unroute('**/api/fullreport*');
  await page.route('**/api/fullreport*', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(body) }));
}

// What a hostile payload must not do to a page: no script ran, no element came from its markup,
// no link but a web address.
export async function assertNothingRan(page, assert, scope) {
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  const found = await page.evaluate((sel) => {
    const root = document.querySelector(sel);
    return {
      injected: root.querySelectorAll('img[src="x"], script').length,
      hrefs: Array.from(root.querySelectorAll('[href]')).map((a) => a.getAttribute('href')),
      srcs: Array.from(root.querySelectorAll('[src]')).map((a) => a.getAttribute('src')),
      handlers: Array.from(root.querySelectorAll('*')).filter((el) => Array.from(el.attributes).some((a) => a.name.startsWith('on'))).length,
      text: root.textContent,
    };
  }, scope);
  assert.equal(found.injected, 0);
  assert.equal(found.handlers, 0);
  for (const href of found.hrefs) assert.match(href, /^(https?:\/\/|#$)/, href);
  for (const src of found.srcs) assert.match(src, /^(https?:\/\/|data:image\/)/, src);
  assert.ok(found.text.includes(HOSTILE), 'the hostile text shows literally');
  return found;
}
