// The window's own engine in the browser tests: WebKitGTK 4.1 driven through Debian's
// WebKitWebDriver (a W3C WebDriver) under a private Xvfb display, with a small client over plain
// HTTP. Key presses go through the driver's input path, so the page sees real key events; the
// screenshots are what WebKitGTK painted.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { before, after } from 'node:test';
import { artifactsDir, closedPortURL, startFixture, startHarness, listArtifacts } from './helpers.mjs';

const MINI_BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// W3C key values of the keys the tests press.
export const KEY = { Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003', Tab: '\uE004', Control: '\uE009', F5: '\uE035', F6: '\uE036', End: '\uE010', Home: '\uE011', ArrowDown: '\uE015' };

function waitExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(); }, ms);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
  });
}

// A display of its own: Xvfb picks a free number and writes it to the pipe it is given.
async function startDisplay(width, height) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-nolisten', 'unix', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const display = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdio[3] }).once('line', (l) => resolve(':' + l.trim()));
    child.once('exit', (code) => reject(new Error('Xvfb exited with ' + code + ': ' + err)));
  });
  return { display, stop: () => { child.kill('SIGTERM'); return waitExit(child, 5000); } };
}

async function startDriver(display) {
  const port = Number(new URL(await closedPortURL('/')).port);
  const child = spawn('WebKitWebDriver', ['--port=' + port, '--host=127.0.0.1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', GTK_THEME: 'Adwaita' },
  });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const base = 'http://127.0.0.1:' + port;
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error('WebKitWebDriver exited: ' + log);
    try {
      const r = await fetch(base + '/status');
      if (r.ok) return { base, log: () => log, stop: () => { child.kill('SIGTERM'); return waitExit(child, 5000); } };
    } catch (e) { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  child.kill('SIGKILL');
  throw new Error('WebKitWebDriver did not answer: ' + log);
}

class WebDriverError extends Error {}

// One browser window of WebKitGTK, driven over the W3C protocol.
class WebKitPage {
  constructor(driver, sessionId) { this.driver = driver; this.sessionId = sessionId; }

  async cmd(method, p, body) {
    if (process.env.ZV_WEBDRIVER_TRACE) console.log('webdriver:', method, p, JSON.stringify(body || '').slice(0, 120));
    const res = await fetch(this.driver.base + '/session/' + this.sessionId + p, {
      method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json();
    if (!res.ok) throw new WebDriverError(method + ' ' + p + ': ' + JSON.stringify(answer.value).slice(0, 600));
    return answer.value;
  }

  goto(url) { return this.cmd('POST', '/url', { url }); }

  // Runs `fn` (a function or the text of a function body) in the page with `args`.
  evaluate(fn, ...args) {
    const script = typeof fn === 'function' ? 'return (' + fn.toString() + ').apply(null, arguments)' : fn;
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // Runs an async function and waits for its promise.
  evaluateAsync(fn, ...args) {
    const script = 'const done = arguments[arguments.length - 1]; Promise.resolve((' + fn.toString() +
      ').apply(null, Array.prototype.slice.call(arguments, 0, -1))).then((v) => done({ ok: v }), (e) => done({ err: String(e && e.message || e) }));';
    return this.cmd('POST', '/execute/async', { script, args }).then((r) => {
      if (r && r.err) throw new Error('in the page: ' + r.err);
      return r ? r.ok : r;
    });
  }

  async waitFor(fn, args = [], { timeout = 30000, what = fn.toString() } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await this.evaluate(fn, ...args);
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async element(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENT];
  }

  async click(css) { await this.cmd('POST', '/element/' + await this.element(css) + '/click', {}); }

  // Types `text` into the element as key presses (W3C element send keys).
  async type(css, text) { await this.cmd('POST', '/element/' + await this.element(css) + '/value', { text }); }

  async clear(css) { await this.cmd('POST', '/element/' + await this.element(css) + '/clear', {}); }

  // The field emptied, then `text` typed into it key by key.
  async retype(css, text) {
    await this.clear(css);
    if (text) await this.type(css, text);
  }

  // Presses one key (with the modifiers given) where the focus is.
  async press(key, modifiers = []) {
    const down = modifiers.map((m) => ({ type: 'keyDown', value: m }));
    const up = modifiers.slice().reverse().map((m) => ({ type: 'keyUp', value: m }));
    await this.cmd('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up] }],
    });
    await this.cmd('DELETE', '/actions');
  }

  textContent(css) { return this.evaluate((sel) => { const e = document.querySelector(sel); return e ? e.textContent : null; }, css); }

  isVisible(css) {
    return this.evaluate((sel) => { const e = document.querySelector(sel); return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'; }, css);
  }

  // A PNG of the visible page as painted, saved under the artifacts folder (and the folder named
  // by ZV_WEBKIT_SHOTS when set).
  async screenshot(name) {
    await this.nextFrame();
    const png = Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
    const dirs = [artifactsDir];
    if (process.env.ZV_WEBKIT_SHOTS) dirs.push(process.env.ZV_WEBKIT_SHOTS);
    let file = '';
    for (const dir of dirs) {
      fs.mkdirSync(dir, { recursive: true });
      file = path.join(dir, 'webkit-' + name + '.png');
      fs.writeFileSync(file, png);
    }
    return png;
  }

  nextFrame() { return this.evaluateAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))); }

  // The mean relative luminance (0 black .. 1 white) of what WebKitGTK painted for the element
  // `css`, shrunk by `inset` pixels on each side so that its border and the page around it stay
  // out; with `part` "scrollbar" the strip of the element's vertical scroll bar instead. The pixels
  // come from the driver's screenshot of the window, cut to that box and decoded by the page's own
  // image decoder on a canvas that is never attached.
  async paintedLuminance(css, inset = 3, part = 'box') {
    if (part === 'box') await this.evaluate((sel) => document.querySelector(sel).scrollIntoView({ block: 'center', inline: 'nearest' }), css);
    await this.nextFrame();
    const png = await this.cmd('GET', '/screenshot');
    return this.evaluateAsync(async (data, sel, pad, which) => {
      const el = document.querySelector(sel);
      let box = el.getBoundingClientRect();
      if (which === 'scrollbar') {
        if (el.scrollHeight <= el.clientHeight) throw new Error(sel + ' does not scroll');
        const border = parseFloat(getComputedStyle(el).borderRightWidth) || 0;
        const bar = el.offsetWidth - el.clientWidth - el.clientLeft - border;
        const width = bar > 0 ? bar : 8;
        box = { left: box.right - border - width, top: box.top + 2, width, height: box.height - 4, right: box.right - border, bottom: box.bottom - 2 };
      }
      const img = new Image();
      img.src = 'data:image/png;base64,' + data;
      await img.decode();
      const ratio = img.naturalWidth / innerWidth;
      const x = Math.round((box.left + pad) * ratio); const y = Math.round((box.top + pad) * ratio);
      const w = Math.round((box.width - 2 * pad) * ratio); const h = Math.round((box.height - 2 * pad) * ratio);
      if (w <= 0 || h <= 0 || box.right > innerWidth || box.bottom > innerHeight) throw new Error(sel + ' is not in view: ' + JSON.stringify(box));
      const c = document.createElement('canvas');
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const px = g.getImageData(x, y, w, h).data;
      const lin = (v) => { const s = v / 255; return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4); };
      let sum = 0;
      for (let i = 0; i < px.length; i += 4) sum += 0.2126 * lin(px[i]) + 0.7152 * lin(px[i + 1]) + 0.0722 * lin(px[i + 2]);
      return sum / (px.length / 4);
    }, png, css, inset, part);
  }

