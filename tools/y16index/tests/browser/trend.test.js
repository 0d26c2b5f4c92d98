// The trend page in real headless Chromium, every network request refused: it
// loads with no page error and no request, draws a chart a figure with the
// rule breaks the tool's JSON names, escapes the database's texts, and each
// worst unit's links lead to its runs on the page.
// Needs Y16INDEX (the tool); finds chromium on PATH unless CHROMIUM names it.
// Y16INDEX_TREND_SCREENSHOT=FILE.png saves a picture.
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

let dir, page, browser, json;
const refused = [], problems = [];

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'y16index-trend-'));
  const db = path.join(dir, 'results.db');
  // The database of the tool's trend tests: stdDev steps up in the latest runs.
  execFileSync('/usr/bin/python3', [path.join(__dirname, '..', 'trend_fixture.py'), db]);
  const html = path.join(dir, 'trend.html');
  // Named as a station would name it, relative to where the tool runs.
  const made = spawnSync(tool, ['trend', '--db', 'results.db', '--report', html, '--json', '--worst', '100'],
                         { encoding: 'utf8', cwd: dir });
  assert.strictEqual(made.status, 4, made.stderr);  // the step is within the latest runs
  json = JSON.parse(made.stdout);
  browser = await launch();
  page = await openRefusing(browser, pathToFileURL(html).href, refused, problems);
});

after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('every figure has its chart, with the rule breaks the JSON names marked', async () => {
  const shown = await page.evaluate(() => [...document.querySelectorAll('h3[id^="figure-"]')].map((h) => ({
    figure: h.id.slice(7),
    charts: h.nextElementSibling.querySelectorAll('svg.chart').length,
    breaks: [...h.nextElementSibling.querySelectorAll('circle.break')].map((c) => Number(c.dataset.run)),
  })));
  assert.deepStrictEqual(shown.map((s) => s.figure), Object.keys(json.figures));
  for (const s of shown) {
    assert.strictEqual(s.charts, 1, s.figure);
    const want = json.figures[s.figure].points.filter((p) => p.rules.length).map((p) => p.run);
    assert.deepStrictEqual(s.breaks, want, s.figure);
  }
  assert.ok(shown.find((s) => s.figure === 'stdDev').breaks.length > 0);
  // The charts are drawn: each has a real size on the page.
  const sizes = await page.$$eval('svg.chart', (all) => all.map((svg) => svg.getBoundingClientRect().width));
  assert.ok(sizes.every((w) => w > 300), String(sizes));
});

test('texts from the database stay text, and the worst units link to their runs', async () => {
  const injected = await page.evaluate(() => document.querySelectorAll('td b, td script').length);
  assert.strictEqual(injected, 0);
  const label = await page.evaluate(() => [...document.querySelectorAll('table.worst td:first-child')]
    .map((td) => td.textContent));
  assert.ok(label.includes('SN-<b>3</b>&"'), String(label));
  const worst = json.worstUnits[0];
  const link = await page.$(`table.worst a[href="#run-${worst.runs[0]}"]`);
  assert.ok(link, 'no link to the worst unit\'s first run');
  await link.click();
  const target = await page.evaluate(() => {
    const row = document.querySelector(':target');
    return row && { id: row.id, unit: row.cells[3].textContent, top: row.getBoundingClientRect().top };
  });
  assert.deepStrictEqual([target.id, target.unit], [`run-${worst.runs[0]}`, worst.label]);
  assert.ok(target.top >= 0 && target.top < 1000, 'the run is scrolled into view');
  if (process.env.Y16INDEX_TREND_SCREENSHOT) {
    // From the top to the end of the drifting figure's chart.
    await page.evaluate(() => window.scrollTo(0, 0));
    const end = await page.evaluate(() => {
      const box = document.getElementById('figure-stdDev').nextElementSibling.getBoundingClientRect();
      return box.bottom + window.scrollY + 16;
    });
    await page.screenshot({ path: process.env.Y16INDEX_TREND_SCREENSHOT, clip: { x: 0, y: 0, width: 1280, height: end },
                            captureBeyondViewport: true });
  }
});

test('nothing was fetched and nothing went wrong', () => {
  assert.deepStrictEqual(refused, []);
  assert.deepStrictEqual(problems, []);
});
