// The assistant's outside world for the browser tests: the service stand-in (HTTPS), the FTP
// and SSH servers (build/tests/e2e_tovak_servers), and small helpers around them.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { endByClosingInput } from './helpers.mjs';

const binDir = process.env.ZV_BINARY_DIR || path.resolve(import.meta.dirname, '../../build');

export async function startTovakServers() {
  const child = spawn(path.join(binDir, 'tests', 'e2e_tovak_servers'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const info = await new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    rl.once('line', (l) => resolve(JSON.parse(l)));
    child.on('exit', (code) => reject(new Error('e2e_tovak_servers exited with ' + code)));
  });
  return {
    ...info,
    harnessArgs: ['--service-base', info.service, '--service-ca', info.serviceCA],
    // Every later conversation request gets this answer.
    async setChatReply(answer) {
      await fetch(info.control + '/chat', { method: 'POST', body: JSON.stringify(answer) });
    },
    async chatRequests() { return (await fetch(info.control + '/chat')).json(); },
    stop() { return endByClosingInput(child); },
  };
}

// Calls an assistant route of the harness directly (to prepare stored records).
export async function tovakRoute(harness, action, body) {
  const res = await fetch(harness.base + '/api/tovak/' + action, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body || {}),
  });
  if (!res.ok) throw new Error(action + ': HTTP ' + res.status);
  return res.json();
}

export async function setSwitchableStatus(fixture, status) {
  await fetch(new URL('/__switchable', fixture.site), { method: 'POST', body: String(status) });
}
