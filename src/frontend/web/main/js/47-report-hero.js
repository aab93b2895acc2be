// The report's hero card: the site, the 14-check score with its three bars, and the site facts.
function repDomain(base) {
  return String(base || '').replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '');
}

function repHeroBar(label, width, cls) {
  return '<div class="rbar"><div class="rbar-label">' + repText(label) + '</div><div class="rbar-track"><div class="rbar-fill ' + cls +
    '" style="width:' + Math.max(0, Math.min(100, width)).toFixed(1) + '%"></div></div></div>';
}

function repHeroFact(icon, name, valueHtml) {
  return '<div class="rfact"><span class="hero-info-ico">' + icon + '</span><span class="rfact-name">' + repText(name) +
    '</span><span class="rfact-val">' + valueHtml + '</span></div>';
}

function buildHero(si) {
  const s = si || {};
  const counts = loadedAuditCounts();
  const sc = reportScore(s, counts);
  const favicon = repWebAddress(s.favicon_url);
  const left = '<div class="rhero-site"><div class="rhero-pic">' +
    (favicon ? '<img class="rhero-favicon" alt="" src="' + esc(favicon) + '">' : '') + '</div>' +
    '<div class="rhero-domain">' + repText(repDomain(s.base_url) || '—') + '</div>' +
    (repHas(s.title) ? '<div class="rhero-title">' + repText(s.title) + '</div>' : '') + '</div>';
  const date = repHas(s.analysis_date) ? String(s.analysis_date) : new Date().toLocaleString('ru-RU');
  // A crawl that got no answer has no score: the site was not audited.
  const failed = crawlGotNoAnswer(counts);
  const middle = failed ? '<div class="rhero-score"><div class="rhero-kicker">Оценка сайта</div>' +
    '<div class="rhero-num"><span class="cler">—</span></div><div class="rhero-failed cler">' + repText(crawlFailureText(D.rows)) + '</div>' +
    '<div class="rhero-date">Дата анализа: ' + repText(date) + '</div></div>' :
    '<div class="rhero-score"><div class="rhero-kicker">Оценка сайта</div>' +
    '<div class="rhero-num"><span class="' + reportScoreClass(sc.score) + '">' + sc.score + '</span> <span class="clmu">из 100</span></div>' +
    repHeroBar(counts.errors + ' ошибок', reportBarWidth(counts.errors, counts.pages), 'er') +
    repHeroBar(sc.warnings + ' замечаний', reportBarWidth(sc.warnings, counts.pages), 'wa') +
    repHeroBar(sc.passed + ' тестов ОК', (sc.passed / sc.total) * 100, 'ok') +
    '<div class="rhero-date">Дата анализа: ' + repText(date) + '</div></div>';
  const facts = [];
  if (repHas(s.domain_age)) facts.push(repHeroFact('calendar', 'Возраст домена', repText(s.domain_age)));
  if (repHas(s.ip)) facts.push(repHeroFact('globe', 'IP адрес', '<span class="rmono">' + repText(s.ip) + '</span>'));
  if (repHas(s.country)) facts.push(repHeroFact('pin', 'Хостинг', repText(repHas(s.city) ? s.city + ', ' + s.country : s.country)));
  if (repHas(s.isp)) facts.push(repHeroFact('radio', 'Провайдер', repText(s.isp)));
  if (repHas(s.org) && s.org !== s.isp) facts.push(repHeroFact('building', 'Датацентр', repText(s.org)));
  const hero = $('reportHero');
  hero.innerHTML = left + middle + '<div class="rhero-facts">' + facts.join('') + '</div>';
  const img = hero.querySelector('.rhero-favicon');
  if (img) img.addEventListener('error', () => { img.hidden = true; });
  hydrateIcons(hero);
}
