// The page in a real browser: headless Chromium driven by puppeteer-core.
//
//   node web_test.js <case>
//
// Cases (each fails with the reason on standard output):
//   frames    every frame of the first 4,700 ticks, drawn by the headless
//             driver built into the page, equals the Linux intro's headless
//             frame of the same tick
//   scale     the real page at 320 x 240 and 1280 x 960 CSS pixels, and at
//             640 x 480 with two device pixels a CSS pixel, shows the
//             picture centred at the largest whole factor, every picture
//             pixel a sharp square, and the picture is a frame of the Linux
//             run; served over HTTP as well as opened from disk
//   sound     what SDL feeds WebAudio at 44,100 Hz is the player's 16-bit
//             samples, unresampled, and from the music's first sound on
//             equals libxmp's render of the module sample for sample
//   escape    Escape ends the intro: the ended screen, and the player
//             library and the module gone from the in-memory folder
//   hidden    a hidden page makes no ticks, and no burst of ticks follows
//             when it is shown again
//   damaged   a damaged player block leaves the intro running, silent,
//             without an error box
//   errorbox  a temporary folder closed to writing: the error box in the
//             page, with the desktop's caption and text for it; OK closes
//             it and Escape still ends the intro
//
// The environment names what the test compares with: KORVANE_PAGE (the
// page), KORVANE_HOST_BUILD (a Linux build with the intro and sound_check),
// KORVANE_MODULE and KORVANE_PLAYER_BLOCK; and the browser: KORVANE_BROWSER,
// chromium (the default) or firefox, at KORVANE_BROWSER_PATH.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { spawn, execFileSync } = require('child_process');
const puppeteer = require(path.join(__dirname, '../../web/node_modules/puppeteer-core'));

const kFrames = 4700;
const kFrameBytes = 15 + 320 * 240 * 3;  // "P6\n320 240\n255\n" and the pixels
const page_ = process.env.KORVANE_PAGE;
const host = process.env.KORVANE_HOST_BUILD;
const browserName = process.env.KORVANE_BROWSER || 'chromium';
const browserPath = process.env.KORVANE_BROWSER_PATH ||
  { chromium: '/usr/bin/chromium', firefox: '/usr/bin/firefox-esr' }[browserName];

function fail(why) {
  console.log('FAIL: ' + why);
  process.exit(1);
}
function skip(why) {
  console.log('SKIP: ' + why);
  process.exit(77);
}

// FNV-1a over bytes, 32 bits, continued from `h`; in the page too (as text).
function fnv(h, bytes, from, to) {
  for (let i = from; i < to; i++) h = Math.imul(h ^ (bytes[i] & 255), 16777619);
  return h;
}
const kFnvStart = 0x811c9dc5 | 0;

// The Linux intro's headless frames: a digest of each, in order. The intro
// writes each frame into a named pipe, opening and closing it every time; a
// reader that holds the pipe open for writing too (a shell's cat, ended once
// the intro has ended and the pipe is drained) sees no end between frames.
function linuxDigests(frames) {
  return new Promise((resolve, reject) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-web-'));
    const fifo = path.join(dir, 'frames');
    execFileSync('mkfifo', [fifo]);
    const reader = spawn('sh', ['-c', 'exec 3<>"$0"; exec cat <&3', fifo], { stdio: ['ignore', 'pipe', 'inherit'] });
    const digests = [];
    let h = kFnvStart, n = 0, last = Date.now();
    reader.stdout.on('data', (chunk) => {
      last = Date.now();
      let at = 0;
      while (at < chunk.length) {
        const take = Math.min(chunk.length - at, kFrameBytes - n);
        h = fnv(h, chunk, at, at + take);
        n += take;
        at += take;
        if (n === kFrameBytes) {
          digests.push((h >>> 0).toString(16));
          h = kFnvStart;
          n = 0;
        }
      }
    });
    const intro = spawn(path.join(host, 'korvane'), [], {
      stdio: ['ignore', 'inherit', 'inherit'],
      env: { ...process.env, KORVANE_BACKEND: 'headless', KORVANE_HEADLESS_FRAMES: String(frames),
             KORVANE_HEADLESS_FRAME: fifo, TMPDIR: dir, SDL_AUDIODRIVER: 'dummy' },
    });
    intro.on('exit', (code) => {
      const drained = setInterval(() => {
        if (Date.now() - last < 300) return;
        clearInterval(drained);
        reader.kill();
        fs.rmSync(dir, { recursive: true, force: true });
        if (code !== 0) reject(new Error('the Linux intro ended with ' + code));
        else resolve(digests);
      }, 100);
    });
  });
}

