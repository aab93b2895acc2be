'use strict';
// The report page's site-level sections and the order of all 25.
function rpDNS(si) {
  const a = rpList(si.dns_a);
  const ns = rpList(si.dns_ns);
  const mx = rpList(si.dns_mx);
  return {
    icon: 'globe', title: 'DNS записи', badge: a.length ? a.length + ' записей' : '—', style: 'bmu',
    body: a.length ? nameValueRow('A записи (IP)', '<span class="rp-mono">' + esc(a.join(', ')) + '</span>') +
      (ns.length ? nameValueRow('NS (серверы имён)', '<div class="rp-mono">' + rpLines(ns) + '</div>') : '') +
      (mx.length ? nameValueRow('MX (почта)', '<div class="rp-mono">' + rpLines(mx) + '</div>') : rpHint('MX записи не найдены — почта не настроена на домене.'))
      : '<div class="muted">Данные собираются после завершения аудита...</div>',
  };
}

function rpSSL(si) {
  const days = rpNum(si.ssl_days_left);
  if (days === 0) {
    return si.is_https === true
      ? { icon: 'lock', title: 'SSL сертификат', badge: 'Проверяется', style: 'bmu', body: '<div class="muted">Проверка SSL...</div>' }
      : { icon: 'lock', title: 'SSL сертификат', badge: 'Нет HTTPS', style: 'bwa', body: rpHint('Сайт не использует HTTPS.') };
  }
  const valid = si.ssl_valid === true;
  return {
    icon: 'lock', title: 'SSL сертификат',
    badge: valid ? (days <= 14 ? 'Истекает!' : days + ' дн.') : 'Ошибка',
    style: valid && days > 14 ? 'bok' : (days <= 14 ? 'bwa' : 'ber'),
    body: nameValueRow('Статус', valid ? '<span class="ok">✓ Валидный</span>' : '<span class="bad">✗ Ошибка</span>') +
      (rpHas(si.ssl_issuer) ? nameValueRow('Выдан', esc(si.ssl_issuer)) : '') +
      (rpHas(si.ssl_expiry) ? nameValueRow('Действует до', rpSpan(days <= 14 ? 'bad' : 'ok', esc(si.ssl_expiry))) : '') +
      nameValueRow('Дней осталось', rpSpan(days <= 30 ? 'warn' : 'ok', esc(days))) +
      (days <= 30 ? rpHint('Сертификат скоро истекает — продлите его заранее.', 'warn') : ''),
  };
}

const RP_METRICS = [
  ['LCP', 'ps_lcp', 4, 2.5, 'хорошо: <2.5с'],
  ['FCP', 'ps_fcp', 3, 1.8, 'хорошо: <1.8с'],
  ['CLS', 'ps_cls', 0.25, 0.1, 'хорошо: <0.1'],
  ['TBT', 'ps_tbt', 600, 200, 'хорошо: <200мс'],
  ['TTFB', 'ps_ttfb', 1800, 800, 'хорошо: <800мс'],
  ['Speed Index', 'ps_si', null, null, ''],
];

function rpMetricClass(text, bad, warn) {
  if (bad === null) return '';
  const n = metricNumber(text);
  if (!Number.isFinite(n)) return '';
  return n > bad ? 'bad' : (n > warn ? 'warn' : 'ok');
}

function rpPsClass(v) { return v >= 90 ? 'ok' : (v >= 50 ? 'warn' : 'bad'); }

