// The interactive report in real headless Chromium, every network request
// refused: rectangles dragged and resized with the mouse, the figures shown
// against the tool's own JSON for the same rectangles, bit for bit; the sample
// under the pointer; the frame picker; the page without JavaScript.
// Needs Y16INDEX (the tool, built with the interactive report); finds chromium
// on PATH unless CHROMIUM names it. Y16INDEX_SCREENSHOT=FILE.png saves a picture.
'use strict';
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { pathToFileURL } = require('node:url');
const { launch, openRefusing } = require('./chromium.js');

const tool = process.env.Y16INDEX;
const WIDTH = 640, HEIGHT = 512, FRAMES = 3;
const LIMITS = ['--min', 'contrastToNoise=3', '--max', 'stdDev=5000'];

// A thermal-like frame: a warm blob on a gradient, noise, a few dead pixels.
function thermalFrame(seed) {
  const samples = new Uint16Array(WIDTH * HEIGHT);
  let state = seed * 2654435761 >>> 0;
  const noise = () => ((state = (state * 1664525 + 1013904223) >>> 0) >>> 24);
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      const r2 = ((x - 300 - 20 * seed) ** 2 + (y - 240) ** 2) / 6400;
      samples[y * WIDTH + x] = 6000 + 3 * x + y + Math.round(2500 * Math.exp(-r2)) + noise();
    }
  }
  for (let k = 0; k < 8; ++k) samples[(k * 40503 + seed) % samples.length] = k % 2 ? 65535 : 0;
  return samples;
}

// The tool's figures, as numbers: JSON has null for the non-finite ones.
function toolRows(file, a, b, extra = []) {
  const args = ['--width', WIDTH, '--height', HEIGHT, '--json', ...extra, file];
  if (a) args.push('--a', a.join(','), '--b', b.join(','));
  const run = spawnSync(tool, args.map(String), { encoding: 'utf8' });
  // 3: a frame failed a limit, which the rows say.
  assert.ok(run.status === 0 || (run.status === 3 && extra.length > 0), run.stderr);
  return run.stdout.trim().split('\n').map((l) => JSON.parse(l));
}

function parseShown(text) {
  return { nan: NaN, inf: Infinity, '-inf': -Infinity }[text] ?? Number(text);
}

function assertSameFigures(shown, row, label) {
  for (const key of ['halfDiff', 'mean', 'stdDev', 'nonUniformity', 'contrastToNoise']) {
    const expected = row[key] === null ? shown[key] : row[key];  // null: not finite, checked below
    assert.ok(Object.is(shown[key], expected), `${label}: ${key} shown ${shown[key]}, the tool says ${row[key]}`);
    if (row[key] === null) assert.ok(!Number.isFinite(shown[key]), `${label}: ${key}`);
  }
}

// Integer mean row by row and the deviation about it, in the stated order.
function regionLevels(samples, r) {
  let total = 0;
  for (let y = r[1]; y < r[3]; ++y) {
    let sum = 0;
    for (let x = r[0]; x < r[2]; ++x) sum += samples[y * WIDTH + x];
    total += Math.trunc(sum / (r[2] - r[0]));
  }
  const mean = Math.trunc(total / (r[3] - r[1]));
  let squares = 0;
  for (let y = r[1]; y < r[3]; ++y) {
    let row = 0;
    for (let x = r[0]; x < r[2]; ++x) row += (samples[y * WIDTH + x] - mean) ** 2;
    squares += row / (r[2] - r[0]);
  }
  return { mean, stdDev: Math.sqrt(squares / (r[3] - r[1])) };
}

let dir, raw, frames, browser, page, refused = [], problems = [];

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'y16index-report-'));
  frames = Array.from({ length: FRAMES }, (_, i) => thermalFrame(i + 1));
  raw = path.join(dir, 'seq.raw');
  fs.writeFileSync(raw, Buffer.concat(frames.map((f) => Buffer.from(f.buffer))));  // little-endian hosts
  execFileSync(tool, ['--width', WIDTH, '--height', HEIGHT, '--report', path.join(dir, 'report.html'),
                      '--report-frames', 2, raw].map(String), { stdio: 'ignore' });
  execFileSync(tool, ['--width', WIDTH, '--height', HEIGHT, '--report', path.join(dir, 'limits.html'),
                      ...LIMITS, raw].map(String), { stdio: 'ignore' });
  execFileSync(tool, ['--width', WIDTH, '--height', HEIGHT, '--report', path.join(dir, 'one.html'),
                      '--report-frames', 1, raw].map(String), { stdio: 'ignore' });
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function open(name, { javaScript = true } = {}) {
  const url = pathToFileURL(path.join(dir, name)).href;
  const p = await openRefusing(browser, url, refused, problems, { javaScript });
  if (javaScript) await p.evaluate(() => window.y16index.ready);
  return p;
}

