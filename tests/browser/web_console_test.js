// The sysop's console in a browser, end to end: a headless board on
// loopback, Debian's Chromium through puppeteer-core at the size of a phone held across, a
// caller on inetutils telnet. (Held upright, the phone has a layout of its
// own: web_console_phone_test.js.) The sysop logs in, sees the table, the caller
// pages, the notification is raised (the Notification API stubbed in the
// page), the sysop answers and both type at once; a co-sysop attaches
// beside him; refusals (a wrong password, a caller who is no sysop, a
// console socket without a session or from a foreign page) and the logout.
// Then TLS with a certificate made here, and a console refused on an
// address that is no loopback's without TLS.
// Usage: node web_console_test.js WENDAHOST NPM_DIR ARTEFACT_DIR
'use strict';
const { execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');
const assert = require('assert');

const [wendahost, npmDir, artefacts] = process.argv.slice(2);
const { LONG, until, screen, see, startBoard, stopBoard, makeBoard, telnetCaller, terminalView, consoleLogIn,
        runScenarios } =
  require('./page_helpers');
const ACROSS = { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

// A board with the sysop, a co-sysop and a caller.
function makeConsoleBoard(dir, settings) {
  makeBoard(wendahost, dir, [['The Sysop', 'sysop-secret', '255'], ['Cora Cosysop', 'cora-pass', '100'],
                             ['Carla Caller', 'carla-pass', '10']]);
  if (settings) fs.appendFileSync(path.join(dir, 'WENDAHOST.INI'), '\n' + settings + '\n');
}

// A login through the console's form; the answer's status, location and cookie.
function postLogin(base, name, password, origin) {
  const body = new URLSearchParams({ name, password }).toString();
  const url = new URL('/console/login', base);
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method: 'POST', headers: {
      'content-type': 'application/x-www-form-urlencoded', 'content-length': Buffer.byteLength(body),
      ...(origin ? { origin } : {}) } }, (res) => {
      res.resume();
      resolve({ status: res.statusCode, location: res.headers.location || '',
                cookie: ((res.headers['set-cookie'] || [])[0] || '').split(';')[0] });
    });
    request.on('error', reject);
    request.end(body);
  });
}

// A WebSocket handshake for the console (or another subprotocol), as any client may send it: true when it opened.
function consoleSocketOpens(base, headers, protocol = 'wenda-console') {
  const url = new URL(protocol === 'wenda-console' ? '/console/socket' : '/', base);
  return new Promise((resolve) => {
    const request = http.request(url, { headers: {
      connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13',
      'sec-websocket-key': crypto.randomBytes(16).toString('base64'), 'sec-websocket-protocol': protocol,
      ...headers } });
    request.on('upgrade', (res, socket) => { socket.destroy(); resolve(true); });
    request.on('response', (res) => { res.resume(); resolve(false); });
    request.on('error', () => resolve(false));
    request.end();
  });
}

// Log in on the console's form at the size of a phone held across.
function acrossLogIn(context, base, name, password) {
  return consoleLogIn(context, ACROSS, base, name, password);
}