function rpPageSpeed(si) {
  const mobile = rpNum(si.ps_mobile_performance);
  const desktop = rpNum(si.ps_performance);
  const shown = si.ps_status === 'running' || rpHas(si.ps_error) || mobile > 0 || desktop > 0;
  if (!shown) return null;
  const title = 'Производительность (PageSpeed)';
  if (mobile > 0 || desktop > 0) {
    const main = mobile > 0 ? mobile : desktop;
    const scores = [['Mobile', mobile], ['Desktop', desktop], ['Accessibility', rpNum(si.ps_accessibility)], ['SEO', rpNum(si.ps_seo)]];
    return {
      icon: 'speed', title, badge: main + '/100', style: main >= 90 ? 'bok' : (main >= 50 ? 'bwa' : 'ber'),
      body: rpFigures(scores.map(([label, v]) => [label, v, rpPsClass(v)])) +
        RP_METRICS.filter(([, key]) => rpHas(si[key])).map(([label, key, bad, warn, note]) =>
          nameValueRow(label, rpSpan(rpMetricClass(si[key], bad, warn), esc(si[key])) + (note ? ' <span class="muted">' + esc(note) + '</span>' : ''))).join(''),
    };
  }
  if (rpHas(si.ps_error)) {
    return { icon: 'speed', title, badge: 'Ошибка', style: 'ber', body: '<div class="bad">PageSpeed не вернул данные.</div><div class="muted">' + esc(si.ps_error) + '</div>' };
  }
  return { icon: 'speed', title, badge: 'Загружается', style: 'bmu', body: '<div class="muted">Анализ PageSpeed Insights выполняется (~25 сек после аудита)...</div>' };
}

function rpUniqueness(si) {
  const title = 'Уникальность текста';
  if (si.unique_checked === true) {
    const pct = rpNum(si.unique_percent);
    const good = pct >= 90;
    const text = pct.toFixed(1) + '%';
    return {
      icon: 'text', title, badge: text, style: good ? 'bok' : 'ber',
      body: nameValueRow('Уникальность', rpSpan(good ? 'ok' : 'bad', esc(text))) +
        nameValueRow('Источник', esc(rpHas(si.unique_provider) ? si.unique_provider : 'ручной ввод')) +
        rpHint(good ? '90% и выше — блок в DOCX не выводится.' : 'Ниже 90% — блок попадёт в DOCX.'),
    };
  }
  if (rpHas(si.unique_error)) {
    return { icon: 'text', title, badge: 'Ошибка', style: 'ber', body: '<div class="bad">Проверка уникальности не вернула процент.</div><div class="muted">' + esc(si.unique_error) + '</div>' };
  }
  return { icon: 'text', title, badge: '—', style: 'bmu', body: rpHint('Уникальность не проверялась. Укажи Content Watch API ключ или ручной процент в настройках перед следующим аудитом.') };
}

function rpHeadingList(items, limit) {
  const rest = items.length - limit;
  return rpLines(items.slice(0, limit)) + (rest > 0 ? '<div class="muted">...ещё ' + rest + '</div>' : '');
}

function rpHeadings(si) {
  const h2 = rpList(si.h2s);
  const h3 = rpList(si.h3s);
  const h1 = rpHas(si.h1);
  return {
    icon: 'heading', title: 'Теги заголовков', badge: (h1 ? 'H1 ✓' : 'H1 ✗') + ' · H2:' + h2.length + ' · H3:' + h3.length, style: h1 ? 'bok' : 'bwa',
    body: nameValueRow('H1 (главная)', h1 ? '<span class="ok">' + esc(si.h1) + '</span>' : '<span class="bad">Отсутствует</span>') +
      (h2.length ? nameValueRow('H2 (' + h2.length + ' шт.)', rpHeadingList(h2, 10)) : nameValueRow('H2', '<span class="warn">Нет H2 на главной странице</span>')) +
      (h3.length ? nameValueRow('H3 (' + h3.length + ' шт.)', rpHeadingList(h3, 8)) : '') +
      nameValueRow('H2 по сайту', esc(rpNum(si.total_h2) + ' шт.')) +
      nameValueRow('H3 по сайту', esc(rpNum(si.total_h3) + ' шт.')),
  };
}