async function shownFigures(p) {
  const text = await p.evaluate(() => {
    const out = {};
    for (const id of ['halfDiff', 'mean', 'stdDev', 'nonUniformity', 'contrastToNoise', 'aMean', 'aStdDev',
                      'bMean', 'bStdDev']) {
      const cell = document.querySelector('#y16-f-' + id + ' td');
      out[id] = cell.title || cell.textContent;  // the exact value, where the text is rounded
    }
    out.args = document.getElementById('y16-args').textContent;
    return out;
  });
  const [, a, b] = text.args.match(/^--a (\S+) --b (\S+)$/);
  const figures = {};
  for (const key of Object.keys(text)) if (key !== 'args') figures[key] = parseShown(text[key]);
  return { figures, a: a.split(',').map(Number), b: b.split(',').map(Number) };
}

// Screen position of a frame coordinate.
async function screenPoint(p, x, y) {
  const box = await (await p.$('#y16-overlay')).boundingBox();
  return { x: box.x + x / WIDTH * box.width, y: box.y + y / HEIGHT * box.height, scale: box.width / WIDTH };
}

async function drag(p, from, to) {
  await p.mouse.move(from.x, from.y);
  await p.mouse.down();
  for (let i = 1; i <= 5; ++i) await p.mouse.move(from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5);
  await p.mouse.up();
}

test('the first figures shown are the tool\'s', async () => {
  page = await open('report.html');
  const shown = await shownFigures(page);
  assertSameFigures(shown.figures, toolRows(raw)[0], 'as written');
});

test('dragging and resizing A recomputes the figures the tool gives for those rectangles', async () => {
  const before = await shownFigures(page);
  const a = before.a;
  // Move A by 60, 40 samples, grabbing it at its middle.
  const middle = await screenPoint(page, (a[0] + a[2]) / 2, (a[1] + a[3]) / 2);
  await drag(page, middle, { x: middle.x + 60 * middle.scale, y: middle.y + 40 * middle.scale });
  const moved = await shownFigures(page);
  assert.deepStrictEqual(moved.a, [a[0] + 60, a[1] + 40, a[2] + 60, a[3] + 40]);
  assert.deepStrictEqual(moved.b, before.b);
  assertSameFigures(moved.figures, toolRows(raw, moved.a, moved.b)[0], 'moved');

  // Pull its bottom-right corner in by 100, 70 samples, and B's right edge out by 30.
  const corner = await screenPoint(page, moved.a[2], moved.a[3]);
  await drag(page, corner, { x: corner.x - 100 * corner.scale, y: corner.y - 70 * corner.scale });
  const edge = await screenPoint(page, moved.b[2], (moved.b[1] + moved.b[3]) / 2);
  await drag(page, edge, { x: edge.x + 30 * edge.scale, y: edge.y });
  const resized = await shownFigures(page);
  assert.deepStrictEqual(resized.a, [moved.a[0], moved.a[1], moved.a[2] - 100, moved.a[3] - 70]);
  assert.deepStrictEqual(resized.b, [moved.b[0], moved.b[1], moved.b[2] + 30, moved.b[3]]);
  const row = toolRows(raw, resized.a, resized.b)[0];
  assertSameFigures(resized.figures, row, 'resized');
  const api = await page.evaluate((a, b) => window.y16index.evaluate(0, a, b), resized.a, resized.b);
  assertSameFigures(api, row, 'window.y16index.evaluate');

  // A's and B's own levels, against a transcription of the definitions.
  const checkLevels = (shown, label) => {
    for (const [name, r] of [['a', shown.a], ['b', shown.b]]) {
      const levels = regionLevels(frames[0], r);
      assert.ok(Object.is(shown.figures[name + 'Mean'], levels.mean), `${label}: ${name} mean`);
      assert.ok(Object.is(shown.figures[name + 'StdDev'], levels.stdDev), `${label}: ${name} deviation`);
    }
  };
  checkLevels(resized, 'resized');

  // A's bottom edge pulled far above its top: A keeps one row.
  const bottom = await screenPoint(page, (resized.a[0] + resized.a[2]) / 2, resized.a[3]);
  await drag(page, bottom, { x: bottom.x, y: bottom.y - 200 * bottom.scale });
  const flat = await shownFigures(page);
  assert.deepStrictEqual(flat.a, [resized.a[0], resized.a[1], resized.a[2], resized.a[1] + 1]);
  assertSameFigures(flat.figures, toolRows(raw, flat.a, flat.b)[0], 'one row');
  checkLevels(flat, 'one row');
});