// The sysop's console over plain http on loopback.
async function consoleScenario(browser, work) {
  const dir = path.join(work, 'board');
  makeConsoleBoard(dir);
  const board = startBoard(wendahost, dir, '127.0.0.1:0');
  try {
    await until(() => /Browser page on (http:\/\/127\.0\.0\.1:\d+\/)/.test(board.output), () => board.output);
    const base = board.output.match(/Browser page on (http:\/\/127\.0\.0\.1:\d+\/)/)[1];
    const telnetPort = Number(board.output.match(/listens on 127\.0\.0\.1:(\d+)/)[1]);
    const origin = base.replace(/\/$/, '');

    // Refusals: a wrong password and a caller who is no sysop are told alike; no session, no socket.
    for (const [name, pass] of [['The Sysop', 'wrong-guess'], ['Carla Caller', 'carla-pass'], ['Nobody', 'x']]) {
      const answer = await postLogin(base, name, pass, origin);
      assert.deepStrictEqual([answer.status, answer.location, answer.cookie], [303, '/console?refused', ''], name);
    }
    assert.strictEqual(await consoleSocketOpens(base, { origin }), false, 'a console socket without a session');
    const right = await postLogin(base, 'The Sysop', 'sysop-secret', origin);
    assert.match(right.cookie, /^wenda_console=[0-9a-f]{64}$/);
    assert.strictEqual(await consoleSocketOpens(base, { origin, cookie: right.cookie }), true, 'with the session');
    assert.strictEqual(await consoleSocketOpens(base, { origin: 'http://evil.example', cookie: right.cookie }), false,
                       'a console socket from a foreign page');
    assert.strictEqual(await consoleSocketOpens(base, { cookie: right.cookie }), false, 'a console socket with no Origin');
    assert.strictEqual((await postLogin(base, 'The Sysop', 'sysop-secret', 'http://evil.example')).status, 403,
                       'a login form posted from a foreign page');
    assert.strictEqual(await consoleSocketOpens(base, { origin: 'http://evil.example' }, 'wenda-caller'), false,
                       'a caller\'s socket from a foreign page');
    assert.strictEqual(await consoleSocketOpens(base, { origin }, 'wenda-caller'), true, 'a caller\'s socket from ours');

    // The sysop at the table on a phone.
    const sysop = await acrossLogIn(browser, base, 'The Sysop', 'sysop-secret');
    const size = await sysop.evaluate(() => [window.wendaTerminal.cols, window.wendaTerminal.rows]);
    assert.deepStrictEqual(size, [80, 26]);
    const fits = await sysop.evaluate(() => {
      const box = document.querySelector('.xterm-screen').getBoundingClientRect();
      return box.width <= window.innerWidth + 1;
    });
    assert.ok(fits, 'the terminal fits the phone\'s width');

    // A telnet caller pages: the notification, the PAGE line.
    const caller = telnetCaller(telnetPort);
    await until(() => caller.seen('Your name:'), () => caller.output);
    caller.stdin.write('Carla Caller\r\n');
    await until(() => caller.seen('Password:'), () => caller.output);
    caller.stdin.write('carla-pass\r\n');
    await until(() => caller.seen('WendaChat'), () => caller.output);
    caller.stdin.write('w\r\n');
    await until(() => caller.seen('Enter reason to chat'), () => caller.output);
    caller.stdin.write('Need a hand with my upload\r\n');
    await until(() => caller.seen('Yell'), () => caller.output);
    caller.stdin.write('y\r\n');
    await see(sysop, 'PAGE from node 1, Carla Caller: Need a hand with my upload');
    await until(() => sysop.evaluate(() => window.wendaNotes.length === 1), 'a notification');
    const note = await sysop.evaluate(() => ({ title: window.wendaNotes[0].title, body: window.wendaNotes[0].body }));
    assert.deepStrictEqual(note, { title: 'Page on node 1', body: 'Carla Caller: Need a hand with my upload' });
    await sysop.screenshot({ path: path.join(artefacts, 'web_console_page.png') });
    assert.strictEqual(await sysop.evaluate(() => window.wendaMelodies), 1, 'the page melody played');
    const wav = await sysop.evaluate(() => fetch('/console/melody.wav').then((r) => r.text()).then((t) => t.slice(0, 4)));
    assert.strictEqual(wav, 'RIFF', 'PAGE.MUS rendered by the host');
    // At a desk's size, the whole terminal still shows.
    await sysop.setViewport({ width: 1280, height: 800 });
    await until(() => sysop.evaluate(() => {
      const box = document.querySelector('.xterm-screen').getBoundingClientRect();
      return box.width <= window.innerWidth + 1 && box.bottom <= document.getElementById('keys').getBoundingClientRect().top + 1;
    }), () => sysop.evaluate(() => JSON.stringify([document.querySelector('.xterm-screen').getBoundingClientRect(),
                                                      window.innerWidth, window.innerHeight,
                                                      document.getElementById('keys').getBoundingClientRect().top,
                                                      window.wendaTerminal.options.fontSize])));
    await sysop.screenshot({ path: path.join(artefacts, 'web_console_page_desk.png') });
    await sysop.setViewport(ACROSS);

    // A co-sysop attaches too and sees the same page.
    const cora = await acrossLogIn(await browser.createBrowserContext(), base, 'Cora Cosysop', 'cora-pass');
    await see(cora, 'PAGE from node 1, Carla Caller');

    // The sysop taps the notification: the paging node's screen, where C answers.
    await sysop.evaluate(() => window.wendaNotes[0].onclick());
    await see(sysop, 'Press [C]');
    await sysop.click('button[data-key="c"]');
    await until(() => caller.seen('Hello, this is your Sysop speaking.'), () => caller.output);
    await see(sysop, 'Hello, this is your Sysop speaking.');
    // Both type at once.
    await Promise.all([sysop.keyboard.type('typed on the phone'), caller.stdin.write('typed on telnet\r\n')]);
    const callerScreen = await terminalView(browser, npmDir);
    await until(async () => (await callerScreen.rows(caller.raw)).includes('typed on the phone'),
                async () => await callerScreen.rows(caller.raw));
    await callerScreen.close();
    await sysop.bringToFront();
    await see(sysop, 'typed on telnet');
    await see(sysop, 'typed on the phone');
    await sysop.screenshot({ path: path.join(artefacts, 'web_console_chat.png') });

    // Esc on the key bar ends the chat; Ctrl-] goes back to the table.
    await sysop.click('button[data-key="esc"]');
    await until(() => caller.seen('End of'), () => caller.output);
    await sysop.click('button[data-key="back"]');
    await see(sysop, 'Node+Enter view');
    caller.stdin.write('\r\n');
    caller.stdin.end();

    // Logout: the session is over, the form is back, the socket is refused.
    await Promise.all([sysop.waitForNavigation(), sysop.click('#logout')]);
    await sysop.waitForSelector('#login');
    await until(() => /Console logout of The Sysop from web 127\.0\.0\.1:\d+/.test(board.output), () => board.output);
    assert.match(board.output, /Console login refused for Carla Caller from web 127\.0\.0\.1:\d+ \(no sysop's account\)/);
    assert.match(board.output, /Console login refused for The Sysop from web 127\.0\.0\.1:\d+ \(wrong name or password\)/);
    assert.match(board.output, /The console attached is Cora Cosysop's, from web 127\.0\.0\.1:\d+\n/);
    await sysop.close();
    // A session ended elsewhere (another tab's logout) ends its open console too.
    assert.strictEqual(await cora.evaluate(() => fetch('/console/logout', { method: 'POST' }).then((r) => r.ok)), true);
    await cora.waitForFunction(() => window.wendaClosed === true, { timeout: LONG });
    assert.match(await cora.evaluate(() => document.getElementById('status').textContent), /session is over/);
    await cora.close();
    caller.kill();

    // A browser caller is recorded with the address he came from.
    const callerPage = await browser.newPage();
    await callerPage.goto(base);
    await callerPage.waitForFunction(() => window.wendaTerminal !== undefined);
    await see(callerPage, 'Your name:');
    await callerPage.close();
    await until(() => /call from web 127\.0\.0\.1:\d+/.test(board.output), () => board.output);
    const calls = execFileSync(wendahost, ['calls', '--sysdir', dir], { encoding: 'utf8' });
    assert.match(calls, /web 127\.0\.0\.1:\d+/, calls);
    assert.ok(!calls.includes('0.0.0.0:0'), calls);
  } finally {
    await stopBoard(board);
  }
}

// https and wss with a certificate made here; no console without TLS off loopback.
async function tlsScenario(browser, work) {
  const dir = path.join(work, 'tls-board');
  fs.mkdirSync(dir);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
                           '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')], { stdio: 'ignore' });
  makeConsoleBoard(dir, 'WebTlsCert=cert.pem\nWebTlsKey=key.pem');
  let board = startBoard(wendahost, dir, '127.0.0.1:0');
  try {
    await until(() => /Browser page on (https:\/\/127\.0\.0\.1:\d+\/)/.test(board.output), () => board.output);
    const base = board.output.match(/Browser page on (https:\/\/127\.0\.0\.1:\d+\/)/)[1];
    const page = await browser.newPage();
    await page.goto(base);
    await see(page, 'Your name:');  // the caller's page over wss
    await page.close();
    const sysop = await acrossLogIn(browser, base, 'The Sysop', 'sysop-secret');
    const cookie = await sysop.cookies();
    const session = cookie.find((c) => c.name === 'wenda_console');
    assert.ok(session && session.secure && session.httpOnly && session.sameSite === 'Strict', JSON.stringify(cookie));
    await sysop.close();
  } finally {
    await stopBoard(board);
  }
  // The same board on every address without TLS: callers yes, the console no, saying why.
  fs.writeFileSync(path.join(dir, 'WENDAHOST.INI'),
                   fs.readFileSync(path.join(dir, 'WENDAHOST.INI'), 'utf8').replace(/^WebTls.*$/mg, ''));
  board = startBoard(wendahost, dir, '0.0.0.0:0');
  try {
    await until(() => /Browser page on http:\/\/0\.0\.0\.0:(\d+)\//.test(board.output), () => board.output);
    const port = board.output.match(/Browser page on http:\/\/0\.0\.0\.0:(\d+)\//)[1];
    const answer = await new Promise((resolve) => http.get(`http://127.0.0.1:${port}/console`, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    }));
    assert.strictEqual(answer.status, 403);
    assert.match(answer.text, /only over TLS \(WebTlsCert= and WebTlsKey=\) or on a loopback address/);
    assert.strictEqual(await consoleSocketOpens(`http://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}` }),
                       false);
  } finally {
    await stopBoard(board);
  }
}

runScenarios('browser console', npmDir, artefacts, ['--ignore-certificate-errors'], [consoleScenario, tlsScenario]);
