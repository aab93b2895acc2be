'use strict';
// The report page's sections about the home page, the crawl and the page lists (every row).
function rpLengthField(text, min, max, missingHint) {
  if (!rpHas(text)) return rpPill('Отсутствует', 'bad') + rpHint(missingHint);
  const n = rlen(text);
  const cls = n === 0 ? 'bad' : (n < min || n > max ? 'warn' : 'ok');
  return tagBox(text, cls) + rpHint(n + ' симв. (рекомендуется ' + min + '-' + max + ')') + lengthBar(n, min, max);
}

function rpBasics(si) {
  const load = rpNum(si.load_time_ms);
  return {
    icon: 'globe', title: 'Основные данные', badge: rpHas(si.title) ? 'OK' : 'Нет title', style: rpHas(si.title) ? 'bok' : 'ber',
    body: nameValueRow('Title', rpLengthField(si.title, 10, 70, 'Без Title поисковая система сама выберет заголовок для сниппета.')) +
      nameValueRow('Description', rpLengthField(si.description, 50, 170, 'Без Description поисковик сам составит сниппет, и кликабельность в выдаче снизится.')) +
      nameValueRow('H1', rpHas(si.h1) ? tagBox(si.h1) : rpPill('Отсутствует', 'bad') + rpHint('На странице должен быть один главный заголовок H1.')) +
      nameValueRow('Canonical', rpHas(si.canonical) ? tagBox(si.canonical) : rpPill('Не задан', 'warn') + rpHint('Canonical защищает от дублей одной страницы под разными адресами.')) +
      nameValueRow('Indexed', si.indexed === 'no' ? rpPill('noindex - закрыта от индексации', 'bad') : rpPill('Открыта для индексации', 'ok')) +
      nameValueRow('Время ответа', rpSpan(load > 2000 ? 'warn' : '', esc(load + ' мс')) + rpHint('Это время HTTP-ответа при аудите, а не показатель Core Web Vitals.')) +
      nameValueRow('Размер', esc(sizeText(si.size_bytes))),
  };
}

function rpTechnical(si) {
  const problems = !rpAnsweredOverHTTPS(si) || !rpHas(si.charset) || !rpHas(si.viewport);
  const types = Array.isArray(si.schema_types) ? si.schema_types.join(', ') : String(si.schema_types || '');
  return {
    icon: 'settings', title: 'Технические данные', badge: problems ? 'Проблемы' : 'OK', style: problems ? 'bwa' : 'bok',
    body: nameValueRow('HTTPS', rpAnsweredOverHTTPS(si) ? rpPill('+ Защищённое соединение', 'ok') : rpPill('- Сайт работает по HTTP и ранжируется ниже защищённых сайтов', 'bad')) +
      nameValueRow('Язык (lang)', rpHas(si.lang) ? rpPill(si.lang, 'ok') : rpPill('Не задан', 'warn') + rpHint('Укажите язык страницы в атрибуте lang тега html.')) +
      nameValueRow('Кодировка', rpHas(si.charset) ? rpPill(si.charset, 'ok') : rpPill('? Не определена', 'warn')) +
      nameValueRow('Viewport', rpHas(si.viewport) ? rpPill(si.viewport, 'ok') : rpPill('Отсутствует', 'bad') + rpHint('Без viewport страница плохо выглядит на телефонах, а поисковики индексируют мобильную версию.')) +
      nameValueRow('Favicon', si.has_favicon === true ? rpPill('+ Найден', 'ok') : rpPill('! Не найден', 'warn') + rpHint('Favicon показывается во вкладках браузера и в поисковой выдаче.')) +
      nameValueRow('Schema.org', si.has_schema === true ? rpPill('+ Разметка найдена: ' + (types || 'JSON-LD'), 'ok') : rpPill('! Не найдена', 'warn') + rpHint('Разметка Schema.org помогает получить расширенные сниппеты.')),
  };
}

function rpRobots(si) {
  const exists = si.robots_exists === true;
  const issues = rpList(si.robots_issues);
  const content = String(si.robots_content || '');
  return {
    icon: 'code', title: 'Robots.txt', badge: exists ? (issues.length ? 'Проблемы' : 'Найден') : 'Отсутствует',
    style: exists ? (issues.length ? 'bwa' : 'bok') : 'ber',
    body: nameValueRow('Статус', exists ? rpPill('+ Файл найден', 'ok') : rpPill('- Файл отсутствует', 'bad') + rpHint('Создайте robots.txt в корне сайта и укажите в нём адрес sitemap.xml.')) +
      (issues.length ? nameValueRow('Проблемы', '<div class="warn">' + rpLines(issues.slice(0, 10)) + '</div>') : '') +
      (content ? nameValueRow('Содержимое', '<pre class="rp-pre">' + esc(rpCut(content, 800)) + '</pre>') : ''),
  };
}