test('hovering shows x, y and the sample there', async () => {
  for (const [x, y] of [[0, 0], [17, 400], [639, 511], [321, 239]]) {
    const point = await screenPoint(page, x + 0.5, y + 0.5);
    await page.mouse.move(point.x, point.y);
    const text = await page.$eval('#y16-hover', (e) => e.textContent);
    assert.strictEqual(text, `x ${x}, y ${y}: ${frames[0][y * WIDTH + x]}`);
  }
});

test('another held frame is picked; the API refuses frames the page does not hold', async () => {
  const current = await shownFigures(page);
  await page.select('#y16-pick', '1');
  const picked = await shownFigures(page);
  assertSameFigures(picked.figures, toolRows(raw, current.a, current.b)[1], 'frame 1');
  const held = await page.evaluate(() => window.y16index.frames);
  assert.deepStrictEqual(held, [0, 1]);
  const refusal = await page.evaluate(() => {
    try { window.y16index.evaluate(2, [0, 0, 2, 2], [0, 0, 2, 2]); return 'no error'; } catch (e) { return e.name; }
  });
  assert.strictEqual(refusal, 'RangeError');
  const outside = await page.evaluate(() => {
    try { window.y16index.evaluate(0, [0, 0, 641, 2], [0, 0, 2, 2]); return 'no error'; } catch (e) { return e.name; }
  });
  assert.strictEqual(outside, 'RangeError');
});

test('the verdict follows the rectangles as the tool judges them', async () => {
  const p = await open('limits.html');
  const verdict = () => p.evaluate(() => ({
    word: document.querySelector('#y16-f-verdict td').textContent,
    limit: document.querySelectorAll('#y16-f-contrastToNoise td')[1].textContent.trim(),
  }));
  const start = await shownFigures(p);
  const before = toolRows(raw, start.a, start.b, LIMITS)[0];
  assert.strictEqual(before.verdict, 'pass');
  assert.deepStrictEqual(await verdict(), { word: 'pass', limit: '\u2265 3' });
  // A dragged off the warm object onto the background: the contrast falls below 3.
  const middle = await screenPoint(p, (start.a[0] + start.a[2]) / 2, (start.a[1] + start.a[3]) / 2);
  await drag(p, middle, { x: middle.x - 200 * middle.scale, y: middle.y - 150 * middle.scale });
  const moved = await shownFigures(p);
  const after = toolRows(raw, moved.a, moved.b, LIMITS)[0];
  assertSameFigures(moved.figures, after, 'moved');
  assert.strictEqual(after.verdict, 'fail');
  assert.deepStrictEqual(await verdict(), { word: 'fail', limit: '\u2265 3 failed' });
  await p.close();
});

test('size and recompute time, measured', async () => {
  const one = fs.statSync(path.join(dir, 'one.html')).size;
  const p = await open('one.html');
  const ms = await p.evaluate(() => {
    const f = window.y16index.frames[0], times = [];
    for (let i = 0; i < 30; ++i) {
      const started = performance.now();
      window.y16index.evaluate(f, [100 + i, 100, 300, 300], [0, 0, 160, 128]);
      times.push(performance.now() - started);
    }
    times.sort((x, y) => x - y);
    return { median: times[15], shown: Number(document.getElementById('y16-timing').dataset.ms) };
  });
  console.log(`# report of one ${WIDTH}x${HEIGHT} frame: ${(one / 1e6).toFixed(2)} MB; ` +
              `one evaluate: ${ms.median.toFixed(2)} ms (median of 30); ` +
              `a recompute as shown (figures and both regions): ${ms.shown.toFixed(2)} ms`);
  if (process.env.Y16INDEX_SCREENSHOT) await page.screenshot({ path: process.env.Y16INDEX_SCREENSHOT });
  await p.close();
});

test('without JavaScript the static report is all there', async () => {
  const p = await open('report.html', { javaScript: false });
  const state = await p.evaluate(() => ({
    image: getComputedStyle(document.getElementById('y16-image')).display,
    canvas: document.getElementById('y16-canvas'),
    mean: document.querySelector('#y16-f-mean td').textContent,
    rows: document.querySelectorAll('tr[data-run]').length,
  }));
  assert.strictEqual(state.image, 'block');
  assert.strictEqual(state.canvas, null);
  assert.strictEqual(Number(state.mean), toolRows(raw)[0].mean);
  assert.strictEqual(state.rows, FRAMES);
  await p.close();
});

test('no request left the page, and nothing went to the console', () => {
  assert.deepStrictEqual(refused, []);
  assert.deepStrictEqual(problems, []);
});
