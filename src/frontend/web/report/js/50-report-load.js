'use strict';
// The report page's life: one load of the full report, the build, folding, links, and the
// screenshot key held in memory only.
let reportPayload = null;
let screenshotKey = '';

function setOverlay(text) {
  document.getElementById('rpOverlayText').textContent = text;
  document.getElementById('rpOverlay').hidden = false;
}

function buildReportPage() {
  const payload = reportPayload;
  const si = payload.siteInfo || {};
  const c = rpCounts(payload);
  const sc = rpScore(si, c);
  document.getElementById('rpBase').textContent = String(si.base_url || '');
  document.getElementById('rpDate').textContent = new Date().toLocaleDateString('ru-RU', { day: '2-digit', month: 'long', year: 'numeric' });
  buildReportHero(si, c, sc, screenshotKey);
  document.getElementById('rpSections').innerHTML = reportPageSections(payload, c).map((s, i) => rpSection(s, i === 0)).join('');
  document.getElementById('rpOverlay').hidden = true;
  document.getElementById('rpHeader').hidden = false;
  document.getElementById('rpMain').hidden = false;
}

function openKeyDialog() {
  const modal = document.getElementById('rpKeyModal');
  const input = document.getElementById('rpKeyInput');
  input.value = screenshotKey;
  document.getElementById('rpKeyRemove').hidden = !screenshotKey;
  const page = document.getElementById('rpKeyPage');
  const base = screenshotServiceBase();
  const keyPage = base ? new URL(base).origin + '/' : '';
  page.hidden = !keyPage;
  page.href = keyPage || '#';
  page.dataset.openUrl = keyPage;
  modal.hidden = false;
  input.focus();
}

function closeKeyDialog() { document.getElementById('rpKeyModal').hidden = true; }

function storeScreenshotKey(key) {
  screenshotKey = String(key || '').trim();
  closeKeyDialog();
  if (reportPayload) buildReportPage();
}

function toggleReportPageSection(head) {
  const sec = head.closest('.rp-sec');
  const open = !sec.classList.contains('open');
  sec.classList.toggle('open', open);
  head.setAttribute('aria-expanded', String(open));
  sec.querySelector('.rp-sec-body').hidden = !open;
}

function openWebAddress(url) {
  if (!rpWebAddress(url)) return;
  fetch('/api/open/url?url=' + encodeURIComponent(url)).catch(() => {});
}

function bindReportPage() {
  document.body.addEventListener('click', (e) => {
    const link = e.target.closest('a[data-open-url]');
    if (link) { e.preventDefault(); openWebAddress(link.dataset.openUrl); return; }
    if (e.target.closest('[data-key-dialog]')) { openKeyDialog(); return; }
    const head = e.target.closest('.rp-sec-head');
    if (head) toggleReportPageSection(head);
  });
  document.body.addEventListener('keydown', (e) => {
    const head = e.target.closest && e.target.closest('.rp-sec-head');
    if (head && (e.key === 'Enter' || e.key === ' ')) { e.preventDefault(); toggleReportPageSection(head); }
  });
  document.getElementById('rpKeyCancel').addEventListener('click', closeKeyDialog);
  document.getElementById('rpKeyRemove').addEventListener('click', () => storeScreenshotKey(''));
  document.getElementById('rpKeySave').addEventListener('click', () => storeScreenshotKey(document.getElementById('rpKeyInput').value));
  document.getElementById('rpKeyModal').addEventListener('click', (e) => { if (e.target.id === 'rpKeyModal') closeKeyDialog(); });
}

async function loadReportPage() {
  setOverlay('Загружаю данные аудита...');
  let payload;
  try {
    const res = await fetch('/api/fullreport');
    if (!res.ok) throw new Error('HTTP ' + res.status);
    payload = await res.json();
  } catch (e) {
    setOverlay('Ошибка: ' + ((e && e.message) || String(e)));
    return;
  }
  const si = payload && typeof payload === 'object' ? payload.siteInfo : null;
  if (!si || typeof si !== 'object' || !rpHas(si.base_url)) {
    setOverlay('Нет данных - запустите аудит на главной странице');
    return;
  }
  reportPayload = payload;
  buildReportPage();
}

bindReportPage();
loadReportPage();
