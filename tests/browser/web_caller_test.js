// The browser caller end to end: a `wendahost node` on loopback, Debian's
// Chromium headless through puppeteer-core on its page, the sysop's keys on
// the node's standard input. Logs in, pages, chats with the sysop, reads
// xterm.js's buffer, checks the keys the chat needs and the reported size,
// keeps a screenshot, and closes a browser mid-chat. Then the same page on
// the whole board, the sysop answering on the board's console in tmux, and
// a page on a dual-stack port reached over IPv6 and IPv4.
// Usage: node web_caller_test.js WENDAHOST NPM_DIR ARTEFACT_DIR
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert');

const [wendahost, npmDir, artefacts] = process.argv.slice(2);
const { LONG, until, screen, see, launchChromium } = require('./page_helpers');

// A cell's foreground as an ANSI colour index 0-15 (bold lifts 0-7 to 8-15).
async function colour(page, column, row) {
  return page.evaluate((x, y) => {
    const b = window.wendaTerminal.buffer.active, cell = b.getLine(b.viewportY + y - 1).getCell(x - 1);
    const fg = cell.isFgPalette() ? cell.getFgColor() : cell.isFgDefault() ? 7 : -1;
    return fg < 8 && cell.isBold() ? fg + 8 : fg;
  }, column, row);
}

// A new board with the sysop's account and Carla's.
function addUsers(board) {
  execFileSync(wendahost, ['init', board]);
  for (const [name, pass, level] of [['The Sysop', 'sysop-secret', '255'], ['Carla Caller', 'carla-pass', '10']])
    execFileSync(wendahost, ['user', '--sysdir', board, 'add', name, '--level', level], { input: pass + '\n' });
}

// A node with its own board: Carla may log in; the sysop's keys go to stdin.
function startNode(board, listen = '127.0.0.1:0', webListen = '127.0.0.1:0') {
  addUsers(board);
  const node = spawn(wendahost, ['node', '--sysdir', board, '--listen', listen, '--ssh-listen', '',
                                 '--web-listen', webListen], { env: { ...process.env, TERM: 'dumb' } });
  node.output = '';
  node.stdout.on('data', (d) => { node.output += d; });
  node.stderr.on('data', (d) => { node.output += d; });
  return node;
}

// Log Carla in on a fresh page and wait for the host menu.
async function logIn(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 480 });
  await page.goto(url);
  await page.waitForFunction(() => window.wendaTerminal !== undefined);
  await see(page, 'Your name:');
  await page.keyboard.type('Carla Caller');
  await page.keyboard.press('Enter');
  await see(page, 'Password:');
  await page.keyboard.type('carla-pass');
  await page.keyboard.press('Enter');
  await see(page, '[W] WendaChat');
  return page;
}

// From the host menu to the chat the sysop answered on the console.
async function pageTheSysop(page, node, reason) {
  await page.keyboard.type('w');
  await see(page, 'Enter reason to chat');
  await page.keyboard.type(reason);
  await page.keyboard.press('Enter');
  await see(page, '[Y] Yell');
  await page.keyboard.type('y');
  await see(page, 'Paging the System Operator right now...');
  node.stdin.write('c');
  await see(page, 'Hello, this is your Sysop speaking.');
}

