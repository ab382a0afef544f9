// What the browser tests share: waiting with a bound, reading xterm.js's
// rows, Debian's Chromium headless through puppeteer-core, a headless board
// on loopback, and a page whose alerts are counted.
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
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

// A headless board of wendahost on loopback: its log on standard error, the page's address on standard output.
function startBoard(wendahost, dir, web) {
  const board = spawn(wendahost, ['board', '--sysdir', dir, '--headless', '--listen', '127.0.0.1:0', '--ssh-listen', '',
                                  '--web-listen', web], { env: { ...process.env, TERM: 'dumb' } });
  board.output = '';
  board.stdout.on('data', (d) => { board.output += d; });
  board.stderr.on('data', (d) => { board.output += d; });
  return board;
}

async function stopBoard(board) {
  if (board.exitCode !== null) return;
  board.kill('SIGTERM');
  await new Promise((r) => (board.exitCode !== null ? r() : board.on('exit', r)));
}

// The page's alerts counted from its first script on: each notification kept for the test to read
// and tap (the Notification API stubbed, permission granted), each melody played, each audio context and tone.
async function countAlerts(page) {
  await page.evaluateOnNewDocument(() => {
    window.wendaNotes = [];
    window.Notification = class {
      constructor(title, options) {
        this.title = title;
        this.body = options && options.body;
        window.wendaNotes.push(this);
      }
      close() {}
      static requestPermission() { return Promise.resolve('granted'); }
    };
    window.Notification.permission = 'granted';
    window.wendaMelodies = 0;
    HTMLMediaElement.prototype.play = function () { window.wendaMelodies += 1; return Promise.resolve(); };
    window.wendaAudio = { contexts: 0, tones: 0 };
    window.AudioContext = class {
      constructor() { window.wendaAudio.contexts += 1; this.state = 'running'; this.currentTime = 0; this.destination = {}; }
      createOscillator() {
        window.wendaAudio.tones += 1;
        return { frequency: {}, connect() {}, disconnect() {}, start() {}, stop() {} };
      }
      resume() { return Promise.resolve(); }
    };
  });
}

// A board made with wendahost init, its users added as [name, password, level] (the first start's
// questions are not asked) and Cora Cosysop named a co-sysop of WendaChat.
function makeBoard(wendahost, dir, users) {
  execFileSync(wendahost, ['init', dir]);
  for (const [name, pass, level] of users)
    execFileSync(wendahost, ['user', '--sysdir', dir, 'add', name, '--level', level], { input: pass + '\n' });
  fs.appendFileSync(path.join(dir, 'WENDACFG.INI'), '\nUser1=Cora Cosysop\n');
}

// A caller on inetutils telnet, its keys on standard input; what he saw with the cursor moves as blanks.
function telnetCaller(port) {
  const t = spawn('telnet', ['127.0.0.1', String(port)]);
  t.output = '';
  t.raw = Buffer.alloc(0);
  t.stdout.on('data', (d) => {
    t.raw = Buffer.concat([t.raw, d]);
    t.output += d.toString('utf8').replace(/\x1b\[[0-9;?]*[A-Za-z]/g, ' ');
  });
  t.seen = (text) => t.output.includes(text);
  return t;
}

// What a caller's terminal of 80x25 shows of the bytes he got: xterm.js on a blank page of its
// own, given all of them anew at each look (close it, and bring the page it hid to the front).
// Where both sides type at once the two windows' echoes interleave in the stream (the cursor
// saved, moved, restored), so only a screen reads them.
async function terminalView(browser, npmDir) {
  const page = await browser.newPage();
  await page.addScriptTag({ path: path.join(npmDir, 'node_modules', '@xterm', 'xterm', 'lib', 'xterm.js') });
  await page.evaluate(() => {
    const element = document.createElement('div');
    document.body.appendChild(element);
    window.view = new Terminal({ cols: 80, rows: 25, scrollback: 0 });
    window.view.open(element);
  });
  const rows = (bytes) => page.evaluate((b64) => new Promise((resolve) => {
    const t = window.view;
    t.reset();
    t.write(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), () => {
      const b = t.buffer.active, rows = [];
      for (let y = 0; y < t.rows; ++y) rows.push(b.getLine(b.viewportY + y).translateToString(true));
      resolve(rows.join('\n'));
    });
  }), Buffer.from(bytes).toString('base64'));
  return { rows, close: () => page.close() };
}

// Log in on the console's form at a viewport and wait for the table (context: a browser or a
// context of its own); the page's notifications and melodies are counted.
async function consoleLogIn(context, viewport, base, name, password) {
  const page = await context.newPage();
  await page.setViewport(viewport);
  await countAlerts(page);
  await page.goto(new URL('/console', base).href);
  await page.type('#name', name);
  await page.type('#password', password);
  await Promise.all([page.waitForNavigation(), page.click('#login')]);
  await page.waitForFunction(() => window.wendaTerminal !== undefined, { timeout: LONG });
  await see(page, 'WendaHost board');
  return page;
}


// A test's whole run: Chromium with a work folder of its own, each scenario(browser, work) in turn, then
// the folder gone and the exit status for ctest (the failure's stack on standard error).
function runScenarios(what, npmDir, artefacts, chromiumArgs, scenarios) {
  const run = async () => {
    fs.mkdirSync(artefacts, { recursive: true });
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wenda-browser-'));
    let browser;
    try {
      browser = await launchChromium(npmDir, work, chromiumArgs);
      for (const scenario of scenarios) await scenario(browser, work);
      console.log(what + ': all checks passed');
    } finally {
      if (browser) await browser.close();
      fs.rmSync(work, { recursive: true, force: true });
    }
  };
  run().then(() => process.exit(0), (e) => {
    console.error(e && e.stack ? e.stack : e);
    process.exit(1);
  });
}

module.exports = { LONG, until, screen, see, launchChromium, startBoard, stopBoard, countAlerts, makeBoard, telnetCaller,
                   terminalView, consoleLogIn, runScenarios };
