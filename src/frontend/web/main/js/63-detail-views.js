// The detail views of the five row kinds: link, issue, comparison row, issue-table row and page.
// Each returns the nodes of the body, top to bottom.
function linkTargetStatus(row) { return row.status || row.target_status || 0; }

function linkDetailView(row) {
  return [
    detailActions(row),
    statusZeroNote(row, linkTargetStatus(row)),
    detailPairs([
      ['Источник', row.source], ['Назначение', row.target], ['Нормализованный URL', row.normalized_target_url],
      ['Статус цели', linkTargetStatus(row)], ['Статус источника', row.source_status], ['Анкор', row.anchor],
      ['ALT / текст', row.image_alt || row.text], ['Rel', row.rel], ['Тип', row.type || row.link_type],
      ['Глубина источника', row.source_depth], ['Глубина цели', row.target_depth],
      ['Внутренняя', detailYesNo(row.is_internal)], ['Nofollow', detailYesNo(row.nofollow)], ['Sponsored', detailYesNo(row.sponsored)],
      ['UGC', detailYesNo(row.ugc)], ['Title источника', row.source_title],
    ]),
  ];
}

function issueAffectedURLs(row) {
  if (Array.isArray(row.urls) && row.urls.length) return row.urls;
  return Array.isArray(row.affected_urls) ? row.affected_urls : [];
}

function issueDetailCoverage(row) {
  const ev = row.evidence && typeof row.evidence === 'object' ? row.evidence : {};
  const n = row.count || issueAffectedURLs(row).length || 0;
  if (ev.scope === 'site') return 'Весь сайт';
  if (ev.scope === 'site_configuration') return 'Одна настройка, затронуто ' + n + ' страниц';
  return n + ' страниц';
}

function hasEvidence(ev, key) { return Object.prototype.hasOwnProperty.call(ev, key) && ev[key] !== null; }

function issueEvidenceLines(row) {
  const ev = row.evidence && typeof row.evidence === 'object' ? row.evidence : {};
  const lines = [];
  if (hasEvidence(ev, 'status_codes')) {
    const codes = ev.status_codes && typeof ev.status_codes === 'object' ? ev.status_codes : {};
    lines.push('Коды ответа: ' + Object.entries(codes).map(([code, count]) => code + ' — ' + count).join(', '));
  }
  if (hasEvidence(ev, 'word_count_range')) lines.push('Найдено слов: ' + ev.word_count_range);
  if (hasEvidence(ev, 'measured_score')) {
    lines.push('Оценка: ' + ev.measured_score + ' из 100; требуется не ниже ' + (ev.required_score ?? ''));
  }
  if (hasEvidence(ev, 'measured_percent')) {
    lines.push('Уникальность: ' + ev.measured_percent + '%; требуется не ниже ' + (ev.required_percent ?? '') + '%');
  }
  if (hasEvidence(ev, 'required_shared_word_percent')) {
    lines.push('Совпадает менее ' + ev.required_shared_word_percent + '% значимых слов');
  }
  if (Number(ev.duplicate_group_count)) lines.push('Групп одинаковых значений: ' + ev.duplicate_group_count);
  return lines.length ? lines : ['Список затронутых адресов приведён ниже.'];
}

function issueDetailView(row) {
  return [
    detailActions(row),
    detailPairs([
      ['Код проблемы', row.code || row.issue_code], ['Важность', severityLabel(row.severity)],
      ['Проблема', issueTitleLabel(issueRowTitle(row))],
      ['Раздел', sourceLabel(row.source)], ['Охват', issueDetailCoverage(row)], ['Доказательство', issueEvidenceLines(row)],
      ['Описание', row.description], ['Что исправить', row.how_to_fix], ['Текст для отчёта', row.report_text],
    ]),
    detailHeading('Затронутые URL'),
    detailAddressList(issueAffectedURLs(row), 'Затронутые URL не найдены.'),
  ];
}

function compareDetailView(row) {
  return [
    detailActions(row),
    detailPairs([
      ['URL', row.url], ['Тип изменения', compareChangeLabel(row.change)], ['Раздел', compareFieldLabel(row.field)],
      ['Было', row.before], ['Стало', row.after], ['Важность', severityLabel(row.severity)],
    ]),
  ];
}

function issueTableDetailView(row) {
  return [
    detailPairs([
      ['URL', row.url], ['Issue', row.issue], ['Detail', row.detail], ['Final URL', row.final_url],
      ['Canonical URL', row.canonical_url], ['Hreflang URL', row.hreflang_url], ['Lang', row.lang], ['Status', row.status],
      ['Target / Final Status', row.target_status || row.final_status || row.canonical_status || 0],
      ['Depth', row.crawl_depth], ['Chain', detailJoined(row.chain, ' → ')],
    ]),
  ];
}

function pageURLDetails(row) {
  return [
    detailActions(row),
    statusZeroNote(row, row.status || 0),
    detailPairs([
      ['URL', row.url], ['Код ответа', row.status], ['Причина', row.error_text], ['Content Type', row.content_type],
      ['Индексация', row.indexed === 'no' ? 'Не индексируется' : 'Индексируется'],
      ['Проблемы URL', detailJoined(row.url_issues, ' | ')], ['В sitemap', detailYesNo(row.in_sitemap)],
      ['Глубина', row.crawl_depth], ['Найден со страницы', row.discovered_from],
      ['Путь краула', detailJoined(row.crawl_path, ' → ')], ['Входящие ссылки', row.inlinks_count],
      ['Исходящие ссылки', row.links_count], ['Title', row.title], ['Description', row.description], ['H1', row.h1],
      ['Canonical', row.canonical], ['Проблемы canonical', detailJoined(row.canonical_issues, ' | ')],
      ['Проблемы hreflang', detailJoined(row.hreflang_issues, ' | ')], ['Проблемы sitemap', detailJoined(row.sitemap_issues, ' | ')],
      ['Content Hash', row.content_hash], ['Text Hash', row.text_hash],
    ]),
  ];
}

