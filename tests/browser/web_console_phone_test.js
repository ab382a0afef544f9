// The sysop's console on a phone held upright, end to end: a headless board
// on loopback, Debian's Chromium through puppeteer-core at 390x844 (mobile,
// touch) with a co-sysop beside him at 320x640, callers on inetutils telnet.
// From a caller's page to the end of the chat: the node list, the page's
// card, the chat's two panes typed into with the phone's own keyboard, the
// screen where it is the thing, a message read whole, quiet pages (Scroll
// Lock, the forbidden list) that make no sound, one audio context for every
// bell; font sizes and button boxes measured, no horizontal scroll,
// screenshots kept. A desk (1280x800) and a phone held across keep the
// screen as it was. Last, the browser caller's key bar on a phone, in a chat.
// Usage: node web_console_phone_test.js WENDAHOST NPM_DIR ARTEFACT_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const assert = require('assert');

const [wendahost, npmDir, artefacts] = process.argv.slice(2);
const { LONG, until, screen, see, startBoard, stopBoard, makeBoard, telnetCaller, consoleLogIn, runScenarios } =
  require('./page_helpers');
const PHONE = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const SMALL = { width: 320, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const ACROSS = { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const DESK = { width: 1280, height: 800 };
// The screen's boxes as the console drew them before it knew phones ([x, y, width, height]; font px).
const SCREEN_AS_IT_WAS = {
  1280: { font: 24.1, size: [80, 26], screen: [0, 0, 1160, 728], keys: [0, 740, 1280, 36], button: [181, 32], bar: [0, 776, 1280, 24] },
  844: { font: 10.6, size: [80, 26], screen: [0, 0, 510, 312], keys: [0, 330, 844, 36], button: [118, 32], bar: [0, 366, 844, 24] },
};

function makePhoneBoard(dir) {
  makeBoard(wendahost, dir, [['The Sysop', 'sysop-secret', '255'], ['Cora Cosysop', 'cora-pass', '100'],
                             ['Carla Caller', 'carla-pass', '10'], ['Fred Forbidden', 'fred-pass', '10'],
                             ['Dan Dialer', 'dan-pass', '10'], ['Bea Browser', 'bea-pass', '10']]);
  fs.writeFileSync(path.join(dir, 'WENDA', 'WENDA.CTL'), 'Fred Forbidden\r\n');
}

// A caller on inetutils telnet, at the host menu.
async function loggedInCaller(port, name, password) {
  const t = telnetCaller(port);
  t.step = async (keys, shows) => {
    const from = t.output.length;
    if (keys) t.stdin.write(keys);
    await until(() => t.output.indexOf(shows, from) >= 0, () => `${name}: no "${shows}" after ${JSON.stringify(keys)}:\n` + t.output.slice(-1500));
  };
  await t.step('', 'Your name:');
  await t.step(name + '\r\n', 'Password:');
  await t.step(password + '\r\n', 'WendaChat');
  return t;
}

// A caller pages the sysop from the host menu.
async function pages(caller, reason) {
  await caller.step('w', 'Enter reason to chat');
  await caller.step(reason + '\r\n', 'Yell');
  await caller.step('y', 'Paging the System Operator');
}

// What the phone's view shows, measured: the view's name, the page's widths, every visible text's
// smallest font and every visible button's smallest box.
async function measure(page) {
  return page.evaluate(() => {
    const visible = (e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
    };
    let font = Infinity, button = [Infinity, Infinity], fontOf = '';
    for (const e of document.querySelectorAll('#phone *, #keys *, #bar *')) {
      if (!visible(e) || e.classList.contains('sr-only') || e.closest('.sr-only')) continue;
      const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
      const size = parseFloat(getComputedStyle(e).fontSize);
      if (own && size < font) { font = size; fontOf = e.id || e.className || e.tagName; }
      if (e.tagName === 'BUTTON' || e.tagName === 'INPUT') {
        const r = e.getBoundingClientRect();
        button = [Math.min(button[0], r.width), Math.min(button[1], r.height)];
      }
    }
    return { view: document.documentElement.dataset.view, phone: document.body.classList.contains('phone'),
             scrollWidth: document.documentElement.scrollWidth, bodyWidth: document.body.scrollWidth,
             width: window.innerWidth, font, fontOf, button };
  });
}

// A phone's view: what it must be, its text 16 px and more, its buttons 48 x 48 and more, nothing to scroll across.
async function phoneView(page, view, shot) {
  await until(async () => { const m = await measure(page); return m.view === view && m.phone; },
              async () => `view ${view}: ` + JSON.stringify(await measure(page)));
  const m = await measure(page);
  // A page wider than the phone makes a mobile browser widen its layout: the phone's own width is the measure.
  m.width = page.viewport().width;
  assert.ok(m.phone, 'the phone layout');
  assert.ok(m.font >= 16, `text in ${view} at ${m.font} px (${m.fontOf})`);
  assert.ok(m.button[0] >= 48 && m.button[1] >= 48, `buttons in ${view}: ${m.button}`);
  assert.ok(m.scrollWidth <= m.width && m.bodyWidth <= m.width, `no horizontal scroll in ${view}: ${JSON.stringify(m)}`);
  await page.screenshot({ path: path.join(artefacts, `phone_${m.width}_${shot}.png`) });
  return m;
}

// The desk's screen as it always was: the boxes of the terminal, its key bar and its status bar.
// A window of its own, logged in afresh: a tab opened beside the sysop's would hide his, and a hidden page sleeps.
async function screenAsItWas(browser, base, viewport) {
  const context = await browser.createBrowserContext();
  const page = await consoleLogIn(context, viewport, base, 'The Sysop', 'sysop-secret');
  const want = SCREEN_AS_IT_WAS[viewport.width];
  // The fitted font steps down from whatever size the terminal had, so it may
  // land a step below the one measured on the page before the phone's layout:
  // the screen is the same within a step of the font and the pixels it moves.
  await until(async () => {
    const m = await page.evaluate(() => window.wendaTerminal.options.fontSize);
    return Math.abs(m - want.font) < 0.35;
  }, () => page.evaluate(() => 'font ' + window.wendaTerminal.options.fontSize));
  const m = await page.evaluate(() => {
    const r = (e) => { const b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height].map(Math.round); };
    const buttons = [...document.querySelectorAll('#keys button')].map(r);
    return { font: window.wendaTerminal.options.fontSize, size: [window.wendaTerminal.cols, window.wendaTerminal.rows],
             screen: r(document.querySelector('.xterm-screen')), keys: r(document.getElementById('keys')),
             button: buttons.every((b) => b[2] === buttons[0][2] && b[3] === buttons[0][3]) ? buttons[0].slice(2) : buttons,
             bar: r(document.getElementById('bar')), phone: r(document.getElementById('phone')) };
  });
  const near = (a, b, by) => Array.isArray(a) ? a.length === b.length && a.every((x, i) => near(x, b[i], by)) : Math.abs(a - b) <= by;
  const what = `the screen at ${viewport.width}x${viewport.height}: ${JSON.stringify(m)}`;
  assert.ok(near(m.font, want.font, 0.35), what);
  assert.deepStrictEqual(m.size, want.size, what);
  for (const box of ['screen', 'keys', 'button', 'bar']) assert.ok(near(m[box], want[box], 12), `${box} of ${what}`);
  assert.deepStrictEqual(m.phone, [0, 0, 0, 0], what);
  await page.screenshot({ path: path.join(artefacts, `screen_${viewport.width}x${viewport.height}.png`) });
  await context.close();
}

// The last line of a pane, and whether it shows inside the window.
async function paneEnd(page, side) {
  return page.evaluate((s) => {
    const lines = [...document.querySelectorAll(`#${s}-lines .line`)];
    const done = lines.filter((l) => !l.classList.contains('typing'));
    const last = done[done.length - 1], typing = lines[lines.length - 1];
    const pane = document.getElementById(s + '-pane').getBoundingClientRect();
    const inSight = (e) => {
      const r = e.getBoundingClientRect();
      return r.top >= pane.top - 1 && r.bottom <= pane.bottom + 1 && r.bottom <= window.innerHeight + 1 && r.height > 0;
    };
    return { line: last ? last.textContent : '', typing: typing.textContent, inSight: Boolean(last && inSight(last)) && inSight(typing),
             font: last ? parseFloat(getComputedStyle(last).fontSize) : 0 };
  }, side);
}

async function consoleScenario(browser, work) {
  const dir = path.join(work, 'board');
  makePhoneBoard(dir);
  const board = startBoard(wendahost, dir, '127.0.0.1:0');
  try {
    await until(() => /Browser page on (http:\/\/127\.0\.0\.1:\d+\/)/.test(board.output), () => board.output);
    const base = board.output.match(/Browser page on (http:\/\/127\.0\.0\.1:\d+\/)/)[1];
    const port = Number(board.output.match(/listens on 127\.0\.0\.1:(\d+)/)[1]);

    // The manifest and its icon: the console on the home screen, full screen, at the console.
    const manifest = await (await fetch(new URL('/console/manifest.webmanifest', base))).json();
    assert.strictEqual(manifest.display, 'standalone');
    assert.strictEqual(manifest.start_url, '/console');
    assert.strictEqual(manifest.short_name, 'board', 'the board folder\'s name without a BoardName=');
    for (const icon of manifest.icons) {
      const answer = await fetch(new URL(icon.src, base));
      assert.strictEqual(answer.status, 200, icon.src);
      assert.strictEqual(answer.headers.get('content-type').split(';')[0], icon.type, icon.src);
      if (icon.type === 'image/png') {
        const png = Buffer.from(await answer.arrayBuffer());
        assert.strictEqual(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, icon.src);
      }
    }

    const sysop = await consoleLogIn(browser, PHONE, base, 'The Sysop', 'sysop-secret');
    const cora = await consoleLogIn(await browser.createBrowserContext(), SMALL, base, 'Cora Cosysop', 'cora-pass');
    const phones = [sysop, cora];
    assert.strictEqual(await sysop.evaluate(() => document.querySelector('link[rel=manifest]').href),
                       new URL('/console/manifest.webmanifest', base).href);

    // The board as a list: each busy node a row to tap.
    const carla = await loggedInCaller(port, 'Carla Caller', 'carla-pass');
    for (const p of phones) {
      await until(() => p.evaluate(() => document.getElementById('nodes').textContent.includes('Node 1: Carla Caller')),
                  () => p.evaluate(() => document.getElementById('nodes').textContent));
      await phoneView(p, 'nodes', 'board');
    }

    // A page: its card with Chat, Abort and View, the notification and the melody, one bell.
    await pages(carla, 'Need a hand with my upload');
    for (const p of phones) {
      await p.waitForSelector('#card:not([hidden])', { timeout: LONG });
      assert.strictEqual(await p.evaluate(() => document.getElementById('card').textContent.replace(/\s+/g, ' ').trim()),
                         'Page from node 1: Carla Caller Need a hand with my upload Chat Abort View');
      assert.strictEqual(await p.evaluate(() => document.getElementById('card').getAttribute('role')), 'alert');
      await phoneView(p, 'nodes', 'page');
      // The page's bell, and the melody's tones where the board's sound is the consoles' bell.
      await until(() => p.evaluate(() => window.wendaNotes.length === 1 && window.wendaMelodies === 1 &&
                                         window.wendaAudio.tones >= 1), () => p.evaluate(() => JSON.stringify(
        [window.wendaNotes.length, window.wendaMelodies, window.wendaAudio])));
    }

    // Chat on the card answers: the chat as two panes.
    await sysop.tap('#card-answer');
    await until(() => carla.seen('Hello, this is your Sysop speaking.'), () => carla.output);
    await phoneView(sysop, 'chat', 'chat_open');
    await until(async () => (await paneEnd(sysop, 'sysop')).line.includes('Hello, this is your Sysop speaking.'),
                async () => JSON.stringify(await paneEnd(sysop, 'sysop')));
    await cora.evaluate(() => window.wendaNotes[0].onclick());   // the co-sysop watches the same chat
    await phoneView(cora, 'chat', 'chat_open');

    // The caller types: key by key in his pane, then the line as the transcript records it.
    carla.stdin.write('typed on tel');
    for (const p of phones)
      await until(async () => (await paneEnd(p, 'caller')).typing === 'typed on tel', async () => JSON.stringify(await paneEnd(p, 'caller')));
    carla.stdin.write('net\r\n');
    for (const p of phones) {
      await until(async () => (await paneEnd(p, 'caller')).line === 'typed on telnet', async () => JSON.stringify(await paneEnd(p, 'caller')));
      const end = await paneEnd(p, 'caller');
      assert.ok(end.inSight && end.font >= 16, JSON.stringify(end));
      // Read out to a screen reader: the new line in the live region.
      await until(() => p.evaluate(() => document.getElementById('announce').textContent === 'Carla Caller: typed on telnet'),
                  () => p.evaluate(() => document.getElementById('announce').textContent));
    }
    assert.deepStrictEqual(await sysop.evaluate(() => ['announce', 'card'].map((id) => {
      const e = document.getElementById(id);
      return e.getAttribute('aria-live') || e.getAttribute('role');
    })), ['polite', 'alert']);

    // The sysop types with the phone's keyboard: each key at once, Backspace too, then Enter.
    await sysop.focus('#say');
    await sysop.keyboard.type('typed on the phonf');
    await sysop.keyboard.press('Backspace');
    await sysop.keyboard.type('e');
    await until(async () => (await paneEnd(sysop, 'sysop')).typing === 'typed on the phone',
                async () => JSON.stringify(await paneEnd(sysop, 'sysop')));
    await until(() => carla.seen('typed on the phon'), () => carla.output);
    await sysop.keyboard.press('Enter');
    for (const p of phones)
      await until(async () => (await paneEnd(p, 'sysop')).line === 'typed on the phone', async () => JSON.stringify(await paneEnd(p, 'sysop')));
    // A long line wraps at the phone's width, not across it.
    carla.stdin.write('a rather long line from the caller that runs on past any phone\'s width ');
    await until(async () => (await paneEnd(sysop, 'caller')).typing.includes('any phone'), async () => JSON.stringify(await paneEnd(sysop, 'caller')));
    await phoneView(sysop, 'chat', 'chat');
    await phoneView(cora, 'chat', 'chat');

    // With the phone's keyboard open (the window a little over half as tall), both newest lines still show.
    await sysop.setViewport({ ...PHONE, height: 480 });
    await until(async () => (await paneEnd(sysop, 'caller')).inSight && (await paneEnd(sysop, 'sysop')).inSight,
                async () => JSON.stringify([await paneEnd(sysop, 'caller'), await paneEnd(sysop, 'sysop')]));
    await until(() => sysop.evaluate(() => {
      const r = document.getElementById('say').getBoundingClientRect();
      return r.bottom <= window.innerHeight && document.activeElement.id === 'say';
    }), 'the typing field in sight and focused');
    await phoneView(sysop, 'chat', 'chat_keyboard_open');
    await sysop.setViewport(PHONE);

    // The keys the phone lacks, each a named button: End chat is Esc.
    const names = await sysop.evaluate(() => [...document.querySelectorAll('button')].filter((b) => !(b.getAttribute('aria-label') || b.textContent).trim()).length);
    assert.strictEqual(names, 0, 'every button has a name');
    await sysop.tap('button[data-chat="esc"]');
    await until(() => carla.seen('End of'), () => carla.output);
    await carla.step('\r\n', 'WendaChat');

    // Where the screen is the thing (the host menu): fitted to the width, a tap zooms it.
    await sysop.evaluate(() => { document.getElementById('say').blur(); });
    await see(sysop, '[W] WendaChat');
    const fitted = await phoneView(sysop, 'screen', 'screen_fitted');
    const box = await sysop.evaluate(() => document.querySelector('.xterm-screen').getBoundingClientRect().width);
    assert.ok(box <= fitted.width && box >= fitted.width - 12, `the screen fills the width: ${box}`);
    await sysop.tap('#terminal');
    await until(() => sysop.evaluate(() => window.wendaTerminal.options.fontSize === 16), 'zoomed');
    const zoomed = await measure(sysop);
    assert.ok(zoomed.scrollWidth <= PHONE.width, 'the page itself does not scroll across when zoomed');
    assert.ok(await sysop.evaluate(() => document.getElementById('terminal').scrollWidth > window.innerWidth),
              'the zoomed screen pans inside its box');
    await sysop.screenshot({ path: path.join(artefacts, 'phone_390_screen_zoomed.png') });
    await sysop.tap('#terminal');

    // Quiet pages: under Scroll Lock, and from a caller on the forbidden list. The card alone, no sound.
    await sysop.tap('#tab-nodes');
    await phoneView(sysop, 'nodes', 'back_to_list');
    await sysop.tap('#scroll-lock');
    await until(() => sysop.evaluate(() => document.getElementById('scroll-lock').getAttribute('aria-pressed') === 'true'), 'Scroll Lock on');
    const heard = () => sysop.evaluate(() => [window.wendaNotes.length, window.wendaMelodies, window.wendaAudio.tones]);
    const before = await heard();
    await pages(carla, 'Quietly, please');
    await until(() => sysop.evaluate(() => document.getElementById('card').textContent.includes('Quietly, please')), 'the quiet card');
    assert.match(await sysop.evaluate(() => document.getElementById('card-title').textContent), /\(quiet\)/);
    await phoneView(sysop, 'nodes', 'quiet_page');
    await sysop.tap('#scroll-lock');
    const fred = await loggedInCaller(port, 'Fred Forbidden', 'fred-pass');
    await pages(fred, 'Let me in');
    await until(() => sysop.evaluate(() => document.getElementById('card').textContent.includes('Let me in')), 'the forbidden caller\'s card');
    await new Promise((r) => setTimeout(r, 1500));   // what a loud page would have rung by now
    assert.deepStrictEqual(await heard(), before, 'quiet pages: no notification, no melody, no bell');

    // A second loud page rings through the same audio context; the caller leaves a message after.
    const dan = await loggedInCaller(port, 'Dan Dialer', 'dan-pass');
    await dan.step('w', 'Enter reason to chat');
    await dan.step('A message for you\r\n', 'Yell');
    await dan.step('y', 'Paging the System Operator');
    await until(() => sysop.evaluate((tones) => window.wendaAudio.tones > tones, before[2]), () => heard());
    assert.strictEqual(await sysop.evaluate(() => window.wendaAudio.contexts), 1, 'one audio context, reused');
    // The Notification comes with the page's table, which may come after the first tone on a busy machine.
    await until(() => sysop.evaluate(() => window.wendaNotes.length >= 2), () => heard());
    assert.strictEqual(await sysop.evaluate(() => window.wendaNotes.length), 2);
    await until(() => sysop.evaluate(() => document.getElementById('card').textContent.includes('A message for you')), 'Dan\'s card');
    await sysop.tap('#card-abort');
    await until(() => dan.seen('leave a message'), () => dan.output);
    await dan.step('y', 'Change Subject?');
    await dan.step('n', 'PRIVATE');
    await dan.step('n', 'aborts');
    const text = ['The first line of my message.', 'The second line runs on and on, past what a phone shows across',
                  'and the third ends it.'];
    for (const line of text) dan.stdin.write(line + '\r\n');
    await dan.step('/S\r\n', 'to return');

    // The message readable whole, every line, wrapped at the phone's width.
    await sysop.tap('#tab-messages');
    await until(() => sysop.evaluate(() => document.getElementById('messages').textContent.includes('from Dan Dialer')),
                () => sysop.evaluate(() => document.getElementById('messages').textContent));
    await phoneView(sysop, 'messages', 'messages');
    await sysop.tap('#messages button');
    await until(() => sysop.evaluate(() => !document.getElementById('reading').hidden), 'the message open');
    const shown = await sysop.evaluate(() => {
      const m = document.getElementById('message');
      return { text: m.textContent, fits: m.scrollWidth <= m.clientWidth, font: parseFloat(getComputedStyle(m).fontSize) };
    });
    for (const line of text) assert.ok(shown.text.includes(line), JSON.stringify(shown));
    assert.ok(shown.fits && shown.font >= 16, JSON.stringify(shown));
    await phoneView(sysop, 'messages', 'message_read');
    await sysop.tap('#message-back');
    await sysop.tap('#tab-nodes');
    await phoneView(sysop, 'nodes', 'list_again');

    // The desk and a phone held across keep the screen as it was.
    await screenAsItWas(browser, base, DESK);
    await screenAsItWas(browser, base, ACROSS);
    // Turned upright and across and back again, the phone's page follows.
    await sysop.setViewport(ACROSS);
    await until(() => sysop.evaluate(() => !document.body.classList.contains('phone') &&
                                           document.querySelector('.xterm-screen').getBoundingClientRect().width > 400), 'across: the screen');
    await sysop.setViewport(PHONE);
    await phoneView(sysop, 'nodes', 'upright_again');
    await callerKeyBar(browser, base, sysop);

    // The phone's text size setting: a larger default font makes the console's text larger with it.
    await cora.tap('#tab-nodes');
    const client = await cora.createCDPSession();
    await client.send('Page.setFontSizes', { fontSizes: { standard: 24 } });
    await until(async () => (await measure(cora)).font >= 24, async () => JSON.stringify(await measure(cora)));
    await phoneView(cora, 'nodes', 'large_text');
    // A session ended elsewhere: the phone's console goes straight to its login.
    assert.strictEqual(await cora.evaluate(() => fetch('/console/logout', { method: 'POST' }).then((r) => r.ok)), true);
    await cora.waitForSelector('#login', { timeout: LONG });

    for (const c of [carla, fred, dan]) c.kill();
    await sysop.close();
    await cora.close();
  } finally {
    await stopBoard(board);
  }
}

// The browser caller's page on a phone: a key bar for what its keyboard lacks, each key sent as the
// terminal sends it; in a chat the sysop answered on his phone, ^L clears the caller's window.
async function callerKeyBar(browser, base, sysop) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(PHONE);
  await page.goto(base);
  await page.waitForFunction(() => window.wendaTerminal !== undefined);
  await see(page, 'Your name:');
  const bar = await page.evaluate(() => [...document.querySelectorAll('#keys button')].map((b) => {
    const r = b.getBoundingClientRect();
    return [b.getAttribute('aria-label'), r.width >= 48 && r.height >= 48];
  }));
  assert.deepStrictEqual(bar.map((b) => b[1]), bar.map(() => true), JSON.stringify(bar));
  assert.ok(bar.length >= 5, JSON.stringify(bar));
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no horizontal scroll');
  await page.keyboard.type('Bea Browser');
  await page.keyboard.press('Enter');
  await see(page, 'Password:');
  await page.keyboard.type('bea-pass');
  await page.keyboard.press('Enter');
  await see(page, '[W] WendaChat');
  await page.keyboard.type('w');
  await see(page, 'Enter reason to chat');
  await page.keyboard.type('From my phone\r');
  await see(page, 'Yell');
  await page.keyboard.type('y');
  await until(() => sysop.evaluate(() => document.getElementById('card').textContent.includes('From my phone')), 'Bea\'s card');
  await sysop.tap('#card-answer');
  await see(page, 'Hello, this is your Sysop speaking.');
  await page.keyboard.type('a line to clear');
  await until(async () => (await paneEnd(sysop, 'caller')).typing === 'a line to clear', async () => JSON.stringify(await paneEnd(sysop, 'caller')));
  await see(page, 'a line to clear');
  await page.tap('#keys button[data-key="ctrl-l"]');
  await until(async () => !(await screen(page)).includes('a line to clear'), async () => await screen(page));
  await page.screenshot({ path: path.join(artefacts, 'phone_caller_keys.png') });
  const sent = await page.evaluate(() => {
    const real = WebSocket.prototype.send, got = [];
    WebSocket.prototype.send = function (data) {
      got.push(Array.from(new Uint8Array(data.buffer || data)));
      return real.call(this, data);
    };
    for (const key of ['ctrl-r', 'ctrl-l', 'tab', 'esc']) document.querySelector(`#keys button[data-key="${key}"]`).click();
    WebSocket.prototype.send = real;
    return got;
  });
  assert.deepStrictEqual(sent, [[0x12], [0x0c], [0x09], [0x1b]]);
  await see(page, 'WendaChat');   // ^R drew the chat again
  await sysop.tap('button[data-chat="esc"]');
  await see(page, 'End of');
  await context.close();
}

runScenarios('browser console on a phone', npmDir, artefacts, [], [consoleScenario]);
