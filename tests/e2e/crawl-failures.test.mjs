// Crawls that fetch nothing and addresses the crawl cannot fetch, from the window: a closed
// port, a https address on a plain-HTTP port and a host that does not resolve end as "the site
// did not answer", without a score; other schemes are refused; a URL list keeps what was typed.
// The file runs in a network namespace with only the loopback device (see ctest.cmake): the
// unresolved host and "ftp://x" are looked up nowhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFixture, startHarness, openPage, screenshot, listArtifacts, closedPortURL } from './helpers.mjs';

let fixture;
let harness;
before(async () => { fixture = await startFixture(); harness = await startHarness(fixture); });
after(async () => { harness.stop(); await fixture.stop(); listArtifacts(); });

const accepted = { kestrum_eula_v2: 'accepted' };

async function crawlFromWindow(page, url) {
  await page.click('#navNew');
  await page.fill('#urlInp', url);
  await page.click('#startBtn');
  await page.waitForSelector('#screen-crawl:not([hidden])');
  await page.waitForSelector('#screen-report:not([hidden])', { timeout: 120000 });
  await page.waitForFunction(() => !auditRunning);
}

const sectionBody = (page, title) => page.evaluate((t) => {
  const sec = Array.from(document.querySelectorAll('.rsec')).find((el) => el.querySelector('.rsec-title').textContent === t);
  return sec ? sec.querySelector('.rsec-body').textContent : '';
}, title);

test('a crawl that got no HTTP answer is shown as a site that did not answer, with the reason and no score', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page } = s;
  const port = new URL(fixture.site).port;
  const cases = [
    ['closed-port', await closedPortURL('/'), /Сайт не ответил: .+/],
    ['https-on-http', 'https://127.0.0.1:' + port + '/', /Сайт не ответил: .+/],
    ['unresolved-host', 'http://no-such-host.invalid/', /Сайт не ответил: .+/],
  ];
  for (const [name, url, reason] of cases) {
    await crawlFromWindow(page, url);
    const ready = await page.evaluate(() => reportReadyState());
    assert.equal(ready.ready, false, name);
    assert.equal(ready.title, 'Сайт не ответил', name);
    assert.match(ready.sub, reason, name);
    assert.equal(await page.textContent('#statusText'), 'Сайт не ответил', name);
    assert.equal(await page.textContent('#statusReport'), 'Нет ответа', name);
    const hero = await page.textContent('#reportHero');
    assert.ok(!/из 100/.test(hero), name + ': no score');
    assert.ok(!/0 ошибок/.test(hero), name);
    assert.match(hero, reason, name);
    assert.match(await page.textContent('#reportReadyCard'), /Сайт не ответил/, name);
    const basics = await sectionBody(page, 'Основные данные');
    assert.ok(!basics.includes('✓ Защищён'), name + ': no answer is not a secure site');
    assert.ok(basics.includes('✗ Нет HTTPS'), name);
    // The export buttons are off, and the menu says why it stays closed.
    assert.ok(await page.isDisabled('#reportDocxBtn'), name);
    await page.evaluate(() => toggleDocxMenu('reportDocxMenu'));
    assert.ok(await page.isHidden('#reportDocxMenu'), name);
    assert.equal(await page.textContent('#downloadToastTitle'), 'Сайт не ответил');
    if (name === 'https-on-http') {
      await screenshot(page, 'failed-crawl-report-ru');
      await page.evaluate(() => setUiLang('en'));
      await page.evaluate(() => showReport('navCurrent'));
      assert.equal(await page.textContent('#statusText'), 'Сайт не ответил');
      await screenshot(page, 'failed-crawl-report-en');
      await page.evaluate(() => setUiLang('ru'));
    }
  }
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('other schemes are refused, in the window and by the start route; "https://" goes only before an address without one', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page } = s;
  for (const url of ['ftp://x', 'ftp://127.0.0.1/', 'mailto:a@b.test', 'javascript:alert(1)']) {
    await page.fill('#urlInp', url);
    await page.click('#startBtn');
    await page.waitForSelector('#infoModal:not([hidden])');
    assert.equal(await page.textContent('#infoModalTitle'), 'Аудит не запущен');
    assert.equal(await page.textContent('#infoModalBody'), 'Поддерживаются только адреса http и https');
    await page.click('#infoModalOk');
  }
  assert.equal(s.requests.filter((r) => r.path === '/api/start').length, 0, 'nothing was sent');
  assert.ok(await page.isVisible('#screen-start'));

  const answer = await (await fetch(harness.base + '/api/start', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ url: 'ftp://x', workers: 2 }),
  })).json();
  assert.deepEqual(answer, { error: 'only http and https addresses are supported' });
  const progress = await (await fetch(harness.base + '/api/progress')).json();
  assert.equal(progress.crawling, false, 'no crawl began');

  // A host and its port is no scheme: "https://" is put in front (the start is refused here).
  await page.route('**/api/start', (route) => route.fulfill({ contentType: 'application/json', body: '{"error":"test refusal"}' }));
  await page.fill('#urlInp', '127.0.0.1:8080/docs');
  await page.click('#startBtn');
  await page.waitForSelector('#infoModal:not([hidden])');
  await page.click('#infoModalOk');
  assert.equal(s.requests.filter((r) => r.path === '/api/start').pop().body.url, 'https://127.0.0.1:8080/docs');
  await page.unroute('**/api/start');
  assert.deepEqual(s.faults, []);
  await s.close();
});

test('a URL list: other schemes are dropped and counted, the cleaned list is sent, the typed text is kept', async () => {
  const s = await openPage(harness, { storage: accepted });
  const { page } = s;
  await page.click('#startModeList');
  const about = fixture.site + 'about';
  const typed = ['# pages to check', 'ftp://127.0.0.1/', about, 'javascript:void(0)', '', about, fixture.site + 'contact#top'].join('\n');
  await page.fill('#urlListInp', typed);
  assert.equal(await page.textContent('#listUrlCount'), '2 URL · отброшено: 2');
  await page.click('#startBtn');
  await page.waitForSelector('#screen-report:not([hidden])', { timeout: 120000 });
  const start = s.requests.find((r) => r.path === '/api/start');
  assert.equal(start.body.urlList, about + '\n' + fixture.site + 'contact');
  assert.equal(start.body.url, about);
  assert.equal(await page.evaluate(() => D.tableTotals.internal), 2, 'only the two web addresses were crawled');
  await page.click('#navNew');
  assert.equal(await page.inputValue('#urlListInp'), typed, 'the field keeps the text as typed');
  assert.equal(await page.evaluate(() => getCrawlConfig().urlList), typed, 'and so does the stored configuration');
  await page.reload();
  assert.equal(await page.inputValue('#urlListInp'), typed);
  await page.click('#startModeSpider');
  assert.deepEqual(s.faults, []);
  await s.close();
});
