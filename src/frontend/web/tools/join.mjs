// Joins the page's fragments into the two delivered documents.
//
//   node join.mjs <web folder> <out folder>
//
// Markers in an HTML file (paths relative to that file's folder):
//   <!-- include: markup/menubar.html -->   the file's text in place
//   <!-- include-all: css/ -->               every .css file of the folder, by name, in one <style>
//   <!-- include-all: js/ -->                every .js file of the folder, by name, in one classic <script>
//   <!-- include-module: module.js -->       the file in one module <script>
//   <!-- include-script: ../main/js/x.js -->  the file in one classic <script> (a fragment both
//                                            documents share)
//   <!-- logo-svg -->                        the logo as inline SVG
//   @LOGO_DATA_URI@                          the logo as a base64 data address
// Fails on a missing include, on "</script" inside a script fragment and on any double-brace
// placeholder other than the two that the server brands per request. Then checks both scripts.
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { execFileSync } from 'node:child_process';

const [webDir, outDir] = process.argv.slice(2);
if (!webDir || !outDir) fail('usage: join.mjs <web folder> <out folder>');

const ALLOWED_PLACEHOLDERS = new Set(['{{APP_DISPLAY_NAME}}', '{{APP_VERSION}}']);

function fail(msg) {
  console.error('join: ' + msg);
  process.exit(1);
}

function readText(file) {
  if (!fs.existsSync(file) || !fs.statSync(file).isFile()) fail('missing include ' + file);
  return fs.readFileSync(file, 'utf8').replace(/\r\n/g, '\n');
}

function listFolder(dir, ext) {
  if (!fs.existsSync(dir) || !fs.statSync(dir).isDirectory()) fail('missing include folder ' + dir);
  const names = fs.readdirSync(dir).filter((n) => n.endsWith(ext)).sort();
  if (!names.length) fail('empty include folder ' + dir);
  return names.map((n) => path.join(dir, n));
}

function scriptFragment(file) {
  const text = readText(file);
  if (/<\/script/i.test(text)) fail('"</script" inside ' + file);
  return text;
}

const logo = readText(path.join(webDir, 'assets', 'kestrum.svg')).trim();
const logoInline = logo.replace(/^<\?xml[^>]*>\s*/, '');
const logoDataURI = 'data:image/svg+xml;base64,' + Buffer.from(logo, 'utf8').toString('base64');

const scripts = [];

function expand(file, depth = 0) {
  if (depth > 8) fail('includes nested too deep at ' + file);
  const dir = path.dirname(file);
  let text = readText(file);
  text = text.replace(/<!-- include: ([^ ]+) -->/g, (_, rel) => expand(path.join(dir, rel), depth + 1));
  text = text.replace(/<!-- include-all: ([^ ]+) -->/g, (_, rel) => {
    const folder = path.join(dir, rel);
    if (rel.startsWith('css')) {
      return '<style>\n' + listFolder(folder, '.css').map(readText).join('\n') + '</style>';
    }
    const body = listFolder(folder, '.js').map(scriptFragment).join('\n');
    scripts.push({ name: path.basename(file) + ' classic script', body, module: false });
    return '<script>\n' + body + '</script>';
  });
  text = text.replace(/<!-- include-script: ([^ ]+) -->/g, (_, rel) => {
    const body = scriptFragment(path.join(dir, rel));
    scripts.push({ name: rel, body, module: false });
    return '<script>\n' + body + '</script>';
  });
  text = text.replace(/<!-- include-module: ([^ ]+) -->/g, (_, rel) => {
    const body = scriptFragment(path.join(dir, rel));
    scripts.push({ name: rel, body, module: true });
    return '<script type="module">\n' + body + '</script>';
  });
  text = text.replace(/<!-- logo-svg -->/g, logoInline);
  text = text.replace(/@LOGO_DATA_URI@/g, logoDataURI);
  return text;
}

function checkPlaceholders(name, text) {
  for (const m of text.matchAll(/\{\{[^}]*\}\}/g)) {
    if (!ALLOWED_PLACEHOLDERS.has(m[0])) fail('unknown placeholder ' + m[0] + ' in ' + name);
  }
  const rest = text.replace(/\{\{APP_DISPLAY_NAME\}\}|\{\{APP_VERSION\}\}/g, '');
  if (rest.includes('{{')) fail('unclosed placeholder in ' + name);
  if (/<!-- include/.test(text)) fail('include marker left in ' + name);
}

function checkScripts() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-join-'));
  try {
    scripts.forEach((s, i) => {
      const f = path.join(tmp, `s${i}.${s.module ? 'mjs' : 'js'}`);
      fs.writeFileSync(f, s.body);
      try {
        execFileSync(process.execPath, ['--check', f], { stdio: 'pipe' });
      } catch (e) {
        fail('script ' + s.name + ' does not parse:\n' + String(e.stderr || e.message));
      }
    });
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

fs.mkdirSync(outDir, { recursive: true });
const documents = [
  ['main.html', path.join(webDir, 'main', 'index.html')],
  ['report.html', path.join(webDir, 'report', 'index.html')],
];
const joined = documents.map(([outName, src]) => {
  const text = expand(src);
  checkPlaceholders(outName, text);
  return [outName, text];
});
checkScripts();
// Written only once everything passed, so a failed join never leaves a document behind.
for (const [outName, text] of joined) fs.writeFileSync(path.join(outDir, outName), text);
