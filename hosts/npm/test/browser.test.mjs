// The installed package in headless Chromium, as a page uses it: served from
// a local HTTP server on loopback, imported by its name through an import
// map, under a Content-Security-Policy that allows no eval; every request
// outside the server refused. Its figures for the golden cases must be the
// records bit for bit. Run in a project that has installed the package and
// puppeteer-core; Y16INDEX_SOURCE names the repository.
import assert from 'node:assert';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launch, watch } from './chromium.mjs';
import { differences, parseRecords } from './golden.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
const NONCE = 'y16index-test';
const PAGE = `<!doctype html><meta charset="utf-8"><title>y16index</title><link rel="icon" href="data:,">
<script type="importmap" nonce="${NONCE}">{"imports": {"y16index": "/node_modules/y16index/index.js"}}</script>
<script type="module" nonce="${NONCE}">
import { init, evaluate } from 'y16index';
import { goldenFrames, recordHex } from '/golden.mjs';
const sides = ([left, top, right, bottom]) => ({ left, top, right, bottom });
try {
  await init();
  const results = [];
  for (const f of goldenFrames())
    for (const c of f.cases) results.push([c.name, recordHex(evaluate(f.samples, f.width, f.height, sides(c.a), sides(c.b)))]);
  let refusal = 'none';
  try { evaluate(new Uint16Array(4), 2, 2, sides([0, 0, 2, 2]), sides([0, 0, -1, 2])); } catch (e) { refusal = e.name; }
  window.done = { results, refusal };
} catch (e) {
  window.done = { error: String(e) };
}
</script>`;

let server, origin, browser;

const PACKAGE = path.join(here, 'node_modules', 'y16index');

// The page's files: the installed package and the golden cases' generator.
function fileFor(pathname) {
  if (pathname === '/golden.mjs') return path.join(here, 'golden.mjs');
  const prefix = '/node_modules/y16index/';
  if (!pathname.startsWith(prefix)) return null;
  const file = path.join(PACKAGE, decodeURIComponent(pathname.slice(prefix.length)));
  return file.startsWith(PACKAGE + path.sep) ? file : null;  // nothing above the package
}

function serve(request, response) {
  const { pathname } = new URL(request.url, origin);
  response.setHeader('Content-Security-Policy', `default-src 'self'; img-src data:; script-src 'self' 'nonce-${NONCE}' 'wasm-unsafe-eval'`);
  if (pathname === '/') {
    response.setHeader('Content-Type', 'text/html');
    return response.end(PAGE);
  }
  const file = fileFor(pathname);
  if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.statusCode = 404;
    return response.end();
  }
  response.setHeader('Content-Type', TYPES[path.extname(file)] || 'application/octet-stream');
  fs.createReadStream(file).pipe(response);
}

before(async () => {
  server = http.createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

test('a page imports the package by name and gets the golden records bit for bit', async () => {
  const page = await browser.newPage();
  const seen = await watch(page, (url) => url.startsWith(origin + '/'));
  await page.goto(origin + '/', { waitUntil: 'load' });
  await page.waitForFunction(() => window.done, { timeout: 120000 });
  const { results, refusal, error } = await page.evaluate(() => window.done);
  assert.strictEqual(error, undefined);
  const records = parseRecords(fs.readFileSync(path.join(process.env.Y16INDEX_SOURCE, 'tests', 'golden', 'records.txt'), 'utf8'));
  assert.deepStrictEqual(results.map(([name]) => name), [...records.keys()]);
  const wrong = results.filter(([name, hex]) => differences(parseRecords(`${name} = ${hex}`).get(name), records.get(name)).length);
  assert.deepStrictEqual(wrong, []);
  assert.strictEqual(refusal, 'RangeError');
  assert.deepStrictEqual(seen.refused, []);
  assert.deepStrictEqual(seen.problems, []);
});
