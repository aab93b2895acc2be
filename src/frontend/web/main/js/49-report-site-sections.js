// The report's site-level sections (DNS, certificate, PageSpeed, uniqueness, home page
// structure) and the order of all 28 sections.
function repMono(items) { return '<div class="rmono">' + repLines(items) + '</div>'; }

function rsecDNS(si) {
  const a = repList(si.dns_a);
  const ns = repList(si.dns_ns);
  const mx = repList(si.dns_mx);
  return {
    icon: 'globe', title: 'DNS записи', badge: a.length ? a.length + ' записей' : '—', style: 'bmu',
    body: a.length ? repRow('A записи (IPv4)', repMono(a)) + (ns.length ? repRow('NS серверы', repMono(ns)) : '') +
      (mx.length ? repRow('MX почта', repMono(mx)) : repHint('MX записи не найдены — почта на домене не настроена.'))
      : '<div class="clmu">Данные собираются параллельно с аудитом...</div>',
  };
}

// The data rows show whenever the days left are known, expired certificates included.
function rsecSSL(si) {
  const days = repNum(si.ssl_days_left);
  if (days === 0) {
    return si.is_https === true
      ? { icon: 'lock', title: 'SSL сертификат', badge: 'Проверяется', style: 'bmu', body: '<div class="clmu">Проверка SSL...</div>' }
      : { icon: 'lock', title: 'SSL сертификат', badge: 'Нет HTTPS', style: 'bwa', body: repHint('Сайт не использует HTTPS.') };
  }
  const valid = si.ssl_valid === true;
  const expiryClass = days <= 14 ? 'cler' : (days <= 30 ? 'clwa' : 'clok');
  return {
    icon: 'lock', title: 'SSL сертификат',
    badge: valid ? (days <= 14 ? 'Истекает!' : days + ' дн.') : 'Ошибка',
    style: valid && days > 14 ? 'bok' : (days <= 14 ? 'ber' : 'bwa'),
    body: repRow('Статус', valid ? repPill('✓ Валидный', 'pok') : repPill('✗ Ошибка', 'per')) +
      (repHas(si.ssl_issuer) ? repRow('Выдан', repText(si.ssl_issuer)) : '') +
      (repHas(si.ssl_expiry) ? repRow('Действует до', repClass(repText(si.ssl_expiry), expiryClass)) : '') +
      repRow('Дней осталось', repClass(String(days), days <= 30 ? 'clwa' : 'clok')) +
      (days <= 30 ? repHint('Сертификат скоро истекает — продлите заранее.', 'clwa') : ''),
  };
}

function repCircle(label, value) {
  const v = repNum(value);
  return '<div class="rcircle ps-' + reportPsClass(v) + '"><div class="rcircle-val">' + v + '</div><div class="rcircle-label">' + repText(label) + '</div></div>';
}

function rsecPageSpeed(si) {
  if (!reportPageSpeedShown(si)) return null;
  const mobile = repNum(si.ps_mobile_performance);
  const desktop = repNum(si.ps_performance);
  if (mobile > 0 || desktop > 0) {
    const main = mobile > 0 ? mobile : desktop;
    const metrics = REPORT_PS_METRICS.filter(([, key]) => repHas(si[key])).map(([label, key, bad, warn, note]) =>
      repRow(label, repClass(repText(si[key]), reportMetricClass(si[key], bad, warn)) + (note ? ' <span class="clmu">— ' + repText(note) + '</span>' : '')));
    return {
      icon: 'speed', title: 'Производительность (PageSpeed)', badge: main + '/100',
      style: main >= 90 ? 'bok' : (main >= 50 ? 'bwa' : 'ber'),
      body: '<div class="rcircles">' + repCircle('Mobile', mobile) + repCircle('Desktop', desktop) +
        repCircle('Accessibility', si.ps_accessibility) + repCircle('SEO', si.ps_seo) + '</div>' + metrics.join(''),
    };
  }
  if (repHas(si.ps_error)) {
    return {
      icon: 'speed', title: 'Производительность (PageSpeed)', badge: 'Ошибка', style: 'ber',
      body: '<div class="cler">PageSpeed не вернул данные.</div><div class="clmu">' + repText(si.ps_error) + '</div>',
    };
  }
  return {
    icon: 'speed', title: 'Производительность (PageSpeed)', badge: '—', style: 'bmu',
    body: '<div class="clmu">Анализ PageSpeed выполняется (~25 сек после завершения краулинга)...</div>',
  };
}

