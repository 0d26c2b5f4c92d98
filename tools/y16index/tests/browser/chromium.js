// What the browser tests share: headless Chromium started with puppeteer-core,
// and pages opened with every request refused but the page's own.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH; set CHROMIUM');
}

function launch() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--window-size=1280,1000'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium will not start as root otherwise
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args });
}

// A page at `url`: requests for anything else (or, with `sameOrigin`, for
// anything outside its origin) are refused and listed in `refused`; console
// errors and warnings and page errors go to `problems`.
async function openRefusing(browser, url, refused, problems, { javaScript = true, sameOrigin = false } = {}) {
  const origin = new URL(url).origin;
  const p = await browser.newPage();
  await p.setViewport({ width: 1280, height: 1000 });
  await p.setJavaScriptEnabled(javaScript);
  await p.setRequestInterception(true);
  p.on('request', (request) => {
    // The page itself (at any of its anchors), with `sameOrigin` anything from
    // its origin, and what it carries in data: URLs; nothing else.
    const own = request.url().split('#')[0] === url.split('#')[0] ||
                (sameOrigin && new URL(request.url()).origin === origin);
    if (own || request.url().startsWith('data:')) return request.continue();
    refused.push(request.url().slice(0, 100));
    return request.abort();
  });
  p.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(m.text()); });
  p.on('pageerror', (e) => problems.push(String(e)));
  await p.goto(url, { waitUntil: 'load' });
  return p;
}

module.exports = { launch, openRefusing };
