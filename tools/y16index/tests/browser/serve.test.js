// The live view (--serve) in headless Chromium on a live GStreamer run, every
// request outside the tool's own address refused: the figures shown are the
// tool's JSON lines for the same frames, bit for bit; dragging A measures the
// frame shown with the page's WebAssembly build as the tool measures that
// frame, saved by --save, with those rectangles; no page error.
// Needs Y16INDEX (built with --serve and --gst) and GStreamer's videotestsrc.
// Y16INDEX_LIVE_SCREENSHOT=FILE.png saves a picture of the page.
'use strict';
const assert = require('node:assert');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { launch, openRefusing } = require('./chromium.js');

const tool = process.env.Y16INDEX;
const WIDTH = 160, HEIGHT = 120;
const FIELDS = ['halfDiff', 'mean', 'stdDev', 'nonUniformity', 'contrastToNoise'];
// SMPTE bars, whose noise patch makes frames differ, at a modest live rate.
const PIPELINE = `videotestsrc is-live=true pattern=smpte ! video/x-raw,format=GRAY16_LE,width=${WIDTH},` +
                 `height=${HEIGHT},framerate=20/1`;

let dir, run, stdout = '', url, browser, page, refused = [], problems = [];

function figuresOf(row) {
  const out = {};
  for (const k of FIELDS) out[k] = row[k];
  return out;
}

// A shown value as the tool's JSON writes it: "nan" is null there.
function fromShown(text) { return text === 'nan' ? null : Number(text); }

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'y16index-serve-'));
  // Named and placed so that the command line the page shows holds no path.
  run = spawn(tool, ['--serve', '127.0.0.1:0', '--json', '--label', 'SN-0042', '--max', 'stdDev=30000',
                     '--save', 'live.raw', '--frames', '0', '--gst', PIPELINE],
              { cwd: dir, argv0: 'y16index' });
  run.stdout.setEncoding('utf8');
  run.stdout.on('data', (d) => { stdout += d; });
  url = await new Promise((resolve, reject) => {
    let stderr = '';
    run.stderr.setEncoding('utf8');
    run.stderr.on('data', (d) => {
      stderr += d;
      const found = stderr.match(/live view at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (found) resolve(found[1]);
    });
    run.on('exit', (code) => reject(new Error(`the tool ended (${code}) before serving: ${stderr}`)));
  });
  browser = await launch();
  page = await openRefusing(browser, url, refused, problems, { sameOrigin: true });
  await page.evaluate(() => window.y16index.ready);
  await page.waitForFunction(() => window.y16index.latest() && window.y16index.shown(), { timeout: 20000 });
});

after(async () => {
  try {
    if (browser) await browser.close();
  } finally {
    // The tool too, even where closing the browser failed.
    if (run && run.exitCode === null) run.kill('SIGKILL');
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The latest frame as the page gives it and as its table shows it, taken together.
function shownLatest() {
  return page.evaluate((fields) => {
    const latest = window.y16index.latest(), shown = {};
    for (const k of fields) shown[k] = document.querySelector('#y16-f-' + k + ' td').textContent;
    return { latest, shown };
  }, FIELDS);
}

async function dragBy(name, dx, dy) {
  const { a } = await page.evaluate(() => window.y16index.shown());
  const box = await (await page.$('#y16-overlay')).boundingBox();
  const at = (x, y) => ({ x: box.x + x / WIDTH * box.width, y: box.y + y / HEIGHT * box.height });
  const from = at((a[0] + a[2]) / 2, (a[1] + a[3]) / 2), to = at((a[0] + a[2]) / 2 + dx, (a[1] + a[3]) / 2 + dy);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; ++i) await page.mouse.move(from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5);
  await page.mouse.up();
}

const seen = [];
let measured;

test('the latest figures shown are the tool\'s for that frame, while it runs', async () => {
  for (let i = 0; i < 4; ++i) {
    const before = (await page.evaluate(() => window.y16index.latest())).run;
    await page.waitForFunction((run) => window.y16index.latest().run > run, { timeout: 10000 }, before);
    seen.push(await shownLatest());
  }
  // The page follows the run: each look saw a later frame.
  for (let i = 1; i < seen.length; ++i) assert.ok(seen[i].latest.run > seen[i - 1].latest.run);
  const status = await page.$eval('#y16-run', (e) => e.dataset.status);
  assert.strictEqual(status, 'running');
});

test('dragging A measures the frame shown with the dragged rectangles', async () => {
  const start = await page.evaluate(() => window.y16index.shown());
  await dragBy('a', 20, 10);
  measured = await page.evaluate((fields) => {
    const heading = document.getElementById('y16-dragged-heading'), out = {};
    for (const k of fields) out[k] = document.querySelector('#y16-d-' + k + ' td').textContent;
    return { frame: Number(heading.dataset.frame), args: document.getElementById('y16-args').textContent,
             figures: out, shown: window.y16index.shown() };
  }, FIELDS);
  const expected = [start.a[0] + 20, start.a[1] + 10, start.a[2] + 20, start.a[3] + 10];
  assert.deepStrictEqual(measured.shown.a, expected);
  assert.strictEqual(measured.args, `--a ${expected.join(',')} --b ${start.b.join(',')}`);
  if (process.env.Y16INDEX_LIVE_SCREENSHOT) {
    await page.waitForFunction(() => window.y16index.latest().run > 40, { timeout: 10000 });
    await page.screenshot({ path: process.env.Y16INDEX_LIVE_SCREENSHOT, fullPage: true });
  }
});

test('after Ctrl-C: every look matches the tool\'s lines, the dragged figures its measure of that frame', async () => {
  // What the page met while the tool served it; once it ends, polling fails.
  assert.deepStrictEqual(refused, []);
  assert.deepStrictEqual(problems, []);
  const ended = new Promise((resolve) => run.on('exit', (code) => resolve(code)));
  run.kill('SIGINT');
  assert.strictEqual(await ended, 0);
  const rows = stdout.trim().split('\n').map((l) => JSON.parse(l));
  rows.forEach((row, i) => assert.strictEqual(row.frame, i));
  for (const { latest, shown } of seen) {
    const row = rows[latest.frame];
    assert.deepStrictEqual(latest.record, figuresOf(row), `frame ${latest.frame}`);
    for (const k of FIELDS) assert.ok(Object.is(fromShown(shown[k]), row[k]), `frame ${latest.frame}: ${k} shown ${shown[k]}`);
  }

  const [, a, b] = measured.args.match(/^--a (\S+) --b (\S+)$/);
  const again = spawnSync(tool, ['--width', WIDTH, '--height', HEIGHT, '--json', '--a', a, '--b', b,
                                 path.join(dir, 'live.raw')].map(String), { encoding: 'utf8' });
  assert.strictEqual(again.status, 0, again.stderr);
  const row = JSON.parse(again.stdout.trim().split('\n')[measured.frame]);
  for (const k of FIELDS) assert.ok(Object.is(fromShown(measured.figures[k]), row[k]), `${k}: ${measured.figures[k]} vs ${row[k]}`);
  // The tool's own figures kept the command line's rectangles.
  assert.notDeepStrictEqual(figuresOf(row), figuresOf(rows[measured.frame]));
});