// Counts from the page links once they are in; before that (or when they could not be read)
// the row's own counts.
function receivedOutlinks(links) { return links.internalOutlinks.length + links.externalOutlinks.length; }
function linksReceived(links) { return !links.loading && !links.error; }

function pageInlinksView(row) {
  const links = pageLinksForRow(row);
  return [
    detailPairs([
      ['Inlinks Count', linksReceived(links) ? links.inlinks.length : row.inlinks_count],
      ['Crawl Path', detailJoined(row.crawl_path, ' → ')], ['Discovered From', row.discovered_from],
    ]),
    pageLinkList(links, links.inlinks, 'Входящие ссылки не найдены.'),
  ];
}

function pageOutlinksView(row) {
  const links = pageLinksForRow(row);
  const got = linksReceived(links);
  return [
    detailPairs([
      ['Outlinks Count', got ? receivedOutlinks(links) : row.links_count],
      ['Internal Outlinks', got ? links.internalOutlinks.length : ''],
      ['External Outlinks', got ? links.externalOutlinks.length : ''],
      ['Redirect URL', row.redirect_to], ['Canonical', row.canonical], ['rel prev', row.rel_prev], ['rel next', row.rel_next],
    ]),
    pageLinkList(links, links.internalOutlinks, 'Внутренние исходящие ссылки не найдены.'),
  ];
}

function pageExternalOutlinksView(row) {
  const links = pageLinksForRow(row);
  const got = linksReceived(links);
  return [
    detailPairs([
      ['External Outlinks', got ? links.externalOutlinks.length : ''],
      ['Total Outlinks', got ? receivedOutlinks(links) : row.links_count],
    ]),
    pageLinkList(links, links.externalOutlinks, 'Внешние исходящие ссылки не найдены.'),
  ];
}

function serpPreview(row) {
  const box = textElement('div', 'dp-serp');
  box.appendChild(textElement('div', 'dp-serp-title', shownText(row.title || row.url || '', DETAIL_TEXT_LIMIT)));
  box.appendChild(textElement('div', 'dp-serp-url', shownText(row.url || '', DETAIL_TEXT_LIMIT)));
  box.appendChild(textElement('div', 'dp-serp-desc',
    shownText(row.description || tr('Описание не найдено', 'No description found'), DETAIL_TEXT_LIMIT)));
  return [box];
}


function lighthouseView(row) {
  const si = D.si && typeof D.si === 'object' ? D.si : {};
  return [detailPairs([
    ['PageSpeed Status', si.ps_status || 'not checked'], ['Mobile Performance', si.ps_mobile_performance],
    ['Desktop Performance', si.ps_performance], ['SEO', si.ps_seo],
    ['Security: HSTS', row.hsts], ['Security: CSP', row.csp], ['Security: X-Frame', row.x_frame_options],
    ['Mixed Content', row.mixed_content_count], ['Insecure Forms', row.insecure_forms], ['Error', si.ps_error],
  ])];
}

const TEXT_ANALYSIS_EMPTY = 'Для текстового анализа нужен сохранённый текст страницы.';

const PAGE_DETAIL_VIEWS = {
  url: pageURLDetails,
  in: pageInlinksView,
  out: pageOutlinksView,
  extout: pageExternalOutlinksView,
  img: (row) => [detailPairs([['Images', row.img_count], ['Missing Alt Text', row.img_no_alt], ['OG Image', row.og_image]])],
  res: (row) => [detailAddressList(row.resources, 'Ресурсы страницы не найдены или страница не HTML.')],
  serp: serpPreview,
  render: (row) => [detailPre(row.text_snippet, 'Видимый текст не сохранён для этой строки.')],
  source: (row) => [detailPre(row.source_snippet, 'HTML код не сохранён для этой строки.')],
  headers: (row) => [detailPre(row.header_text, 'HTTP заголовки не сохранены для этой строки.')],
  cookies: (row) => [detailPre(row.cookies_text, 'Cookies / Set-Cookie не найдены для этой строки.')],
  dupes: (row) => [detailPairs([['Title', row.title], ['Description', row.description], ['Content Hash', row.content_hash], ['Text Hash', row.text_hash]])],
  schema: (row) => [detailPairs([
    ['Structured Data', row.has_schema ? 'Present' : 'Missing'], ['Types', row.schema_types],
    ['AMP HTML', row.amphtml], ['Hreflang', row.hreflang],
  ])],
  lh: lighthouseView,
  spell: (row) => [detailPre(row.text_snippet, TEXT_ANALYSIS_EMPTY)],
  ngrams: (row) => [detailPre(row.text_snippet, TEXT_ANALYSIS_EMPTY)],
};

function customResults(row) {
  const found = detailListOf(row.custom_matches).concat(detailListOf(row.custom_extracts));
  if (!found.length) return [];
  return [detailHeading('Custom Search / Extraction'), detailAddressList(found)];
}

function pageDetailView(row, tab) {
  const view = PAGE_DETAIL_VIEWS[tab];
  const body = view ? view(row) : [detailEmpty(tr('Для этой вкладки пока нет собранных данных.', 'No collected data for this tab yet.'))];
  return body.concat(customResults(row));
}
