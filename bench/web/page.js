// Figures of the browser page, each beside its peer of the same run:
// the page's size against its budget and what takes the space; in headless
// Chromium, the time from loading to the start screen and from the click to
// the first picture, the CPU the page takes while it runs; and 4,700 ticks of
// the whole intro on the headless driver in WebAssembly beside the Linux
// build doing the same.
//
//   node bench/web/page.js <build-web> <linux build>
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const puppeteer = require(path.join(__dirname, '../../web/node_modules/puppeteer-core'));

const [web, linux] = process.argv.slice(2);
if (!linux) {
  console.error('usage: node bench/web/page.js <build-web> <linux build>');
  process.exit(2);
}
const kTicks = 4700;
const gz = (b) => zlib.gzipSync(b, { level: 9 }).length;
const deflated = (b) => zlib.deflateSync(b, { level: 9 }).length;

function sizes() {
  const page = fs.readFileSync(path.join(web, 'korvane.html'));
  const js = fs.readFileSync(path.join(web, 'korvane.js'));
  const wasm = fs.readFileSync(path.join(web, 'korvane.wasm'));
  const player = fs.readFileSync(path.join(web, 'modplayer/BassMod.DLL'));
  const source = path.join(__dirname, '../../assets');
  const assets = [path.join(web, 'assets/TFRMMAIN.bin'), path.join(source, 'Module.MOD'), path.join(source, 'MainIcon.bmp')]
    .map((f) => fs.readFileSync(f));
  const assetBytes = assets.reduce((n, b) => n + b.length, 0);
  const assetDeflated = assets.reduce((n, b) => n + deflated(b), 0);
  console.log('| Part | Bytes | Deflated |');
  console.log('|---|---|---|');
  console.log(`| page (budget 786,432 raw, 458,752 gzip -9) | ${page.length} | ${gz(page)} gzip -9 |`);
  console.log(`| JavaScript (closure) | ${js.length} | ${gz(js)} gzip -9 |`);
  console.log(`| WebAssembly, all | ${wasm.length} | ${deflated(wasm)} (stored as ${Math.ceil(deflated(wasm) / 3) * 4} base64) |`);
  console.log(`| of it: the player's side module | ${player.length} | ${deflated(player)} |`);
  console.log(`| of it: form (logo, font), module, icon | ${assetBytes} | ${assetDeflated} |`);
  console.log(`| of it: the intro, SDL's audio, libc, libc++ | ${wasm.length - player.length - assetBytes} | - |`);
}

async function browserFigures() {
  const browser = await puppeteer.launch({
    executablePath: process.env.KORVANE_CHROMIUM || '/usr/bin/chromium', headless: true,
    ignoreDefaultArgs: ['--mute-audio'], args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  const url = 'file://' + path.resolve(web, 'korvane.html');
  for (const [width, height] of [[320, 240], [1280, 960]]) {
    const page = await browser.newPage();
    await page.setViewport({ width, height });
    await page.evaluateOnNewDocument(() => {
      window.korvaneTest = { windowed: true };
      window.korvanePuts = [];
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...a) {
        window.korvanePuts.push(performance.now());
        return put.apply(this, a);
      };
    });
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('prompt').textContent.startsWith('click'), { polling: 'raf' });
    const ready = await page.evaluate(() => performance.now());
    const clicked = await page.evaluate(() => { const t = performance.now(); document.getElementById('start').click(); return t; });
    await page.waitForFunction(() => korvanePuts.length > 0, { polling: 'raf' });
    const first = await page.evaluate(() => korvanePuts[0]);
    await new Promise((r) => setTimeout(r, 3000));
    const m0 = await page.metrics();
    const w0 = Date.now();
    await new Promise((r) => setTimeout(r, 10000));
    const m1 = await page.metrics();
    const cpu = (m1.TaskDuration - m0.TaskDuration) / ((Date.now() - w0) / 1000);
    const puts = await page.evaluate(() => korvanePuts.filter((t) => t > performance.now() - 10000).length);
    const size = `${width} x ${height}`;
    console.log(`| Load to start screen, ${size} | ${ready.toFixed(0)} ms | | |`);
    console.log(`| Click to first picture, ${size} | ${(first - clicked).toFixed(0)} ms | | |`);
    console.log(`| CPU of the page's main thread while it runs, ${size} | ${(cpu * 100).toFixed(1)} % of a core | | ${(puts / 10).toFixed(1)} pictures a second |`);
    await page.close();
  }

  // The whole intro on the headless driver: 4,700 ticks as fast as the loop
  // goes, frames written to a device that only counts them.
  const run = await browser.newPage();
  await run.evaluateOnNewDocument((ticks) => {
    window.korvaneCount = 0;
    window.korvaneTest = {
      windowed: true,
      env: { KORVANE_BACKEND: 'headless', KORVANE_HEADLESS_FRAMES: String(ticks), KORVANE_HEADLESS_FRAME: '/frames' },
      preRun(m) {
        const dev = m.FS.makedev(64, 0);
        m.FS.registerDevice(dev, { open() {}, close() { window.korvaneCount++; if (window.korvaneCount === 1) window.korvaneT0 = performance.now(); window.korvaneT1 = performance.now(); }, read() { return 0; }, write(s, b, o, n) { return n; } });
        m.FS.mkdev('/frames', dev);
      },
      started(m) { m._emscripten_set_main_loop_timing(2, 0); },
    };
  }, kTicks - 100);
  await run.goto(url);
  await run.waitForFunction(() => document.getElementById('prompt').textContent.startsWith('click'));
  await run.click('#start');
  await run.waitForFunction((n) => window.korvaneCount >= n, { timeout: 300000, polling: 200 }, kTicks - 100);
  const wasmMs = await run.evaluate(() => korvaneT1 - korvaneT0);
  await browser.close();
  const t0 = process.hrtime.bigint();
  execFileSync(path.join(linux, 'korvane'), [], {
    env: { ...process.env, KORVANE_BACKEND: 'headless', KORVANE_HEADLESS_FRAMES: String(kTicks - 100),
           KORVANE_HEADLESS_FRAME: '/dev/null', SDL_AUDIODRIVER: 'dummy', TMPDIR: fs.mkdtempSync('/tmp/korvane-bench-') },
  });
  const nativeMs = Number(process.hrtime.bigint() - t0) / 1e6;
  console.log(`| ${kTicks - 100} drawn ticks, headless, each frame written | ${wasmMs.toFixed(0)} ms WebAssembly | ${nativeMs.toFixed(0)} ms Linux build (its whole run) | ${(wasmMs / nativeMs).toFixed(2)} |`);
}

(async () => {
  sizes();
  console.log();
  console.log('| Figure | Page | Peer | Ratio |');
  console.log('|---|---|---|---|');
  await browserFigures();
})();