async function launch() {
  if (!browserPath || !fs.existsSync(browserPath)) skip(`no ${browserName} at ${browserPath}`);
  if (browserName === 'firefox')
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: browserPath,
      headless: true,
      extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
    });
  return puppeteer.launch({
    executablePath: browserPath,
    headless: true,
    // Sound plays (puppeteer mutes it otherwise) and may start without a
    // gesture; as root, Chromium runs only without its sandbox.
    ignoreDefaultArgs: ['--mute-audio'],
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--allow-file-access-from-files'],
  });
}

// Opens the page with the test's hook in place, before any of its scripts
// run: environment variables for the intro, a device that digests every
// frame the headless driver writes, a tap on what SDL gives WebAudio, a
// count of the canvas's pictures.
async function open(browser, url, hook, viewport) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') console.log('console: ' + m.text()); });
  if (viewport) await page.setViewport(viewport);
  await page.evaluateOnNewDocument((hookText, fnvText, start) => {
    const fnv = eval('(' + fnvText + ')');
    const record = (window.korvaneRecord = { frames: [], puts: [], sound: [[], []], processors: 0 });
    const hookOptions = JSON.parse(hookText);
    window.korvaneTest = {
      env: hookOptions.env || {},
      windowed: true,
      preRun(m) {
        // A temporary folder no one may write into.
        if (hookOptions.readOnlyTmp) m.FS.chmod('/tmp', 0o555);
        if (!hookOptions.frames) return;
        const FS = m.FS, dev = FS.makedev(64, 0);
        let h = start, n = 0;
        FS.registerDevice(dev, {
          open() { h = start; n = 0; },
          close() { record.frames.push(n === 15 + 320 * 240 * 3 ? (h >>> 0).toString(16) : 'size ' + n); },
          read() { return 0; },
          write(stream, buffer, offset, length) { h = fnv(h, buffer, offset, offset + length); n += length; return length; },
        });
        FS.mkdev('/frames', dev);
      },
      started(m) { if (hookOptions.immediate) m._emscripten_set_main_loop_timing(2, 0); },
    };
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      record.puts.push(performance.now());
      return put.apply(this, args);
    };
    const Context = window.AudioContext;
    const create = Context.prototype.createScriptProcessor;
    Context.prototype.createScriptProcessor = function (...args) {
      const node = create.apply(this, args);
      record.processors++;
      record.rate = this.sampleRate;
      let handler = null;
      node.onaudioprocess = (e) => {
        if (handler) handler(e);
        for (let c = 0; c < 2 && c < e.outputBuffer.numberOfChannels; c++)
          record.sound[c].push(Array.from(e.outputBuffer.getChannelData(c)));
      };
      Object.defineProperty(node, 'onaudioprocess', { set(f) { handler = f; }, get() { return handler; } });
      return node;
    };
  }, JSON.stringify(hook || {}), fnv.toString(), kFnvStart);
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('prompt').textContent.startsWith('click'),
                             { timeout: 60000 });
  return page;
}

async function start(page) {
  await page.click('#start');
  await page.waitForFunction(() => document.getElementById('start').hidden);
}

const fileUrl = (file) => 'file://' + path.resolve(file);

