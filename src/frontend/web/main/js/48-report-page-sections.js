// The report's sections about the home page, the crawl and the page lists (each over the at most
// 500 rows a list of the light report). Each builder returns { icon, title, badge, style, body, open }
// or null when the section is not shown.
function repLengthValue(text, min, max) {
  if (!repHas(text)) return '—';
  const n = rlen(text);
  return repClass(repText(text), n < min || n > max ? 'clwa' : '') + ' <span class="clmu">(' + n + ' симв.)</span>';
}

function rsecBasics(si) {
  const secure = homeAnsweredOverHTTPS(si);
  const load = repNum(si.load_time_ms);
  return {
    icon: 'globe', title: 'Основные данные', open: true,
    badge: repHas(si.title) ? 'OK' : 'Нет title', style: 'bok',
    body: repRow('Title', repLengthValue(si.title, 10, 70)) +
      repRow('Description', repLengthValue(si.description, 50, 170)) +
      repRow('H1', repHas(si.h1) ? repText(si.h1) : '<span class="cler">Отсутствует</span>') +
      repRow('Canonical', repHas(si.canonical) ? repLink(si.canonical) : '<span class="clmu">Не задан</span>') +
      repRow('Индексация', si.indexed === 'no' ? repPill('noindex', 'per') : repPill('index', 'pok')) +
      repRow('HTTPS', secure ? repPill('✓ Защищён', 'pok') : repPill('✗ Нет HTTPS', 'per')) +
      repRow('Время загрузки', repClass(load + ' мс', load > 2000 ? 'clwa' : '')) +
      repRow('Размер страницы', repText(fmtSize(si.size_bytes))),
  };
}

function rsecSiteProfile(si, counts) {
  const profile = String(si.site_profile || '');
  if (!profile) return null;
  const multi = profile === 'multi_page';
  const spa = profile === 'spa_single_page';
  return {
    icon: 'map', title: 'Тип сайта', open: !multi,
    badge: multi ? 'OK' : (spa ? 'SPA' : 'Landing'), style: multi ? 'bok' : (spa ? 'bwa' : 'bmu'),
    body: repRow('Тип', repPill(spa ? 'SPA / one-page' : (multi ? 'Multi-page' : 'Landing page'), multi ? 'pok' : 'pwa')) +
      repRow('HTML страниц', String(counts.pages)) +
      repRow('JS-only ссылок', String(repNum(si.js_only_link_count))) +
      repRow('JS маршрутов', String(repNum(si.js_route_count))) +
      repRow('Вывод', repHas(si.site_profile_reason) ? repText(si.site_profile_reason) : '—') +
      (multi ? '' : repHint('Лендинг может ранжироваться по узким и брендовым запросам, но для широкого SEO нужны индексируемые страницы категорий, услуг, объектов, вопросов или статей.')),
  };
}

function rsecIndexing(si) {
  const blocked = si.indexing_blocked === true;
  if (!blocked && si.robots_exists === true) return null;
  const reasons = repList(si.indexing_block_reason).slice(0, 10);
  return {
    icon: 'search', title: 'Индексация', open: true,
    badge: blocked ? 'Закрыт' : 'Проверено', style: blocked ? 'ber' : 'bwa',
    body: repRow('Статус', blocked ? repPill('Закрыт от индексации', 'per') : repPill('Не закрыт robots/noindex', 'pok')) +
      (si.robots_exists === true ? '' : repRow('robots.txt', repPill('Отсутствует', 'pwa'))) +
      (si.robots_blocks_all === true ? repRow('robots.txt', repPill('Disallow: /', 'per')) : '') +
      (reasons.length ? repRow('Причины', '<div class="cler">' + repLines(reasons) + '</div>') : '') +
      repHint('{{APP_DISPLAY_NAME}} продолжает краулинг и строит отчёт и для закрытого сайта, чтобы показать все найденные проблемы.'),
  };
}

function rsecTechnical(si) {
  const types = Array.isArray(si.schema_types) ? si.schema_types.join(', ') : String(si.schema_types || '');
  return {
    icon: 'settings', title: 'Технические данные', badge: 'OK', style: 'bok',
    body: repRow('HTTPS', homeAnsweredOverHTTPS(si) ? repPill('✓ Включён', 'pok') : repPill('✗ Отсутствует', 'per')) +
      repRow('Язык', repHas(si.lang) ? repText(si.lang) : '<span class="clwa">Не задан</span>') +
      repRow('Кодировка', repHas(si.charset) ? repText(si.charset) : '<span class="clwa">Не задана</span>') +
      repRow('Viewport', repHas(si.viewport) ? '<span class="clok">' + repText(si.viewport) + '</span>' : '<span class="cler">Отсутствует — сайт не адаптивен</span>') +
      repRow('Favicon', si.has_favicon === true ? repPill('✓ Есть', 'pok') : repPill('✗ Нет', 'per')) +
      repRow('Schema.org', si.has_schema === true ? repPill('✓ ' + types, 'pok') : repPill('Не найден', 'pmu')),
  };
}

