// Writes a C++ source that holds files as constant byte arrays.
//
//   node embed.mjs <out.cpp> <symbol>=<file> ...
//
// Each symbol becomes `std::string_view zv::frontend_assets::<symbol>()`.
import fs from 'node:fs';

const [out, ...pairs] = process.argv.slice(2);
if (!out || !pairs.length) {
  console.error('usage: embed.mjs <out.cpp> <symbol>=<file> ...');
  process.exit(1);
}

let src = '// Generated at build time from the page sources: do not edit.\n';
src += '#include <string_view>\n\nnamespace zv::frontend_assets {\n\nnamespace {\n\n';
const accessors = [];
for (const pair of pairs) {
  const eq = pair.indexOf('=');
  const symbol = pair.slice(0, eq);
  const file = pair.slice(eq + 1);
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(symbol)) {
    console.error('embed: bad symbol ' + symbol);
    process.exit(1);
  }
  const bytes = fs.readFileSync(file);
  const lines = [];
  for (let i = 0; i < bytes.length; i += 40) {
    lines.push(Array.from(bytes.subarray(i, i + 40)).join(','));
  }
  src += `const unsigned char k_${symbol}[] = {\n${lines.join(',\n')}${bytes.length ? '' : '0'}\n};\n\n`;
  accessors.push(
    `std::string_view ${symbol}() {\n` +
      `  return {reinterpret_cast<const char*>(k_${symbol}), ${bytes.length}};\n}\n`);
}
src += '}  // namespace\n\n' + accessors.join('\n') + '\n}  // namespace zv::frontend_assets\n';
const tmp = out + '.tmp';
fs.writeFileSync(tmp, src);
fs.renameSync(tmp, out);
