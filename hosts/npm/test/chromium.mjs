// Headless Chromium for the browser tests, through puppeteer-core (which
// downloads no browser): CHROMIUM names the browser's program.
// watch() refuses every request that `allowed` does not accept and keeps
// what was refused and every page error or console warning.
import puppeteer from 'puppeteer-core';

export function launch() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium will not start as root otherwise
  if (!process.env.CHROMIUM) throw new Error('set CHROMIUM to the chromium program');
  return puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true, args });
}

export async function watch(page, allowed) {
  const seen = { refused: [], problems: [] };
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (allowed(request.url())) return request.continue();
    seen.refused.push(request.url().slice(0, 100));
    return request.abort();
  });
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') seen.problems.push(m.text()); });
  page.on('pageerror', (e) => seen.problems.push(String(e)));
  return seen;
}