function rpSitemap(si, c) {
  const exists = si.sitemap_exists === true;
  const count = rpNum(si.sitemap_count);
  return {
    icon: 'map', title: 'Sitemap.xml', badge: exists ? count + ' URL' : 'Отсутствует', style: exists ? 'bok' : 'ber',
    body: nameValueRow('Статус', exists ? rpPill('+ Найдена. URL: ' + count, 'ok') : rpPill('- Не найдена', 'bad') + rpHint('Создайте sitemap.xml со всеми индексируемыми страницами.')) +
      (exists ? nameValueRow('Охват', rpSpan(count < c.pages ? 'warn' : '', esc(count + ' из ' + c.pages + ' страниц в sitemap'))) : ''),
  };
}

function rpOpenGraph(si) {
  const full = rpHas(si.og_title) && rpHas(si.og_desc);
  return {
    icon: 'phone', title: 'Open Graph', badge: full ? 'OK' : 'Неполный', style: full ? 'bok' : 'bwa',
    body: rpHint('Эти теги управляют тем, как выглядит ссылка на сайт в социальных сетях и мессенджерах.') +
      nameValueRow('og:title', rpHas(si.og_title) ? tagBox(si.og_title) : rpPill('Отсутствует', 'bad')) +
      nameValueRow('og:description', rpHas(si.og_desc) ? tagBox(si.og_desc) : rpPill('Отсутствует', 'bad')) +
      nameValueRow('og:image', rpHas(si.og_image) ? tagBox(si.og_image) : rpPill('! Не задан', 'warn') + rpHint('Без og:image превью ссылки останется пустым.')) +
      nameValueRow('og:type', rpHas(si.og_type) ? tagBox(si.og_type) : '<span class="muted">-- не задан</span>'),
  };
}

function rpCrawlStats(si, c) {
  const hot = (n, cls) => (n > 0 ? cls : '');
  return {
    icon: 'xlsx', title: 'Статистика краулинга', badge: c.pages + ' стр.', style: 'bmu',
    body: rpFigures([['Всего страниц', c.pages], ['Ошибок 4xx/5xx', c.errors, hot(c.errors, 'bad')],
      ['Редиректов 3xx', c.redirects, hot(c.redirects, 'warn')], ['Внешних ссылок', c.ext]]) +
      rpFigures([['Без Title', c.noTitle, hot(c.noTitle, 'bad')], ['Без Description', c.noDesc, hot(c.noDesc, 'warn')],
        ['Noindex', c.noindex, c.noindex > 0 ? 'warn' : 'muted'], ['Со Schema.org', c.withSchema]]) +
      rpFigures([['Ср. время загрузки', c.avgLoad + ' мс', c.avgLoad > 2000 ? 'warn' : ''], ['Ср. слов на стр.', c.avgWords + ' слов'],
        ['Стр. с изображениями', c.pagesWithImages + ' из ' + c.pages],
        ['Изображений без alt', c.imgNoAltSum > 0 ? c.imgNoAltSum + ' шт.' : 'Все alt заполнены', c.imgNoAltSum > 0 ? 'warn' : 'ok']]) +
      (c.imgNoAltSum > 0 ? rpHint('Заполните alt у изображений: его читают поисковые системы и экранные дикторы.', 'warn') : ''),
  };
}

function rpUrl(r) { return rpLink(r.url); }

function rpErrorPages(rows) {
  if (!rows.length) return null;
  return {
    icon: 'error', title: 'Страницы с ошибками', badge: rows.length + ' шт.', style: 'ber',
    body: rpHint('Исправьте эти страницы или настройте 301-редирект на рабочие адреса.') +
      rpTable(['URL', 'Статус', 'Title'], rows.slice(0, 50).map((r) => [rpUrl(r), esc(r.status), esc(r.title)]), rows.length - 50),
  };
}

function rpRedirects(rows) {
  const list = rows.filter((r) => rpNum(r.status) >= 300 && rpNum(r.status) <= 399);
  if (!list.length) return null;
  return {
    icon: 'redirect', title: 'Редиректы', badge: list.length + ' шт.', style: 'bwa',
    body: rpHint('Ставьте ссылки сразу на конечный адрес, без промежуточного редиректа.') +
      rpTable(['URL', 'Код'], list.slice(0, 50).map((r) => [rpUrl(r), esc(r.status)])),
  };
}

// Groups of a duplicate table in order of first appearance, keyed as the back end groups them.
function rpDupeGroups(rows, field) {
  const groups = new Map();
  for (const row of rows) {
    const text = String(row[field] || '');
    const key = text.toLowerCase().replace(/\s+/g, ' ').trim();
    if (!key) continue;
    if (!groups.has(key)) groups.set(key, { text, rows: [] });
    groups.get(key).rows.push(row);
  }
  return Array.from(groups.values());
}

function rpGroupUrls(g) {
  const rest = g.rows.length - 5;
  return '<div class="rp-group-urls">' + g.rows.slice(0, 5).map((r) => '<div>' + rpUrl(r) + '</div>').join('') +
    (rest > 0 ? '<div class="muted">...ещё ' + rest + '</div>' : '') + '</div>';
}

