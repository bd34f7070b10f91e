#!/usr/bin/env node
// The browser build's figures for `make bench`: the page in Debian's chromium
// on SwiftShader, served from 127.0.0.1. Prints one JSON object; the native
// runs they are read beside are scripts/bench.py's.
//   node bench/web_bench.mjs --frame-script F --demo-script F [--scale N] [--runs N] [--seed N]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launch, startServer, openPage, waitForState, WEB } from '../tests/web/harness.mjs';

const STATS = /frame cost p50 ([\d.]+) ms, p99 ([\d.]+) ms/;

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
if (process.argv.includes('--help')) {
  console.log('usage: node bench/web_bench.mjs --frame-script FILE --demo-script FILE [--scale N] [--runs N] [--seed N]');
  process.exit(0);
}
const frameScript = option('--frame-script');
const demoScript = option('--demo-script');
if (!frameScript || !demoScript) {
  console.error('web_bench: --frame-script and --demo-script are needed (--help)');
  process.exit(2);
}
const scale = Number(option('--scale', '2'));
const runs = Number(option('--runs', '3'));
const seed = option('--seed', '1700000000');

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
}

// The scripts are served from their own folders under /bench-frame/ and /bench-demo/.
const site = await startServer(WEB, {
  '/bench-frame/': path.dirname(path.resolve(frameScript)),
  '/bench-demo/': path.dirname(path.resolve(demoScript)),
});
const browser = await launch();
const result = { scale, runs, framesP50: [], framesP99: [], firstFrame: [], webglProbed: [], mainToFirstFrame: [], fetched: {}, memory: null };
try {
  // Frame cost: the script on the simulated clock with the statistics line.
  for (let i = 0; i < runs; ++i) {
    const { page, context, consoleLines } = await openPage(browser, site.url +
      `?script=bench-frame/${path.basename(frameScript)}&seed=${seed}&scale=${scale}&stats`, { scale: 1 });
    const state = await waitForState(page, ['done', 'failed'], 300000);
    if (state !== 'done') throw new Error('frame script: ' + await page.evaluate(() => window.orbelline.message));
    const line = consoleLines.find((l) => STATS.test(l));
    if (!line) throw new Error('frame script: no statistics line');
    const m = STATS.exec(line);
    result.framesP50.push(Number(m[1]));
    result.framesP99.push(Number(m[2]));
    await context.close();
  }

  // Navigation to the first frame of an ordinary visit, and what it fetched.
  for (let i = 0; i < runs; ++i) {
    const context = await browser.newContext({ viewport: { width: 480, height: 320 }, deviceScaleFactor: 1, hasTouch: true });
    const page = await context.newPage();
    page.on('response', (r) => {
      const u = new URL(r.url());
      if (u.origin + '/' === site.url && r.status() === 200) result.fetched[u.pathname] = true;
    });
    await page.goto(site.url + '?scale=1');
    await waitForState(page, ['running', 'failed'], 120000);
    const ms = await page.evaluate(() => window.orbelline.firstFrameSinceNavigationMs);
    if (typeof ms !== 'number') throw new Error('visit: no first frame');
    result.firstFrame.push(ms);
    // Where the time went: the page's marks (the WebGL probe waits for the
    // browser's GPU start-up; main runs the program's own start).
    const mark = (name) => page.evaluate((n) => performance.getEntriesByName(n)[0]?.startTime, name);
    result.webglProbed.push(await mark('orbelline-webgl-probed'));
    result.mainToFirstFrame.push(ms - (await mark('orbelline-main')));
    await context.close();
  }

  // The wasm memory once the demo script has run.
  const { page, context } = await openPage(browser, site.url +
    `?script=bench-demo/${path.basename(demoScript)}&seed=${seed}&scale=${scale}`, { scale: 1 });
  if (await waitForState(page, ['done', 'failed'], 600000) !== 'done') {
    throw new Error('demo script: ' + await page.evaluate(() => window.orbelline.message));
  }
  result.memory = await page.evaluate(() => window.orbelline.module.HEAP8.buffer.byteLength);
  await context.close();
} finally {
  await browser.close();
  site.close();
}

// Sizes as a server compressing with gzip would send them.
function gzipSize(file) { return zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length; }
const fetchedFiles = Object.keys(result.fetched).map((p) => (p.endsWith('/') ? p + 'index.html' : p).slice(1));
const every = fs.readdirSync(WEB).filter((f) => fs.statSync(path.join(WEB, f)).isFile());
console.log(JSON.stringify({
  scale,
  frameCostP50: median(result.framesP50),
  frameCostP99: median(result.framesP99),
  firstFrame: median(result.firstFrame),
  webglProbed: median(result.webglProbed),
  mainToFirstFrame: median(result.mainToFirstFrame),
  fetched: fetchedFiles.sort(),
  fetchedGzip: fetchedFiles.reduce((n, f) => n + gzipSize(path.join(WEB, f)), 0),
  folderGzip: every.reduce((n, f) => n + gzipSize(path.join(WEB, f)), 0),
  packGzip: gzipSize(path.join(WEB, 'Orbelline.res.pak')),
  memory: result.memory,
}));
