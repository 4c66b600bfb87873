// Writes the self-contained page: the shell (shell.html) with the module's
// JavaScript and its WebAssembly, deflated and in base64, inside it, so that
// the page opens from disk (file://) as well as from any web server; then
// checks the page against its budget of bytes, raw and gzip -9 compressed.
//
// usage: node page.js <shell.html> <module.js> <module.wasm> <page.html> <max bytes> <max gzip bytes>
'use strict';
const fs = require('fs');
const zlib = require('zlib');

const [shell, js, wasm, out, maxRaw, maxGzip] = process.argv.slice(2);
if (!maxGzip) {
  console.error('usage: node page.js <shell.html> <module.js> <module.wasm> <page.html> <max bytes> <max gzip bytes>');
  process.exit(2);
}
// A script element ends at the first "</script" in it, wherever it stands.
const code = fs.readFileSync(js, 'utf8').replace(/<\/script/gi, '<\\/script');
const packed = zlib.deflateSync(fs.readFileSync(wasm), { level: 9 }).toString('base64');
const page = fs.readFileSync(shell, 'utf8')
  .replace('/*KORVANE_MODULE_JS*/', () => code)
  .replace('KORVANE_MODULE_WASM', () => packed);
fs.writeFileSync(out, page);

const raw = Buffer.byteLength(page);
const gzip = zlib.gzipSync(page, { level: 9 }).length;
console.log(`${out}: ${raw} bytes, ${gzip} gzip -9 (budget ${maxRaw} and ${maxGzip}); ` +
            `WebAssembly ${fs.statSync(wasm).size} bytes, JavaScript ${Buffer.byteLength(code)}`);
if (raw > Number(maxRaw) || gzip > Number(maxGzip)) {
  fs.unlinkSync(out);
  console.error(`${out} is over its budget`);
  process.exit(1);
}
