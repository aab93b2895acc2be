// The service server's release side for the browser tests (build/tests/e2e_release_server): the
// release check's answer set by the test, one download that no update accepts, and the harness
// flags that point the service server at it.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { endByClosingInput } from './helpers.mjs';

const binDir = process.env.ZV_BINARY_DIR || path.resolve(import.meta.dirname, '../../build');

export async function startReleaseServer() {
  const child = spawn(path.join(binDir, 'tests', 'e2e_release_server'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const info = await new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    rl.once('line', (l) => resolve(JSON.parse(l)));
    child.on('exit', (code) => reject(new Error('e2e_release_server exited with ' + code)));
  });
  return {
    ...info,
    harnessArgs: ['--service-base', info.service, '--service-ca', info.serviceCA],
    // Every later release check gets this body (an object is sent as JSON, a text as it is).
    async setVersionAnswer(body) {
      await fetch(info.control + '/version', { method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body) });
    },
    async receivedPaths() { return (await fetch(info.control + '/requests')).json(); },
    stop() { return endByClosingInput(child); },
  };
}