// The whole board in a tmux window of its own, its console there; a browser
// caller pages and the sysop answers on the board's console.
async function boardScenario(browser, work) {
  const board = path.join(work, 'whole-board');
  addUsers(board);
  const socket = 'wenda-browser-' + process.pid;
  const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
  const consoleScreen = () => tmux('capture-pane', '-p', '-J');
  const command = `env TERM=xterm ${wendahost} board --sysdir ${board} --listen 127.0.0.1:0 --ssh-listen '' ` +
                  `--web-listen 127.0.0.1:0; sleep 30`;
  tmux('new-session', '-d', '-x', '100', '-y', '30', command);
  try {
    await until(() => /or (http:\/\/127\.0\.0\.1:\d+\/)/.test(consoleScreen()), consoleScreen);
    const url = consoleScreen().match(/or (http:\/\/127\.0\.0\.1:\d+\/)/)[1];
    const page = await logIn(browser, url);
    await until(() => consoleScreen().includes('Carla Caller               host menu'), consoleScreen);
    await page.keyboard.type('w');
    await see(page, 'Enter reason to chat');
    await page.keyboard.type('From the browser to the board');
    await page.keyboard.press('Enter');
    await see(page, '[Y] Yell');
    await page.keyboard.type('y');
    await until(() => consoleScreen().includes('PAGE from node 1, Carla Caller: From the browser to the board'),
                consoleScreen);
    tmux('send-keys', 'Enter');  // the oldest page: that node's screen with the alert box
    await until(() => consoleScreen().includes('Press [C]'), consoleScreen);
    tmux('send-keys', 'c');
    await see(page, 'Hello, this is your Sysop speaking.');
    tmux('send-keys', '-l', 'sysop on the board');
    await see(page, 'sysop on the board');
    await page.keyboard.type('browser on the board');
    await until(() => consoleScreen().includes('browser on the board'), consoleScreen);
    await page.screenshot({ path: path.join(artefacts, 'web_caller_board_chat.png') });
    tmux('send-keys', 'C-]');
    await until(() => consoleScreen().includes('Node+Enter view'), consoleScreen);
    tmux('send-keys', 's');
    await until(() => consoleScreen().includes('Stop the board and every call? (y/n)'), consoleScreen);
    tmux('send-keys', 'y');
    await page.waitForFunction(() => window.wendaClosed === true, { timeout: LONG });
    await page.close();
  } finally {
    const log = fs.existsSync(path.join(board, 'BOARD.LOG')) ? fs.readFileSync(path.join(board, 'BOARD.LOG'), 'utf8') : '';
    const pid = (log.match(/runs as process (\d+)/) || [])[1];
    if (pid) try { process.kill(Number(pid), 'SIGTERM'); } catch (e) { /* already stopped */ }
    try { tmux('kill-server'); } catch (e) { /* already gone */ }
  }
}

