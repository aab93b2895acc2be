'use strict';
// The hero card (site picture, score, site facts) and the four score cards.
function rpDomain(base) { return String(base || '').replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, ''); }

// The screenshot service's base address as the server stamped it; only a web address counts.
function screenshotServiceBase() {
  const meta = document.querySelector('meta[name="screenshot-service"]');
  return meta ? rpWebAddress(meta.content).replace(/\/+$/, '') : '';
}

// The address without a user name and password: nothing of the kind goes to the service.
function withoutUserInfo(address) {
  try {
    const u = new URL(address);
    if (!u.username && !u.password) return address;
    u.username = '';
    u.password = '';
    return u.href;
  } catch (e) {
    return address;
  }
}

function screenshotAddress(base, key, siteURL) {
  const q = [['access_key', key], ['url', withoutUserInfo(siteURL)], ['viewport_width', '1280'], ['viewport_height', '800'], ['format', 'jpg'],
    ['image_quality', '80'], ['block_ads', 'true'], ['block_cookie_banners', 'true']];
  return base + '/take?' + q.map(([k, v]) => k + '=' + encodeURIComponent(v)).join('&');
}

function heroPlaceholder(si) {
  const favicon = rpWebAddress(si.favicon_url);
  return '<div class="rp-shot-empty" data-key-dialog="1" title="Нажмите чтобы добавить API ключ для скриншотов">' +
    (favicon ? '<img class="rp-favicon" alt="" src="' + esc(favicon) + '">' : '') +
    '<div class="rp-shot-domain">' + esc(rpDomain(si.base_url)) + '</div>' +
    (rpHas(si.title) ? '<div class="rp-shot-title">' + esc(si.title) + '</div>' : '') +
    '<div class="rp-shot-add">+ Добавить скриншот</div></div>';
}

function heroPicture(si, key) {
  const shot = String(si.screenshot || '');
  if (/^data:image\//i.test(shot)) {
    return '<img class="rp-shot" alt="" data-key-dialog="1" title="Нажмите для настройки скриншотов" src="' + esc(shot) + '">';
  }
  const base = screenshotServiceBase();
  if (key && base) {
    return '<img class="rp-shot rp-shot-remote" alt="" data-key-dialog="1" title="Нажмите для настройки скриншотов" src="' +
      esc(screenshotAddress(base, key, String(si.base_url || ''))) + '">';
  }
  return heroPlaceholder(si);
}

function heroBar(label, width, cls) {
  return '<div class="rp-bar"><div class="rp-bar-label">' + esc(label) + '</div><div class="rp-bar-track"><div class="rp-bar-fill ' + cls +
    '" style="width:' + Math.max(0, Math.min(100, width)).toFixed(1) + '%"></div></div></div>';
}

function heroFact(icon, name, valueHtml) {
  return '<div class="rp-fact"><span class="rp-fact-ico">' + iconSvg(icon) + '</span><span class="rp-fact-name">' + esc(name) +
    '</span><span class="rp-fact-val">' + valueHtml + '</span></div>';
}

function heroFacts(si) {
  if (!rpHas(si.ip)) return '<div class="muted">Технические данные собираются...</div>';
  const facts = [];
  if (rpHas(si.domain_age)) facts.push(heroFact('calendar', 'Возраст домена', esc(si.domain_age + (rpHas(si.reg_date) ? ' (с ' + si.reg_date + ')' : ''))));
  facts.push(heroFact('globe', 'IP адрес', '<span class="rp-mono">' + esc(si.ip) + '</span>'));
  if (rpHas(si.country)) facts.push(heroFact('pin', 'Регион хостинга', esc((rpHas(si.city) ? si.city + ', ' : '') + si.country)));
  if (rpHas(si.isp)) facts.push(heroFact('radio', 'Провайдер (ISP)', esc(si.isp)));
  if (rpHas(si.org) && si.org !== si.isp) facts.push(heroFact('building', 'Датацентр / Org', esc(si.org)));
  return facts.join('');
}

function buildReportHero(si, c, sc, key) {
  const hero = document.getElementById('rpHero');
  hero.innerHTML = '<div class="rp-hero-pic">' + heroPicture(si, key) + '</div>' +
    '<div class="rp-hero-score"><div class="rp-kicker">Оценка сайта</div>' + (rpNoAnswer(c)
      ? '<div class="rp-score"><span class="bad">—</span></div><div class="bad">Сайт не ответил: ни одна страница не получила HTTP-ответа</div>'
      : '<div class="rp-score"><span class="' + rpScoreClass(sc.score) + '">' + sc.score + '</span> <span class="muted">из 100</span></div>' +
        heroBar(c.errors + ' ошибок', rpBarWidth(c.errors), 'bad') +
        heroBar(sc.warnings + ' замечаний', rpBarWidth(sc.warnings), 'warn') +
        heroBar(sc.passed + ' тестов успешно', (sc.passed / sc.total) * 100, 'ok')) +
    '<div class="rp-hero-date">Дата анализа: ' + esc(si.analysis_date || '') + '</div></div>' +
    '<div class="rp-hero-facts">' + heroFacts(si) + '</div>';
  hero.querySelectorAll('img.rp-favicon').forEach((img) => img.addEventListener('error', () => { img.hidden = true; }));
  const remote = hero.querySelector('img.rp-shot-remote');
  if (remote) {
    remote.addEventListener('error', () => {
      const holder = remote.parentElement;
      holder.innerHTML = heroPlaceholder(si);
      holder.querySelectorAll('img.rp-favicon').forEach((img) => img.addEventListener('error', () => { img.hidden = true; }));
    });
  }
  const cards = document.getElementById('rpCards');
  cards.innerHTML = [
    ['SEO Оценка /100', rpNoAnswer(c) ? '—' : sc.score, rpNoAnswer(c) ? 'bad' : rpScoreClass(sc.score)],
    ['Страниц с ошибками', c.errors, c.errors > 0 ? 'bad' : 'ok'],
    ['Без Title', c.noTitle, c.noTitle > 0 ? 'bad' : 'ok'],
    ['Среднее время', c.avgLoad + ' мс', c.avgLoad > 2000 ? 'warn' : 'ok'],
  ].map(([label, value, cls]) => '<div class="rp-card"><div class="rp-card-val ' + cls + '">' + esc(value) + '</div><div class="rp-card-label">' +
    esc(label) + '</div></div>').join('');
}