function rsecRobots(si) {
  const exists = si.robots_exists === true;
  const issues = repList(si.robots_issues);
  const content = String(si.robots_content || '');
  return {
    icon: 'code', title: 'Robots.txt',
    badge: exists ? (issues.length ? 'Проблемы' : 'Найден') : 'Отсутствует',
    style: exists ? (issues.length ? 'bwa' : 'bok') : 'ber',
    body: repRow('Статус', exists ? repPill('✓ Найден', 'pok') : repPill('✗ Отсутствует', 'per')) +
      (si.robots_blocks_all === true ? repRow('Индексация', repPill('Disallow: / — сайт закрыт', 'per')) : '') +
      (issues.length ? repRow('Проблемы', '<div class="clwa">' + repLines(issues.slice(0, 10)) + '</div>') : '') +
      (content ? repRow('Содержимое', '<pre class="rpre">' + repText(Array.from(content).slice(0, 2000).join('')) + '</pre>') : '') +
      (exists ? '' : repHint('Рекомендуется создать robots.txt в корне сайта и указать в нём адрес sitemap.xml.')),
  };
}

function rsecSitemap(si) {
  const exists = si.sitemap_exists === true;
  const incomplete = si.crawl_coverage_incomplete === true;
  const disc = si.sitemap_discovery && typeof si.sitemap_discovery === 'object' ? si.sitemap_discovery : {};
  let body = repRow('Статус', exists ? repPill('✓ Найден', 'pok') : repPill('✗ Отсутствует', 'per'));
  if (exists) body += repRow('URL в sitemap', repNum(si.sitemap_count) + ' шт.');
  const expected = repNum(si.crawl_coverage_expected);
  if (expected > 0) {
    const crawled = repNum(si.crawl_coverage_crawled);
    const pct = typeof si.crawl_coverage_percent === 'number' ? repNum(si.crawl_coverage_percent) : (crawled / expected) * 100;
    body += repRow('Покрытие аудита', crawled + ' из ' + expected + ' URL (' + pct.toFixed(1) + '%)');
  }
  if (incomplete) {
    body += repHint('<span class="cler">Отчёт неполный:</span> ' +
      repText(repHas(si.crawl_coverage_message) ? si.crawl_coverage_message : 'Не все URL из sitemap попали в краул.'));
  }
  if (disc.partial === true) {
    body += repHint('Sitemap прочитан частично. Ошибок: ' + (repList(disc.errors).length + repNum(disc.errors_omitted)) +
      ', ограничений: ' + repList(disc.limits).length);
  }
  if (!exists) body += repHint('Рекомендуется создать sitemap.xml со всеми индексируемыми страницами и указать его в robots.txt.');
  return {
    icon: 'map', title: 'Sitemap.xml', open: incomplete,
    badge: exists ? repNum(si.sitemap_count) + ' URL' : 'Отсутствует', style: incomplete || !exists ? 'ber' : 'bok', body,
  };
}

function rsecRenderFallback(si) {
  if (repNum(si.render_fallback_attempts) <= 0) return null;
  const warning = repHas(si.render_fallback_warning);
  return {
    icon: 'javascript', title: 'JavaScript fallback', open: warning,
    badge: warning ? 'Проверь' : 'Готово', style: warning ? 'bwa' : 'bok',
    body: repRow('Попытки', String(repNum(si.render_fallback_attempts))) +
      repRow('Успешно', String(repNum(si.render_fallback_successes))) +
      repRow('Пропущено', String(repNum(si.render_fallback_skipped))) +
      (warning ? repHint('<span class="cler">Покрытие JS может быть неполным.</span> ' + repText(si.render_fallback_warning)) : ''),
  };
}

function rsecOpenGraph(si) {
  const missing = (muted) => '<span class="' + (muted ? 'clmu' : 'clwa') + '">Не задан</span>';
  return {
    icon: 'phone', title: 'Open Graph', badge: repHas(si.og_title) ? 'OK' : 'Неполный', style: repHas(si.og_title) ? 'bok' : 'bwa',
    body: repRow('og:title', repHas(si.og_title) ? repText(si.og_title) : missing(false)) +
      repRow('og:description', repHas(si.og_desc) ? repText(si.og_desc) : missing(false)) +
      repRow('og:image', repHas(si.og_image) ? repLink(si.og_image) : missing(false)) +
      repRow('og:type', repHas(si.og_type) ? repText(si.og_type) : missing(true)),
  };
}