// A node on "[::]": Chromium reaches its page and WebSocket over IPv6
// ([::1]) and over IPv4 (127.0.0.1) of the one dual-stack port.
async function ipv6Scenario(browser, work) {
  const node = startNode(path.join(work, 'ipv6-board'), '[::1]:0', '[::]:0');
  try {
    await until(() => /Browser page on http:\/\/\[::\]:(\d+)\//.test(node.output), () => node.output);
    const port = node.output.match(/Browser page on http:\/\/\[::\]:(\d+)\//)[1];
    let calls = 0;
    for (const host of ['[::1]', '127.0.0.1']) {
      const page = await logIn(browser, `http://${host}:${port}/`);
      await page.keyboard.type('g');
      await see(page, 'Goodbye, Carla!');
      await page.waitForFunction(() => window.wendaClosed === true, { timeout: LONG });
      calls += 1;
      await until(() => (node.output.match(/Call over after/g) || []).length >= calls, () => node.output);
      await page.close();
    }
    assert.match(node.output, /Caller connected from \[::1\]:\d+/, 'the IPv6 caller in brackets:\n' + node.output);
    assert.match(node.output, /Caller connected from 127\.0\.0\.1:\d+/, 'the IPv4 caller as IPv4:\n' + node.output);
  } finally {
    node.kill('SIGTERM');
    await new Promise((r) => (node.exitCode !== null ? r() : node.on('exit', r)));
  }
}

async function main() {
  fs.mkdirSync(artefacts, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wenda-browser-'));
  const board = path.join(work, 'board');
  const node = startNode(board);
  let browser;
  try {
    await until(() => /Browser page on (http:\/\/127\.0\.0\.1:\d+\/)/.test(node.output), () => node.output);
    const url = node.output.match(/Browser page on (http:\/\/127\.0\.0\.1:\d+\/)/)[1];
    browser = await launchChromium(npmDir, work);

    // Log in, see the menu in the PC's colours at 80x25.
    const page = await logIn(browser, url);
    const size = await page.evaluate(() => [window.wendaTerminal.cols, window.wendaTerminal.rows]);
    assert.deepStrictEqual(size, [80, 25], 'the board at 80 columns and 25 rows');
    assert.strictEqual(await colour(page, 3, 3), 12, 'the menu\'s bracket in colour 2, light blue');
    assert.strictEqual(await colour(page, 4, 3), 14, 'the menu\'s key in colour 3, light cyan');

    // Page, chat with the sysop on the console; both sides type.
    await pageTheSysop(page, node, 'Hello from the browser');
    await see(page, 'Reason: Hello from the browser');
    node.stdin.write('sysop here');
    await see(page, 'sysop here');
    await page.keyboard.type('browser herex');
    await see(page, 'browser herex');
    await page.keyboard.press('Backspace');
    await until(async () => (await screen(page)).split('\n')[12].trimEnd() === 'browser here',
                async () => 'Backspace takes the x back:\n' + (await screen(page)));
    let text = await screen(page);
    const rows = text.split('\n');
    assert.strictEqual(rows[3].trimEnd(), 'sysop here', text);
    assert.strictEqual(rows[12].trimEnd(), 'browser here', 'Backspace took the x back:\n' + text);
    assert.strictEqual(await colour(page, 1, 4), 10, 'the sysop\'s text in light green');
    assert.strictEqual(await colour(page, 1, 13), 12, 'the caller\'s text in light blue');
    assert.match(text, /[═─]{10}/, 'box-drawing lines as the PC draws them:\n' + text);
    assert.ok(!/[âÄÍ]/.test(text), 'no code page bytes shown as Latin letters:\n' + text);
    await page.screenshot({ path: path.join(artefacts, 'web_caller_chat.png') });

    // A phone's window: the font shrinks until all 80 columns show, nothing cropped.
    await page.setViewport({ width: 390, height: 844 });  // as wide as a phone held upright (isMobile would reload)
    await until(() => page.evaluate(() => document.querySelector('.xterm-screen').getBoundingClientRect().right <=
                                          window.innerWidth + 1),
                () => page.evaluate(() => JSON.stringify(document.querySelector('.xterm-screen').getBoundingClientRect())));
    assert.strictEqual(await page.evaluate(() => window.wendaTerminal.cols), 80);
    await page.screenshot({ path: path.join(artefacts, 'web_caller_phone.png') });

    // The window grows: the node hears the new size.
    await page.setViewport({ width: 900, height: 900 });
    await until(() => /The caller's window is now \d+x(\d+)/.test(node.output), () => node.output);
    const rowsNow = Number(node.output.match(/The caller's window is now \d+x(\d+)/)[1]);
    assert.ok(rowsNow > 25, 'more rows reported: ' + rowsNow);

    // The sysop ends the chat; back at the menu, the keys the chat needs leave the page as a terminal sends them.
    node.stdin.write('\x1b');
    await see(page, 'End of');
    await page.keyboard.press('Enter');
    await see(page, '[W] WendaChat');
    await page.evaluate(() => {
      window.sentKeys = [];
      window.wendaTerminal.onData((d) => window.sentKeys.push(d));
    });
    for (const key of ['Escape', 'Tab', 'Backspace', 'Enter', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'])
      await page.keyboard.press(key);
    for (const letter of ['a', 'e', 'l']) {
      await page.keyboard.down('Control');
      await page.keyboard.press(letter);
      await page.keyboard.up('Control');
    }
    await until(() => page.evaluate(() => window.sentKeys.length >= 11), 'the probe keys');
    const sent = await page.evaluate(() => window.sentKeys);
    assert.deepStrictEqual(sent, ['\x1b', '\t', '\x7f', '\r', '\x1b[A', '\x1b[B', '\x1b[D', '\x1b[C', '\x01', '\x05', '\x0c']);
    await page.keyboard.type('g');
    await see(page, 'Goodbye, Carla!');
    await page.waitForFunction(() => window.wendaClosed === true, { timeout: LONG });
    await until(() => (node.output.match(/Call over after/g) || []).length >= 1, () => node.output);
    await page.close();

    // A browser closed in the middle of a chat ends that call; the node serves the next caller.
    const leaving = await logIn(browser, url);
    await pageTheSysop(leaving, node, 'Leaving early today');
    await leaving.keyboard.type('bye');
    await see(leaving, 'bye');
    await leaving.close();
    await until(() => (node.output.match(/Call over after/g) || []).length >= 2, () => node.output);
    const next = await logIn(browser, url);
    text = await screen(next);
    assert.match(text, /Welcome, Carla Caller/);
    await next.keyboard.type('g');
    await see(next, 'Goodbye, Carla!');

    await boardScenario(browser, work);
    await ipv6Scenario(browser, work);
    console.log('browser caller: all checks passed');
  } finally {
    if (browser) await browser.close();
    node.kill('SIGTERM');
    await new Promise((r) => (node.exitCode !== null ? r() : node.on('exit', r)));
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
