// The report that scripts/demo.sh writes, in headless Chromium from file://
// with every other request refused: it carries its script and module, and
// window.y16index.evaluate gives the tool's figures for rectangles the page
// was not written with. Y16INDEX_DEMO_REPORT names the report, Y16INDEX the
// tool that wrote it and Y16INDEX_SOURCE the repository.
import assert from 'node:assert';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launch, watch } from './chromium.mjs';
import { FIELDS } from './golden.mjs';

const sample = path.join(process.env.Y16INDEX_SOURCE, 'samples', 'sequence.raw');

test('the demo\'s report is interactive', async () => {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    const url = pathToFileURL(process.env.Y16INDEX_DEMO_REPORT).href;
    const seen = await watch(page, (u) => u === url || u.startsWith('data:'));
    await page.goto(url, { waitUntil: 'load' });
    const a = [10, 20, 200, 150], b = [300, 200, 384, 288];
    const shown = await page.evaluate(async (a, b) => {
      const api = await window.y16index.ready;
      const run = api.frames[0];
      const figures = api.evaluate(run, a, b);
      return { run, figures: Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, String(v)])) };
    }, a, b);
    const rows = execFileSync(process.env.Y16INDEX, ['--width', '384', '--height', '288', '--json', '--a', a.join(','),
                                                     '--b', b.join(','), sample], { encoding: 'utf8' })
      .trim().split('\n').map((line) => JSON.parse(line));
    const row = rows.find((r) => r.frame === shown.run);
    for (const key of FIELDS) assert.strictEqual(shown.figures[key], String(row[key]), key);  // every figure is finite here
    assert.deepStrictEqual(seen.refused, []);
    assert.deepStrictEqual(seen.problems, []);
  } finally {
    await browser.close();
  }
});
