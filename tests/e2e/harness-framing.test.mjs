// How the harness frames answers and requests for ordinary HTTP clients: Node's own fetch and
// curl take both download routes (one Content-Length, the whole file), and a POST sent without
// a body and without Content-Length (curl -X POST) reaches its route like the window's empty one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startFixture, startHarness, crawlThroughRoute } from './helpers.mjs';

let fixture;
let harness;
before(async () => {
  fixture = await startFixture();
  harness = await startHarness(fixture);
  await crawlThroughRoute(harness, fixture.site);
});
after(() => {
  harness.stop();
  fixture.stop();
});

const downloads = [
  { route: '/api/export/xlsx', type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' },
  { route: '/api/export/report', type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document' },
];

// curl's answer head (status line and header lines) and the file it wrote.
function curl(args, url) {
  const file = path.join(harness.dir, 'curl-' + Math.random().toString(36).slice(2));
  const run = spawnSync('curl', ['-sS', '--max-time', '30', '-D', '-', '-o', file, ...args, url], { encoding: 'utf8' });
  assert.equal(run.status, 0, 'curl ' + url + ': ' + run.stderr);
  const head = run.stdout.split('\r\n').filter((l) => l !== '');
  const body = fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0);
  return { head, body };
}

const headerLines = (head, name) => head.filter((l) => l.toLowerCase().startsWith(name.toLowerCase() + ':'));

test('both download routes reach Node fetch and curl with one Content-Length and the whole file', async () => {
  for (const { route, type } of downloads) {
    const r = await fetch(harness.base + route);
    assert.equal(r.status, 200, route);
    assert.equal(r.headers.get('content-type'), type, route);
    const bytes = Buffer.from(await r.arrayBuffer());
    assert.equal(Number(r.headers.get('content-length')), bytes.length, route);
    assert.equal(bytes.subarray(0, 2).toString('latin1'), 'PK', route);

    const c = curl([], harness.base + route);
    assert.equal(c.head[0], 'HTTP/1.1 200 OK', route);
    const lengths = headerLines(c.head, 'Content-Length');
    assert.equal(lengths.length, 1, route + ': ' + lengths.join(' | '));
    assert.equal(Number(lengths[0].split(':')[1]), c.body.length, route);
    assert.equal(c.body.subarray(0, 2).toString('latin1'), 'PK', route);
  }
});

test('a POST without a body and without Content-Length reaches its route', async () => {
  // curl -X POST sends neither a body nor a Content-Length.
  const c = curl(['-X', 'POST'], harness.base + '/api/tovak/seed');
  assert.equal(c.head[0], 'HTTP/1.1 200 OK', c.head.join(' | '));
  const seeded = JSON.parse(c.body.toString('utf8'));
  assert.equal(seeded.ok, true);
  assert.ok(seeded.created > 0, JSON.stringify(seeded).slice(0, 200));

  // The same route through Node's fetch without a body, and a POST-only route refusing GET.
  const f = await fetch(harness.base + '/api/tovak/seed', { method: 'POST' });
  assert.equal(f.status, 200);
  assert.equal((await f.json()).created, 0);
  const wrong = curl([], harness.base + '/api/tovak/seed');
  assert.equal(wrong.head[0], 'HTTP/1.1 405 Method Not Allowed');
  assert.equal(wrong.body.toString('utf8'), 'method not allowed\n');
});