function rsecUniqueness(si) {
  if (si.unique_checked === true) {
    const pct = repNum(si.unique_percent);
    const good = pct >= 90;
    const text = pct.toFixed(1) + '%';
    return {
      icon: 'text', title: 'Уникальность текста', badge: text, style: good ? 'bok' : 'ber',
      body: repRow('Уникальность', repClass(text, good ? 'clok' : 'cler')) +
        repRow('Источник', repHas(si.unique_provider) ? repText(si.unique_provider) : 'ручной ввод') +
        repHint(good ? '90% и выше — блок в DOCX не выводится.' : 'Ниже 90% — блок попадёт в DOCX.'),
    };
  }
  if (repHas(si.unique_error)) {
    return {
      icon: 'text', title: 'Уникальность текста', badge: 'Ошибка', style: 'ber',
      body: '<div class="cler">Проверка уникальности не вернула процент.</div><div class="clmu">' + repText(si.unique_error) + '</div>',
    };
  }
  return {
    icon: 'text', title: 'Уникальность текста', badge: '—', style: 'bmu',
    body: repHint('Уникальность не проверялась. Укажи Content Watch API ключ или ручной процент в настройках перед следующим аудитом.'),
  };
}

function repHeadingList(items, limit) {
  const rest = items.length - limit;
  return repLines(items.slice(0, limit)) + (rest > 0 ? '<div class="clmu">...ещё ' + rest + '</div>' : '');
}

function rsecHeadings(si) {
  const h2 = repList(si.h2s);
  const h3 = repList(si.h3s);
  const h1 = repHas(si.h1);
  return {
    icon: 'heading', title: 'Теги заголовков H1–H3',
    badge: 'H1:' + (h1 ? '✓' : '✗') + ' H2:' + h2.length + ' H3:' + h3.length, style: h1 ? 'bok' : 'bwa',
    body: repRow('H1', h1 ? '<span class="clok">' + repText(si.h1) + '</span>' : '<span class="cler">Отсутствует</span>') +
      (h2.length ? repRow('H2 — ' + h2.length + ' шт.', repHeadingList(h2, 10)) : repRow('H2', '<span class="clwa">Нет H2 на главной</span>')) +
      (h3.length ? repRow('H3 — ' + h3.length + ' шт.', repHeadingList(h3, 8)) : '') +
      repRow('H2 по всему сайту', repNum(si.total_h2) + ' шт.') +
      repRow('H3 по всему сайту', repNum(si.total_h3) + ' шт.'),
  };
}

// Image totals: the site information's, else the sums over the loaded rows.
function reportImageFigures(si, c) {
  const total = repNum(si.total_imgs) || c.imgSum;
  const noAlt = repNum(si.total_img_no_alt) || c.imgNoAltSum;
  const pct = total > 0 ? Math.round((noAlt / total) * 100) : 0;
  return { total, noAlt, pct, pctClass: pct > 20 ? 'cler' : (pct > 5 ? 'clwa' : 'clok') };
}

function rsecImages(si, c) {
  const f = reportImageFigures(si, c);
  return {
    icon: 'image', title: 'Изображения', badge: f.noAlt > 0 ? f.noAlt + ' без alt' : 'OK', style: f.noAlt > 0 ? 'bwa' : 'bok',
    body: repFigures([['Всего', f.total], ['Без alt', f.noAlt, f.noAlt > 0 ? 'clwa' : ''], ['% без alt', f.pct + '%', f.pctClass],
      ['Страниц с фото', c.pagesWithImages]]) +
      (f.noAlt > 0 ? repHint('Добавьте изображениям атрибут alt с кратким описанием того, что на них изображено.')
        : '<div class="clok">✓ Все изображения имеют атрибут alt.</div>'),
  };
}