function rpTitleDupes(rows) {
  if (!rows.length) return null;
  return {
    icon: 'repeat', title: 'Дублированные Title', badge: rows.length + ' стр.', style: 'bwa',
    body: rpHint('У каждой страницы должен быть свой уникальный Title.') + rpDupeGroups(rows, 'title').slice(0, 20).map((g) =>
      '<div class="rp-group"><div class="rp-group-head">' + esc(g.text) + ' - ' + g.rows.length + ' стр.</div>' + rpGroupUrls(g) + '</div>').join(''),
  };
}

function rpDescDupes(rows) {
  if (!rows.length) return null;
  return {
    icon: 'repeat', title: 'Дублированные Description', badge: rows.length + ' стр.', style: 'bwa',
    body: rpHint('У каждой страницы должно быть своё уникальное описание.') + rpDupeGroups(rows, 'description').slice(0, 20).map((g) =>
      '<div class="rp-group"><div class="rp-group-head">' + g.rows.length + ' стр. с одинаковым описанием</div><div class="muted">' +
      esc(rpCut(g.text, 120)) + '</div>' + rpGroupUrls(g) + '</div>').join(''),
  };
}

function rpNoTitle(rows) {
  const list = rows.filter((r) => !rpHas(r.title) && rpLooksLikeHTML(r));
  if (!list.length) return null;
  return {
    icon: 'text', title: 'Страницы без Title', badge: list.length + ' шт.', style: 'ber',
    body: rpHint('Title — один из самых весомых сигналов для поисковых систем: задайте его каждой странице.') +
      rpTable(['URL', 'Статус', 'H1'], list.slice(0, 50).map((r) => [rpUrl(r), esc(r.status), esc(r.h1)]), list.length - 50),
  };
}

function rpNoDesc(rows) {
  const list = rows.filter((r) => !rpHas(r.description) && rpLooksLikeHTML(r));
  if (!list.length) return null;
  return {
    icon: 'docx', title: 'Страницы без Description', badge: list.length + ' шт.', style: 'bwa',
    body: rpHint('Добавьте описание каждой странице: рекомендуемая длина — от 50 до 170 символов.') +
      rpTable(['URL', 'Title'], list.slice(0, 50).map((r) => [rpUrl(r), esc(r.title)])),
  };
}

function rpNoindex(rows) {
  const list = rows.filter((r) => r.indexed === 'no');
  if (!list.length) return null;
  return {
    icon: 'ban', title: 'Закрытые от индексации', badge: list.length + ' шт.', style: 'bwa',
    body: rpHint('Страницы закрыты через meta robots или X-Robots-Tag.') +
      rpTable(['URL', 'Title'], list.slice(0, 50).map((r) => [rpUrl(r), esc(r.title)])),
  };
}

function rpSlowPages(rows) {
  const list = rows.filter((r) => rpNum(r.load_time_ms) > 2000).sort((a, b) => rpNum(b.load_time_ms) - rpNum(a.load_time_ms));
  if (!list.length) return null;
  return {
    icon: 'speed', title: 'Медленные страницы', badge: list.length + ' шт.', style: 'bwa',
    body: rpHint('Цель — ответ каждой страницы быстрее 2 секунд.') +
      rpTable(['URL', 'Время', 'Размер'], list.slice(0, 30).map((r) => [rpUrl(r), esc(rpNum(r.load_time_ms) + ' мс'), esc(sizeText(r.size_bytes))]), list.length - 30),
  };
}

function rpExternal(rows) {
  if (!rows.length) return null;
  return {
    icon: 'link', title: 'Внешние ссылки', badge: rows.length + ' шт.', style: 'bmu',
    body: rpHint('Ненужным исходящим ссылкам можно добавить rel="nofollow".') +
      rpTable(['URL', 'Статус', 'Редирект'], rows.slice(0, 50).map((r) => [rpUrl(r),
        rpSpan(rpStatusClass(r.status), rpNum(r.status) ? esc(r.status) : '--'), rpHas(r.redirect_to) ? rpLink(r.redirect_to) : '--']), rows.length - 50),
  };
}

function rpLengths(c) {
  const problems = c.titleShort + c.titleLong + c.descShort + c.descLong > 0;
  const hot = (n, cls) => (n > 0 ? cls : '');
  return {
    icon: 'text', title: 'Анализ длин Title и Desc', badge: problems ? 'Есть проблемы' : 'OK', style: problems ? 'bwa' : 'bok',
    body: rpFigures([['Ср. длина Title', c.avgTitleLen], ['Title <10 симв.', c.titleShort, hot(c.titleShort, 'bad')],
      ['Title >70 симв.', c.titleLong, hot(c.titleLong, 'warn')], ['Ср. длина Desc', c.avgDescLen]]) +
      rpFigures([['Desc <50 симв.', c.descShort, hot(c.descShort, 'warn')], ['Desc >170 симв.', c.descLong, hot(c.descLong, 'warn')],
        ['Без Title', c.noTitle], ['Без Desc', c.noDesc]]),
  };
}