function rpImages(si, c) {
  const total = rpNum(si.total_imgs) || c.imgSum;
  const noAlt = rpNum(si.total_img_no_alt) || c.imgNoAltSum;
  const pct = total > 0 ? Math.round((noAlt / total) * 100) : 0;
  return {
    icon: 'image', title: 'Изображения', badge: noAlt > 0 ? noAlt + ' без alt' : 'OK', style: noAlt > 0 ? 'bwa' : 'bok',
    body: rpFigures([['Всего изображений', total], ['Без alt', noAlt, noAlt > 0 ? 'warn' : ''],
      ['% без alt', pct + '%', pct > 20 ? 'bad' : (pct > 5 ? 'warn' : 'ok')], ['Страниц с фото', c.pagesWithImages]]) +
      (noAlt > 0 ? rpHint('Добавьте изображениям атрибут alt с кратким описанием того, что на них изображено.') : '<div class="ok">✓ Все изображения имеют атрибут alt.</div>'),
  };
}

function rpLinkStructure(si, c) {
  const ext = rpNum(si.total_ext_links) || c.ext;
  return {
    icon: 'link', title: 'Ссылочная структура', badge: ext + ' внешних', style: 'bmu',
    body: rpFigures([['Внутренних страниц', rpNum(si.total_int_links) || c.pages], ['Внешних ссылок', ext],
      ['Nofollow (главная)', rpNum(si.nofollow_links)], ['Broken (4xx/5xx)', c.errors, c.errors > 0 ? 'bad' : '']]),
  };
}

function rpScripts(si) {
  const extScripts = rpNum(si.ext_scripts);
  const sum = extScripts + rpNum(si.int_scripts) + rpNum(si.ext_styles) + rpNum(si.int_styles);
  return {
    icon: 'puzzle', title: 'Скрипты и стили', badge: sum > 0 ? sum + ' ресурсов' : '—', style: 'bmu',
    body: rpFigures([['Внешних скриптов', extScripts, extScripts > 10 ? 'warn' : ''], ['Встроенных скриптов', rpNum(si.int_scripts)],
      ['Внешних стилей', rpNum(si.ext_styles)], ['Встроенных стилей', rpNum(si.int_styles)]]) +
      (extScripts > 10 ? rpHint('Много внешних скриптов замедляют загрузку страницы.', 'warn') : '') +
      rpHint('Данные по главной странице сайта.'),
  };
}

function rpMetaTags(si) {
  const tags = rpList(si.all_meta);
  return {
    icon: 'tag', title: 'Мета-теги (главная)', badge: tags.length ? tags.length + ' тегов' : '—', style: 'bmu',
    body: tags.length ? rpTable(['Тег', 'Содержимое'], tags.slice(0, 30).map((t) => ['<span class="rp-mono rp-accent">' + esc(t && t.name) + '</span>',
      esc(rpCut(t && t.content, 200))])) + (tags.length > 30 ? '<div class="muted">...и ещё ' + (tags.length - 30) + ' тегов</div>' : '')
      : '<div class="muted">' + (rpHas(si.analysis_date) ? 'Мета-теги не найдены' : 'Данные появятся после завершения аудита...') + '</div>',
  };
}

function reportPageSections(payload, c) {
  const si = payload.siteInfo || {};
  const rows = rpList(payload.internal);
  return [
    rpBasics(si), rpTechnical(si), rpRobots(si), rpSitemap(si, c), rpOpenGraph(si), rpCrawlStats(si, c),
    rpErrorPages(rpList(payload.errors)), rpRedirects(rows), rpTitleDupes(rpList(payload.titleDupes)),
    rpDescDupes(rpList(payload.descDupes)), rpNoTitle(rows), rpNoDesc(rows), rpNoindex(rows), rpSlowPages(rows),
    rpExternal(rpList(payload.external)), rpLengths(c), rpDNS(si), rpSSL(si), rpPageSpeed(si), rpUniqueness(si),
    rpHeadings(si), rpImages(si, c), rpLinkStructure(si, c), rpScripts(si), rpMetaTags(si),
  ].filter(Boolean);
}
