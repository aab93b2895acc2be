// Shared frame of the browser tests: the fixture site and stubs, a harness of the test's own in
// a temporary folder, Debian's Chromium through playwright-core, a request recorder, and a
// screenshot per screen and language.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { createRequire } from 'node:module';

const binDir = process.env.ZV_BINARY_DIR || path.resolve(import.meta.dirname, '../../build');
const srcDir = process.env.ZV_SOURCE_DIR || path.resolve(import.meta.dirname, '../..');
const require = createRequire(path.join(srcDir, 'package.json'));
const { chromium } = require('playwright-core');

export const artifactsDir = path.join(binDir, 'e2e-artifacts');

// Ends a helper program that serves until its standard input closes: closing it lets the program
// stop what it started (servers, temporary folders) on the way out, which a signal would not; it
// is killed only when it has not ended in 5 s. The promise settles when it has ended.
export function endByClosingInput(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.stdin.end();
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  timer.unref();
  return ended.then(() => clearTimeout(timer));
}

function firstLines(child, count) {
  return new Promise((resolve, reject) => {
    const lines = [];
    const rl = readline.createInterface({ input: child.stdout });
    rl.on('line', (l) => {
      lines.push(l);
      if (lines.length === count) resolve(lines);
    });
    child.on('exit', (code) => reject(new Error('exited early with ' + code + ': ' + lines.join(' | '))));
  });
}

export async function startFixture() {
  const child = spawn(path.join(binDir, 'tests', 'e2e_fixture_site'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [site, stubs, flaky] = await firstLines(child, 3);
  const stubBase = stubs.replace(/^stubs /, '');
  return {
    site: site.replace(/^site /, ''),
    stubs: stubBase,
    flaky: flaky.replace(/^flaky /, ''),
    async stubRequests() { return (await fetch(stubBase + '/__requests')).json(); },
    stop() { return endByClosingInput(child); },
  };
}

// A copy of the harness in a folder of its own, so its audits folder and configuration lie there;
// `extraArgs` are further harness flags.
export async function startHarness(fixture, extraArgs = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-e2e-'));
  const exe = path.join(dir, 'api_harness');
  fs.copyFileSync(path.join(binDir, 'bin', 'api_harness'), exe);
  fs.chmodSync(exe, 0o755);
  const args = ['--port', '0', '--record-opens'];
  for (const s of ['pagespeed', 'uniqueness', 'geo', 'rdap', 'screenshot']) args.push('--' + s + '-base', fixture.stubs);
  args.push(...extraArgs);
  const child = spawn(exe, args, {
    cwd: dir, stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, XDG_CONFIG_HOME: path.join(dir, 'config'), HOME: dir },
  });
  const opens = [];
  const [first] = await firstLines(child, 1);
  readline.createInterface({ input: child.stdout }).on('line', (l) => { if (l.startsWith('open ')) opens.push(l); });
  const base = 'http://' + first.replace(/^listening on /, '');
  return {
    base, dir, opens,
    stop() { child.kill(); fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

// Chromium with a fresh profile (`args` adds launch flags, `deviceScaleFactor` sets the pixel ratio). Requests off loopback are aborted and recorded as faults
// (the crawled site's favicon image excepted); so are page errors.
export async function openPage(harness, options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-e2e-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  if (Array.isArray(options.args)) args.push(...options.args);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args,
    viewport: options.viewport || { width: 1280, height: 800 },
    ...(options.deviceScaleFactor ? { deviceScaleFactor: options.deviceScaleFactor } : {}),
  });
  const page = context.pages()[0] || await context.newPage();
  const faults = [];
  const requests = [];
  page.on('pageerror', (e) => faults.push('page error: ' + e.message));
  await context.route('**/*', (route) => {
    const req = route.request();
    const u = new URL(req.url());
    if (u.protocol === 'data:' || u.hostname === '127.0.0.1') return route.fallback();
    if (req.resourceType() === 'image') return route.abort();
    faults.push('request off loopback: ' + req.url());
    return route.abort();
  });
  page.on('request', (req) => {
    const u = new URL(req.url());
    if (u.hostname !== '127.0.0.1') return;
    let body = null;
    try { body = req.postDataJSON(); } catch (e) { body = req.postData(); }
    requests.push({ method: req.method(), path: u.pathname, query: u.search, body });
  });
  if (options.beforeLoad) await options.beforeLoad(page);
  if (options.clock) await page.clock.install();
  if (options.storage) {
    await context.addInitScript((items) => {
      if (sessionStorage.getItem('__zvSeeded')) return;
      sessionStorage.setItem('__zvSeeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, options.storage);
  }
  await page.goto(harness.base + '/');
  return {
    page, context, faults, requests,
    eventsNamed(name) { return requests.filter((r) => r.path === '/api/telemetry/event' && r.body && r.body.event === name); },
    // A test's own interceptions go first, so that one still fetching when the browser closes
    // does not fail the test with the closed connection. The loopback guard stays to the end.
    async close() {
      for (const p of context.pages()) await p.unrouteAll({ behavior: 'ignoreErrors' });
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export async function acceptAgreement(page) {
  await page.check('#eulaCheck');
  await page.click('#eulaAccept');
}

export async function screenshot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name + '.png');
  await page.screenshot({ path: file });
  return file;
}

export function listArtifacts() {
  if (!fs.existsSync(artifactsDir)) return;
  for (const f of fs.readdirSync(artifactsDir).sort()) console.log('artifact: ' + path.join(artifactsDir, f));
}

// A crawl of `url` started through the harness's own start route (not through the window) and
// followed to its end; `settings` adds or replaces fields of the start record.
export async function crawlThroughRoute(harness, url, settings = {}) {
  const body = { url, workers: 4, timeoutSec: 10, maxDepth: 3, ignoreFragments: true, ...settings };
  const started = await (await fetch(harness.base + '/api/start', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  })).json();
  if (!started.ok) throw new Error('crawl not started: ' + JSON.stringify(started));
  for (let i = 0; i < 1200; i++) {
    const progress = await (await fetch(harness.base + '/api/progress')).json();
    if (progress.crawling === false) return progress;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('crawl of ' + url + ' did not finish');
}

// An address on 127.0.0.1 where nothing listens: a port taken and given back at once.
export async function closedPortURL(pathPart) {
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return 'http://127.0.0.1:' + port + pathPart;
}

// Waits until the download notice shows `title`; gives its text line.
export async function waitToast(page, title) {
  await page.waitForFunction((t) => $('downloadToastTitle').textContent === t, title);
  return page.textContent('#downloadToastText');
}