  // Starts recording the bodies the page posts to `route`.
  recordPosts(route) {
    return this.evaluate((r) => {
      window.__posted = window.__posted || {};
      window.__posted[r] = [];
      if (!window.__fetchRecorded) {
        window.__fetchRecorded = true;
        const real = window.fetch;
        window.fetch = function (url, opts) {
          const p = new URL(String(url), location.href).pathname;
          if (window.__posted[p] && opts && opts.method === 'POST') window.__posted[p].push(opts.body ? JSON.parse(opts.body) : null);
          return real.apply(this, arguments);
        };
      }
    }, route);
  }

  posted(route) { return this.evaluate((r) => (window.__posted && window.__posted[r]) || [], route); }
}

// WebKitGTK showing the harness's page at `width` × `height` CSS pixels, local storage seeded with
// `storage`, then loaded afresh so that its script starts with that storage.
export async function openWebKit(harness, { width = 1280, height = 800, storage = {} } = {}) {
  const screen = await startDisplay(width + 200, height + 300);
  let driver;
  try {
    driver = await startDriver(screen.display);
    const res = await fetch(driver.base + '/session', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINI_BROWSER, args: ['--automation'] } } } }),
    });
    const answer = await res.json();
    if (!res.ok) throw new Error('no WebKit session: ' + JSON.stringify(answer) + ' ' + driver.log());
    const page = new WebKitPage(driver, answer.value.sessionId);
    await page.cmd('POST', '/window/rect', { x: 0, y: 0, width, height });
    // The window's outer size includes the browser's own bar: grow it until the page has the size.
    const inner = await page.evaluate(() => [innerWidth, innerHeight]);
    await page.cmd('POST', '/window/rect', { width: width + (width - inner[0]), height: height + (height - inner[1]) });
    await page.goto(harness.base + '/');
    await page.evaluate((items) => { localStorage.clear(); for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v); }, storage);
    await page.cmd('POST', '/refresh', {});
    await page.waitFor(() => typeof APP_SCREENS !== 'undefined' && document.readyState === 'complete');
    page.close = async () => {
      await page.cmd('DELETE', '').catch(() => {});
      await driver.stop();
      await screen.stop();
    };
    return page;
  } catch (e) {
    if (driver) await driver.stop();
    await screen.stop();
    throw e;
  }
}

// A test file's frame: the fixture site, a harness and one WebKitGTK window with the agreement
// accepted, ended after the file's tests. `prepare(ctx)` runs before the window opens (a crawl
// through the route, say). The returned record is filled in before the first test.
export function webkitOnFixture(prepare) {
  const ctx = {};
  before(async () => {
    ctx.fixture = await startFixture();
    ctx.harness = await startHarness(ctx.fixture);
    if (prepare) await prepare(ctx);
    ctx.page = await openWebKit(ctx.harness, { storage: { kestrum_eula_v2: 'accepted' } });
  });
  after(async () => {
    if (ctx.page) await ctx.page.close();
    if (ctx.harness) ctx.harness.stop();
    if (ctx.fixture) await ctx.fixture.stop();
    listArtifacts();
  });
  return ctx;
}