// Digests of the picture shown: the canvas, as the screen shows it (a
// screenshot), reduced by the factor after every factor x factor block was
// found to be one colour, as a PPM of the picture's 320 x 240 pixels.
async function shownPicture(page, width, height) {
  const png = await page.screenshot({ encoding: 'base64' });
  return page.evaluate(async (png, fnvText, start, width, height) => {
    const fnv = eval('(' + fnvText + ')');
    const image = new Image();
    image.src = 'data:image/png;base64,' + png;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    const g = c.getContext('2d');
    g.drawImage(image, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    const W = c.width, H = c.height;
    if (W !== width || H !== height) return { error: `screenshot is ${W} x ${H}, not ${width} x ${height}` };
    const k = Math.max(1, Math.min(Math.floor(W / 320), Math.floor(H / 240)));
    const x0 = Math.floor((W - 320 * k) / 2), y0 = Math.floor((H - 240 * k) / 2);
    const at = (x, y) => (y * W + x) * 4;
    for (let y = 0; y < H; y++)
      for (let x = 0; x < W; x++) {
        const inside = x >= x0 && x < x0 + 320 * k && y >= y0 && y < y0 + 240 * k;
        const i = at(x, y);
        if (!inside && (px[i] | px[i + 1] | px[i + 2]))
          return { error: `pixel (${x}, ${y}) outside the picture is not black` };
        if (inside) {
          const j = at(x0 + Math.floor((x - x0) / k) * k, y0 + Math.floor((y - y0) / k) * k);
          if (px[i] !== px[j] || px[i + 1] !== px[j + 1] || px[i + 2] !== px[j + 2])
            return { error: `pixel (${x}, ${y}) differs from its block's corner: the picture is not sharp` };
        }
      }
    const ppm = new Uint8Array(15 + 320 * 240 * 3);
    ppm.set(new TextEncoder().encode('P6\n320 240\n255\n'));
    let o = 15;
    for (let y = 0; y < 240; y++)
      for (let x = 0; x < 320; x++) {
        const i = at(x0 + x * k, y0 + y * k);
        ppm[o++] = px[i]; ppm[o++] = px[i + 1]; ppm[o++] = px[i + 2];
      }
    return { scale: k, digest: (fnv(start, ppm, 0, ppm.length) >>> 0).toString(16) };
  }, png, fnv.toString(), kFnvStart, width, height);
}

// Waits until the canvas has been painted a few times more.
async function paints(page, count) {
  const now = await page.evaluate(() => korvaneRecord.puts.length);
  await page.waitForFunction((n) => korvaneRecord.puts.length >= n, { timeout: 30000 }, now + count);
}

// A static web server for the page's folder.
function serve(file) {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      fs.createReadStream(file).pipe(res);
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

const cases = {
  async frames(browser) {
    const reference = linuxDigests(kFrames);
    const page = await open(browser, fileUrl(page_),
      { frames: true, immediate: true,
        env: { KORVANE_BACKEND: 'headless', KORVANE_HEADLESS_FRAMES: String(kFrames), KORVANE_HEADLESS_FRAME: '/frames' } });
    await start(page);
    // The headless driver ends the intro after that many frames; it has no
    // ended screen to show.
    await page.waitForFunction((n) => korvaneRecord.frames.length >= n, { timeout: 240000, polling: 500 }, kFrames);
    const web = await page.evaluate(() => korvaneRecord.frames);
    const linux = await reference;
    if (linux.length < kFrames) fail(`the Linux run presented ${linux.length} frames`);
    if (web.length < kFrames) fail(`the page presented ${web.length} frames`);
    for (let i = 0; i < kFrames; i++)
      if (web[i] !== linux[i]) fail(`frame ${i + 1} differs (page ${web[i]}, Linux ${linux[i]})`);
    console.log(`${kFrames} frames identical`);
  },

  async scale(browser) {
    const linux = new Set(await linuxDigests(kFrames));
    const server = await serve(page_);
    const rows = [
      { name: '320 x 240 from disk', url: fileUrl(page_), viewport: { width: 320, height: 240 }, scale: 1 },
      { name: '1280 x 960 from disk', url: fileUrl(page_), viewport: { width: 1280, height: 960 }, scale: 4 },
      { name: '640 x 480 at two device pixels from disk', url: fileUrl(page_),
        viewport: { width: 640, height: 480, deviceScaleFactor: 2 }, scale: 4 },
      { name: '1000 x 700 over HTTP', url: `http://127.0.0.1:${server.address().port}/korvane.html`,
        viewport: { width: 1000, height: 700 }, scale: 2 },
    ];
    for (const row of rows) {
      const page = await open(browser, row.url, {}, row.viewport);
      await start(page);
      // Past the lead-in, while the text is typed.
      await page.waitForFunction(() => korvaneRecord.puts.length > 150, { timeout: 30000 });
      const ratio = row.viewport.deviceScaleFactor || 1;
      const shown = await shownPicture(page, row.viewport.width * ratio, row.viewport.height * ratio);
      if (shown.error) fail(`${row.name}: ${shown.error}`);
      if (shown.scale !== row.scale) fail(`${row.name}: the picture is at ${shown.scale}x, not ${row.scale}x`);
      if (!linux.has(shown.digest)) fail(`${row.name}: the picture shown is no frame of the Linux run`);
      console.log(`${row.name}: ${shown.scale}x, sharp, a frame of the Linux run`);
      await page.close();
    }
    server.close();
  },

  async sound(browser) {
    const check = path.join(host, 'tests/player/sound_check');
    if (!fs.existsSync(check)) skip(`no ${check}: the host build has no tests`);
    // Headless Firefox here keeps every AudioContext suspended (also with its
    // sound sent to a file through ALSA, as Wine's is): nothing to capture.
    if (browserName === 'firefox') skip('headless Firefox starts no sound on this machine');
    const page = await open(browser, fileUrl(page_), {});
    await start(page);
    // The lead-in, then about six seconds of music.
    await page.waitForFunction(() => korvaneRecord.sound[0].length * 1024 > 44100 * 7, { timeout: 60000 });
    const got = await page.evaluate(() => ({ rate: korvaneRecord.rate, sound: korvaneRecord.sound }));
    if (got.rate !== 44100) fail(`the audio context runs at ${got.rate} Hz, not the 44,100 the intro asks for`);
    const left = got.sound[0].flat(), right = got.sound[1].flat();
    // Nothing between the player and WebAudio but SDL's conversion of its
    // 16-bit samples to floating point: every sample is one of theirs.
    const inexact = left.concat(right).filter((v) => !Number.isInteger(v * 32768)).length;
    if (inexact) fail(`${inexact} samples are no 16-bit sample converted: the sound was resampled or mixed`);
    const raw = Buffer.alloc(left.length * 4);
    for (let i = 0; i < left.length; i++) {
      raw.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(left[i] * 32768))), i * 4);
      raw.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(right[i] * 32768))), i * 4 + 2);
    }
    const file = path.join(os.tmpdir(), `korvane-web-sound-${process.pid}.raw`);
    fs.writeFileSync(file, raw);
    // The intro's music: soft panning (a 50 % mix) and faded in from silence;
    // from its first sound on, every sample is libxmp's.
    try {
      console.log(execFileSync(check, ['--mix', '50', '--ramp', process.env.KORVANE_MODULE, file, '4'],
                               { stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim());
    } catch (e) {
      fail('the sound is not the module as libxmp plays it: ' + ((e.stdout || '') + (e.stderr || '')).toString().trim());
    } finally {
      fs.rmSync(file, { force: true });
    }
  },

  async escape(browser) {
    const page = await open(browser, fileUrl(page_), {});
    await start(page);
    // Music started: both files are in the private folder.
    await page.waitForFunction(() => korvaneRecord.processors > 0, { timeout: 30000 });
    const folder = await page.evaluate(() => korvane.FS.readdir('/tmp').filter((n) => n.startsWith('korvane-')));
    if (folder.length !== 1) fail('no private folder in /tmp: ' + folder);
    const before = await page.evaluate((f) => korvane.FS.readdir('/tmp/' + f), folder[0]);
    if (!before.includes('BassMod.DLL')) fail('the player library is not in the private folder: ' + before);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('ended').hidden, { timeout: 10000 });
    const after = await page.evaluate((f) => korvane.FS.readdir('/tmp/' + f), folder[0]);
    const left = after.filter((n) => n !== '.' && n !== '..');
    if (left.length) fail('files left in the private folder after Escape: ' + left);
    const puts = await page.evaluate(() => korvaneRecord.puts.length);
    await new Promise((r) => setTimeout(r, 500));
    if ((await page.evaluate(() => korvaneRecord.puts.length)) !== puts) fail('the canvas is still painted after the end');
    console.log(`ended; the folder held ${before.filter((n) => n[0] !== '.')} and now nothing`);
  },

  async hidden(browser) {
    const linuxList = await linuxDigests(kFrames);
    const index = new Map();
    linuxList.forEach((d, i) => { if (!index.has(d)) index.set(d, []); index.get(d).push(i); });
    const page = await open(browser, fileUrl(page_), {}, { width: 320, height: 240 });
    await start(page);
    await page.waitForFunction(() => korvaneRecord.puts.length > 100, { timeout: 30000 });
    const setHidden = (hidden) => page.evaluate((hidden) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await new Promise((r) => setTimeout(r, 100));
    const last = await shownPicture(page, 320, 240);
    const putsHidden = await page.evaluate(() => korvaneRecord.puts.length);
    await new Promise((r) => setTimeout(r, 2000));
    const putsAfter = await page.evaluate(() => korvaneRecord.puts.length);
    if (putsAfter !== putsHidden) fail(`${putsAfter - putsHidden} pictures while the page was hidden`);
    // Shown again: ticks go on at most one an animation frame.
    await setHidden(false);
    await page.waitForFunction((n) => korvaneRecord.puts.length > n, { timeout: 5000 }, putsHidden);
    const t0 = await page.evaluate(() => performance.now());
    await new Promise((r) => setTimeout(r, 300));
    const burst = await page.evaluate((t0) => korvaneRecord.puts.filter((t) => t >= t0).length, t0);
    if (burst > 300 / 16 + 3) fail(`${burst} pictures in the 300 ms after the page came back: a burst`);
    const before = index.get(last.digest);
    if (!before) fail('the last picture before hiding is no frame of the Linux run');
    console.log(`no pictures while hidden; ${burst} in the 300 ms after (frame ${before[0] + 1} was the last before)`);
  },

  async damaged(browser) {
    // The page again, with the player block inside its WebAssembly spoiled.
    const html = fs.readFileSync(page_, 'utf8');
    const packed = html.match(/var packed = '([^']*)'/);
    if (!packed) fail('no packed WebAssembly in the page');
    const zlib = require('zlib');
    const wasm = zlib.inflateSync(Buffer.from(packed[1], 'base64'));
    const block = fs.readFileSync(process.env.KORVANE_PLAYER_BLOCK);
    const at = wasm.indexOf(block);
    if (at < 0) fail('the player block is not inside the page');
    if (wasm.indexOf(block, at + 1) >= 0) fail('the player block is inside the page twice');
    wasm.write('\0bad', at, 'latin1');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-web-'));
    const damaged = path.join(dir, 'korvane.html');
    fs.writeFileSync(damaged, html.replace(packed[1], () => zlib.deflateSync(wasm).toString('base64')));
    const page = await open(browser, fileUrl(damaged), {});
    await start(page);
    // Well past the lead-in, where the music starts.
    await page.waitForFunction(() => korvaneRecord.puts.length > 300, { timeout: 30000 });
    const state = await page.evaluate(() => ({
      processors: korvaneRecord.processors,
      box: !document.getElementById('box').hidden,
      ended: !document.getElementById('ended').hidden,
    }));
    fs.rmSync(dir, { recursive: true, force: true });
    if (state.ended) fail('the intro ended');
    if (state.box) fail('an error box was shown');
    if (state.processors) fail('sound was started from a damaged player');
    console.log('the intro runs on, silent, without a box');
  },

  async errorbox(browser) {
    const page = await open(browser, fileUrl(page_), { readOnlyTmp: true });
    await start(page);
    await page.waitForFunction(() => !document.getElementById('box').hidden, { timeout: 10000 });
    const box = await page.evaluate(() => ({
      caption: document.getElementById('box-caption').textContent,
      text: document.getElementById('box-text').textContent,
    }));
    const text = 'Cannot create file "/tmp/korvane-0/BassMod.DLL". Permission denied.';
    if (box.caption !== 'Korvane') fail(`the box's caption is "${box.caption}"`);
    if (box.text !== text) fail(`the box says "${box.text}", not "${text}"`);
    await page.click('#box-ok');
    if (!(await page.evaluate(() => document.getElementById('box').hidden))) fail('OK did not close the box');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('ended').hidden, { timeout: 10000 });
    console.log(`"${box.caption}": ${box.text}; closed, and Escape ended the intro`);
  },
};

(async () => {
  const name = process.argv[2];
  if (!cases[name]) fail(`no case "${name}"; the cases are ${Object.keys(cases).join(', ')}`);
  if (!page_ || !fs.existsSync(page_)) fail('KORVANE_PAGE names no page');
  const browser = await launch();
  try {
    await cases[name](browser);
  } catch (e) {
    fail(e.stack || String(e));
  } finally {
    await browser.close().catch(() => {});
  }
  console.log('PASS');
})();
