// What the browser tests share: waiting with a bound, reading xterm.js's
// rows, and Debian's Chromium headless through puppeteer-core.
'use strict';
const path = require('path');

const LONG = 20000;

// Poll until fn() is true; fail with what() after ms.
async function until(fn, what, ms = LONG) {
  const end = Date.now() + ms;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) throw new Error('timed out: ' + (typeof what === 'function' ? await what() : what));
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The rows xterm.js shows, as text.
async function screen(page) {
  return page.evaluate(() => {
    const t = window.wendaTerminal, b = t.buffer.active, rows = [];
    for (let y = 0; y < t.rows; ++y) rows.push(b.getLine(b.viewportY + y).translateToString(true));
    return rows.join('\n');
  });
}

// Wait until the terminal shows text.
async function see(page, text) {
  await until(async () => (await screen(page)).includes(text), async () => `"${text}" on\n${await screen(page)}`);
}

// Chromium headless with a profile in work; extra arguments after the usual ones.
function launchChromium(npmDir, work, extra = []) {
  const puppeteer = require(path.join(npmDir, 'node_modules', 'puppeteer-core'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--user-data-dir=' + path.join(work, 'profile'), ...extra];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: process.env.WENDA_CHROMIUM || '/usr/bin/chromium', headless: true, args,
                            protocolTimeout: 60000 });
}

module.exports = { LONG, until, screen, see, launchChromium };