function rsecCrawlStats(si, c) {
  const hot = (n, cls) => (n > 0 ? cls : '');
  return {
    icon: 'xlsx', title: 'Статистика краулинга', badge: c.pages + ' стр.', style: 'bmu',
    body: repFigures([['Страниц', c.pages], ['Ошибок', c.errors, c.errors > 0 ? 'cler' : 'clok'],
      ['Редиректов', c.redirects, hot(c.redirects, 'clwa')], ['Внешних', c.ext]]) +
      repFigures([['Без Title', c.noTitle, hot(c.noTitle, 'cler')], ['Без Desc', c.noDesc, hot(c.noDesc, 'clwa')],
        ['Noindex', c.noindex, hot(c.noindex, 'clwa')], ['Ср. время', c.avgLoad + 'мс']]) +
      repRow('Среднее слов на странице', c.avgWords + ' слов') +
      repRow('Страниц со Schema.org', c.withSchema + ' из ' + c.pages),
  };
}

function repUrlCell(row) { return repLink(row.url); }

// The list sections show the first rows of the loaded lists under the whole crawl's count.
function rsecErrorPages(rows, n) {
  return {
    icon: 'error', title: 'Страницы с ошибками (4xx/5xx)', badge: n ? n + ' шт.' : 'Нет ошибок', style: n ? 'ber' : 'bok',
    body: n ? repHint('Исправьте эти страницы или настройте 301-редирект на рабочие адреса.') +
      repTable(['URL', 'Статус', 'Title'], rows.slice(0, 20).map((r) => [repUrlCell(r), repText(r.status), repText(r.title)])) +
      repMore(n - Math.min(20, rows.length), ' страниц') : repOk('✓ Ошибок не найдено'),
  };
}

function rsecRedirects(rows, n) {
  const list = rows.filter((r) => reportIsRedirect(r.status));
  return {
    icon: 'redirect', title: 'Редиректы', badge: n ? n + ' шт.' : 'Нет редиректов', style: n ? 'bwa' : 'bok',
    body: n ? repHint('Цепочки редиректов замедляют сайт: ставьте ссылки сразу на конечный адрес.') +
      repTable(['URL', 'Код', 'Куда ведет'], list.slice(0, 20).map((r) => [repUrlCell(r), repText(r.status),
        repHas(r.redirect_to) ? repLink(r.redirect_to) : '—'])) + repMore(n - Math.min(20, list.length), ' страниц')
      : repOk('✓ Редиректов не найдено'),
  };
}

function repGroupAddresses(group) {
  const rest = group.rows.length - 5;
  return '<div class="rgroup-urls">' + group.rows.slice(0, 5).map((r) => '<div>' + repUrlCell(r) + '</div>').join('') +
    (rest > 0 ? '<div class="clmu">...ещё ' + rest + '</div>' : '') + '</div>';
}

function rsecTitleDupes(rows, n) {
  const groups = reportDupeGroups(rows, 'title').slice(0, 10);
  return {
    icon: 'repeat', title: 'Дублированные Title', badge: n ? n + ' стр.' : 'Дублей нет', style: n ? 'bwa' : 'bok',
    body: n ? repHint('У каждой страницы должен быть свой уникальный Title.') + groups.map((g) =>
      '<div class="rgroup"><div class="rgroup-head">«' + repText(g.text) + '» — ' + g.rows.length + ' стр.</div>' + repGroupAddresses(g) + '</div>').join('')
      : repOk('✓ Дублированных Title не найдено'),
  };
}

function rsecDescDupes(rows, n) {
  const groups = reportDupeGroups(rows, 'description').slice(0, 10);
  return {
    icon: 'repeat', title: 'Дублированные Description', badge: n ? n + ' стр.' : 'Дублей нет', style: n ? 'bwa' : 'bok',
    body: n ? repHint('У каждой страницы должно быть своё уникальное описание.') + groups.map((g) =>
      '<div class="rgroup"><div class="rgroup-head">' + repText(Array.from(g.text).slice(0, 100).join('')) + '</div><div class="clmu">' +
      g.rows.length + ' страниц с одинаковым описанием:</div>' + repGroupAddresses(g) + '</div>').join('')
      : repOk('✓ Дублированных Description не найдено'),
  };
}

