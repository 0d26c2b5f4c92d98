// The report of a long run in real headless Chromium, every network request
// refused: no page error, every label of every plot inside its SVG, and what
// is copied out of the frames table is the tool's exact figures.
// Needs Y16INDEX (the tool); finds chromium on PATH unless CHROMIUM names it.
'use strict';
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { pathToFileURL } = require('node:url');
const { launch, openRefusing } = require('./chromium.js');

const tool = process.env.Y16INDEX;
const WIDTH = 48, HEIGHT = 24, FRAMES = 12000;
const LIMITS = ['--max', 'stdDev=60', '--min', 'contrastToNoise=-0.5'];

// Frames whose level drifts and whose noise grows, so that some fail late in
// the run. The first, the one shown, has two hot pixels: its high cut level
// lies at the right end of its histogram, where its label must still fit.
function run() {
  const samples = new Uint16Array(FRAMES * WIDTH * HEIGHT);
  let state = 12345;
  const noise = () => ((state = (state * 1664525 + 1013904223) >>> 0) >>> 24);
  for (let f = 0; f < FRAMES; ++f) {
    const level = 9000 + Math.round(400 * Math.sin(f / 1500)), spread = 0.6 + f / FRAMES;
    for (let i = 0; i < WIDTH * HEIGHT; ++i) samples[f * WIDTH * HEIGHT + i] = level + Math.round(spread * noise());
  }
  samples[7] = samples[400] = 65535;
  return samples;
}

let dir, browser, page, refused = [], problems = [];

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'y16index-long-report-'));
  const raw = path.join(dir, 'long.raw');
  fs.writeFileSync(raw, Buffer.from(run().buffer));  // little-endian hosts
  const status = spawnSync(tool, ['--width', WIDTH, '--height', HEIGHT, '--report', path.join(dir, 'long.html'),
                                  ...LIMITS, raw].map(String), { stdio: 'ignore' }).status;
  assert.strictEqual(status, 3);  // some frames fail
  browser = await launch();
  page = await openRefusing(browser, pathToFileURL(path.join(dir, 'long.html')).href, refused, problems);
});

after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('every label of every plot lies inside its SVG', async () => {
  const outside = await page.evaluate(() => {
    const out = [];
    let labels = 0;
    for (const svg of document.querySelectorAll('svg.plot')) {
      const [x0, y0, w, h] = svg.getAttribute('viewBox').split(' ').map(Number);
      for (const text of svg.querySelectorAll('text')) {
        const b = text.getBBox();
        ++labels;
        if (b.x < x0 || b.y < y0 || b.x + b.width > x0 + w || b.y + b.height > y0 + h)
          out.push(`${text.textContent} at ${b.x.toFixed(1)},${b.y.toFixed(1)} ${b.width.toFixed(1)}x${b.height.toFixed(1)}`);
      }
    }
    return { out, labels, plots: document.querySelectorAll('svg.plot').length };
  });
  assert.strictEqual(outside.plots, 6);  // the histogram and the five figures
  assert.ok(outside.labels > 30, `${outside.labels} labels`);
  assert.deepStrictEqual(outside.out, []);
});

test('the bounded table links every frame\'s figures, and copies exact values', async () => {
  const csv = fs.readFileSync(path.join(dir, 'long.csv'), 'utf8').trim().split('\n');
  assert.strictEqual(csv.length, FRAMES + 1);
  const link = await page.$eval('.sub a[download]', (a) => a.getAttribute('href'));
  assert.strictEqual(link, 'long.csv');
  // A row is selected and copied as a user would, by the copy command.
  const copied = await page.evaluate(() => {
    const rows = document.querySelectorAll('table.frames tr[data-run]');
    const row = rows[rows.length - 1];
    getSelection().selectAllChildren(row);
    const data = new DataTransfer();
    document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
    return { run: Number(row.dataset.run), text: data.getData('text/plain'), shown: row.cells[4].textContent };
  });
  const fields = copied.text.split('\t');
  const line = csv[copied.run + 1].split(',');  // file,frame,halfDiff,mean,stdDev,nonUniformity,contrastToNoise,...
  assert.deepStrictEqual(fields.slice(0, 7), [String(copied.run), ...line.slice(1, 7)]);
  assert.strictEqual(fields[7], line[7]);  // the verdict
  assert.notStrictEqual(copied.shown, line[4]);  // the table rounds stdDev; the copy does not
});

test('no request left the page, and nothing went to the console', () => {
  assert.deepStrictEqual(refused, []);
  assert.deepStrictEqual(problems, []);
});