function rsecLinkStructure(si, c) {
  return {
    icon: 'link', title: 'Ссылочная структура', badge: c.ext + ' внешних', style: 'bmu',
    body: repFigures([['Внутренних стр.', c.pages], ['Внешних ссылок', c.ext], ['Nofollow', repNum(si.nofollow_links)],
      ['Broken', c.errors, c.errors > 0 ? 'cler' : '']]),
  };
}

function rsecScripts(si) {
  const extScripts = repNum(si.ext_scripts);
  const sum = extScripts + repNum(si.int_scripts) + repNum(si.ext_styles) + repNum(si.int_styles);
  return {
    icon: 'puzzle', title: 'Скрипты и стили', badge: sum > 0 ? sum + ' ресурсов' : '—', style: 'bmu',
    body: repFigures([['Внеш. скрипты', extScripts, extScripts > 10 ? 'clwa' : ''], ['Встр. скрипты', repNum(si.int_scripts)],
      ['Внеш. стили', repNum(si.ext_styles)], ['Встр. стили', repNum(si.int_styles)]]) +
      (extScripts > 10 ? repHint('Много внешних скриптов замедляют загрузку страницы.', 'clwa') : '') +
      repHint('Данные по главной странице сайта.'),
  };
}

function rsecMetaTags(si) {
  const tags = repList(si.all_meta);
  const n = tags.length;
  return {
    icon: 'tag', title: 'Мета-теги главной страницы', badge: n ? n + ' тегов' : '—', style: 'bmu',
    body: n ? repTable(['Тег', 'Содержимое'], tags.slice(0, 30).map((t) => ['<span class="rmono raccent">' + repText(t && t.name) + '</span>',
      repText(Array.from(String((t && t.content) || '')).slice(0, 200).join(''))])) + repMore(n - 30, ' тегов')
      : '<div class="clmu">' + (repHas(si.analysis_date) ? 'Мета-теги не найдены' : 'Данные появятся после завершения аудита...') + '</div>',
  };
}

// The sections over the loaded lists, their counts over the whole crawl (`tableTotals` and
// `reportTotals` of the payload; without them, over the lists).
function reportSectionList(si, rows, errors, ext, titleDupes, descDupes, tableTotals, reportTotals) {
  const s = si || {};
  const r = repList(rows);
  const c = wholeCrawlCounts(r, errors, ext, tableTotals, reportTotals);
  const t = tableTotals && typeof tableTotals === 'object' ? tableTotals : {};
  const total = (key, list) => (typeof t[key] === 'number' ? t[key] : repList(list).length);
  return [
    rsecBasics(s), rsecSiteProfile(s, c), rsecIndexing(s), rsecTechnical(s), rsecRobots(s), rsecSitemap(s),
    rsecRenderFallback(s), rsecOpenGraph(s), rsecCrawlStats(s, c), rsecErrorPages(repList(errors), c.errors), rsecRedirects(r, c.redirects),
    rsecTitleDupes(repList(titleDupes), total('titleDupes', titleDupes)), rsecDescDupes(repList(descDupes), total('descDupes', descDupes)),
    rsecNoTitle(r, c.noTitle), rsecNoDesc(r, c.noDesc), rsecNoindex(r, c.noindex),
    rsecSlowPages(r, c.slow), rsecLengths(c), rsecExternal(repList(ext), c.ext), rsecDNS(s), rsecSSL(s), rsecPageSpeed(s), rsecUniqueness(s),
    rsecHeadings(s), rsecImages(s, c), rsecLinkStructure(s, c), rsecScripts(s), rsecMetaTags(s),
  ].filter(Boolean);
}

function buildSections(si, rows, errors, ext, titleDupes, descDupes, tableTotals, reportTotals) {
  const box = $('reportSections');
  if (!box) return;
  box.innerHTML = reportSectionList(si, rows, errors, ext, titleDupes, descDupes, tableTotals, reportTotals).map(repSection).join('');
}