function rsecNoTitle(rows, n) {
  const list = rows.filter((r) => !repHas(r.title) && rowLooksLikeHTML(r));
  return {
    icon: 'text', title: 'Страницы без Title', badge: n ? n + ' стр.' : 'Все OK', style: n ? 'ber' : 'bok',
    body: n ? repHint('Title — один из самых весомых сигналов для поисковых систем: задайте его каждой странице.') +
      repTable(['URL', 'Статус'], list.slice(0, 20).map((r) => [repUrlCell(r), repText(r.status)])) + repMore(n - Math.min(20, list.length), ' страниц')
      : repOk('✓ Все страницы имеют Title'),
  };
}

function rsecNoDesc(rows, n) {
  const list = rows.filter((r) => !repHas(r.description) && rowLooksLikeHTML(r));
  return {
    icon: 'docx', title: 'Страницы без Description', badge: n ? n + ' стр.' : 'Все OK', style: n ? 'bwa' : 'bok',
    body: n ? repHint('Добавьте описание каждой странице: рекомендуемая длина — от 50 до 170 символов.') +
      repTable(['URL'], list.slice(0, 20).map((r) => [repUrlCell(r)])) + repMore(n - Math.min(20, list.length), ' страниц')
      : repOk('✓ Все страницы имеют Description'),
  };
}

function rsecNoindex(rows, n) {
  const list = rows.filter((r) => r.indexed === 'no');
  return {
    icon: 'ban', title: 'Закрытые от индексации', badge: n ? n + ' стр.' : 'OK', style: n ? 'bwa' : 'bok',
    body: n ? repHint('Проверьте, что эти страницы закрыты от индексации намеренно.') +
      repTable(['URL'], list.slice(0, 20).map((r) => [repUrlCell(r)])) + repMore(n - Math.min(20, list.length), ' страниц')
      : repOk('✓ Закрытых от индексации страниц нет'),
  };
}

function rsecSlowPages(rows, n) {
  const list = rows.filter((r) => repNum(r.load_time_ms) > 2000);
  return {
    icon: 'speed', title: 'Медленные страницы (>2сек)', badge: n ? n + ' стр.' : 'Все быстрые', style: n ? 'bwa' : 'bok',
    body: n ? repHint('Цель — загрузка каждой страницы быстрее 2 секунд.') +
      repTable(['URL', 'Время'], list.slice(0, 20).map((r) => [repUrlCell(r), repNum(r.load_time_ms) + 'мс'])) +
      repMore(n - Math.min(20, list.length), ' страниц')
      : repOk('✓ Все страницы загружаются быстрее 2 сек.'),
  };
}

function rsecLengths(c) {
  const problems = c.titleShort + c.titleLong + c.descShort + c.descLong > 0;
  const hot = (n, cls) => (n > 0 ? cls : '');
  return {
    icon: 'text', title: 'Анализ длин Title и Description', badge: problems ? 'Есть проблемы' : 'OK', style: problems ? 'bwa' : 'bok',
    body: repFigures([['Ср. длина Title', c.avgTitleLen], ['Title <10 симв.', c.titleShort, hot(c.titleShort, 'cler')],
      ['Title >70 симв.', c.titleLong, hot(c.titleLong, 'clwa')], ['Ср. длина Desc', c.avgDescLen]]) +
      repFigures([['Desc <50 симв.', c.descShort, hot(c.descShort, 'clwa')], ['Desc >170 симв.', c.descLong, hot(c.descLong, 'clwa')],
        ['Без Title', c.noTitle], ['Без Desc', c.noDesc]]),
  };
}

function repStatusClass(code) {
  const s = repNum(code);
  if (s === 200) return 'clok';
  if (s >= 300 && s <= 399) return 'clwa';
  if (s >= 400) return 'cler';
  return 'clmu';
}

function rsecExternal(rows, n) {
  return {
    icon: 'link', title: 'Внешние ссылки', badge: n + ' шт.', style: 'bmu',
    body: n ? repHint('Ненужным исходящим ссылкам можно добавить rel="nofollow".') +
      repTable(['URL', 'Статус', 'Редирект'], rows.slice(0, 20).map((r) => [repUrlCell(r),
        repClass(repNum(r.status) ? repText(r.status) : '—', repStatusClass(r.status)),
        repHas(r.redirect_to) ? repLink(r.redirect_to) : '—'])) + repMore(n - Math.min(20, rows.length), ' ссылок')
      : '<div class="clmu">Внешних ссылок нет</div>',
  };
}
