// The sysop's console in a browser: the board's own console, drawn on the
// host as terminal bytes (80 x 26: the screen and its status line) into
// xterm.js, the keys going back as a terminal sends them, on the WebSocket
// of the subprotocol wenda-console. Text messages from the board's side tell
// of a new page (a notification, the title flashing, the page melody unless
// Scroll Lock is on; a quiet page only its card), of the bell and of the
// console's end; the page sends {"view": node} to show a node.
//
// A phone held upright gets the console as text instead of the shrunk
// screen: the node table as a list, a page as a card, a chat as two panes of
// lines, the sysop's messages whole, all from what the board sends as data
// ("board", "mode", "chat", "messages"); the screen itself comes back only
// where it is the thing (a node at its menu, WENDACFG), fitted to the width
// with a tap to zoom. A desk browser and a phone held across keep the screen.
(function () {
  'use strict';
  const COLS = 80, ROWS = 26;
  const { term, fit } = window.wendaPcTerminal(document.getElementById('terminal'), COLS, ROWS);
  window.wendaPages = [];       // the pages this console heard of
  const $ = (id) => document.getElementById(id);

  const status = $('status');
  const socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/console/socket',
                               'wenda-console');
  socket.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();

  function send(bytes) {
    if (socket.readyState === WebSocket.OPEN) socket.send(typeof bytes === 'string' ? encoder.encode(bytes) : bytes);
  }
  function control(message) {
    if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  // Alt on the key bar: the next key goes with an Esc before it, as the console reads Alt.
  let altArmed = false;
  const altButton = $('alt');
  function typed(data) {
    if (altArmed) {
      altArmed = false;
      altButton.classList.remove('armed');
      data = '\x1b' + data;
    }
    send(data);
  }
  term.onData(typed);
  term.onBinary(function (data) {
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 0xff;
    send(bytes);
  });
  const barKeys = { esc: '\x1b', back: '\x1d', f12: '\x1b[24~', c: 'c', a: 'a', enter: '\r' };
  $('keys').addEventListener('click', function (event) {
    const key = event.target.getAttribute('data-key');
    if (!key) return;
    if (key === 'alt') {
      altArmed = !altArmed;
      altButton.classList.toggle('armed', altArmed);
    } else {
      typed(barKeys[key]);
    }
    if (!phone) term.focus();
  });

  // Upright and narrow: a phone's portrait. Across, or wider, the screen as on a desk.
  const portrait = window.matchMedia('(max-width: 700px) and (orientation: portrait)');
  let phone = false;

  // The whole terminal in the window: the font follows the window's size;
  // zoomed on a phone, the screen's own 16 px to pan across.
  let zoomed = false;
  function holding() {
    phone = portrait.matches;
    document.body.classList.toggle('phone', phone);
    document.documentElement.classList.toggle('phone', phone);
    if (window.visualViewport) document.documentElement.style.setProperty('--app-height', window.visualViewport.height + 'px');
  }
  function resize() {
    holding();
    layout();
    if (phone && zoomed) {
      $('terminal').style.height = '';
      term.options.fontSize = 16;
    } else if (phone && document.body.classList.contains('screen')) {
      // Fitted to the width, as tall as 26 rows at that font are: first a box
      // taller than 26 rows can need, so that the width alone sets the font.
      const box = $('terminal');
      box.style.height = '100vh';
      window.wendaFitFont(term, fit, COLS, ROWS);
      box.style.height = Math.ceil(document.querySelector('.xterm-screen').getBoundingClientRect().height) + 'px';
      window.wendaFitFont(term, fit, COLS, ROWS);
    } else if (!phone) {
      $('terminal').style.height = '';
      window.wendaFitFont(term, fit, COLS, ROWS);
    }
  }
  window.addEventListener('resize', resize);
  window.addEventListener('orientationchange', resize);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', resize);
  $('terminal').addEventListener('click', function () {
    if (!phone) return;
    zoomed = !zoomed;
    $('terminal').classList.toggle('zoomed', zoomed);
    resize();
  });

  // The notification permission is asked on the first tap, as browsers want it asked.
  function askPermission() {
    if ('Notification' in window && Notification.permission === 'default') Notification.requestPermission();
  }
  document.addEventListener('pointerdown', askPermission, { once: true });
  document.addEventListener('keydown', askPermission, { once: true });

  // The title flashes until the sysop looks.
  const title = document.title;
  let flashing = null;
  function flash(text) {
    if (flashing) clearInterval(flashing);
    let on = false;
    flashing = setInterval(function () { on = !on; document.title = on ? text : title; }, 700);
  }
  function stopFlash() {
    if (flashing) clearInterval(flashing);
    flashing = null;
    document.title = title;
  }
  window.addEventListener('focus', stopFlash);
  document.addEventListener('keydown', stopFlash);

  // A page: its card always; a loud one also the notification, the flashing title and the melody.
  let melody = null;
  function page(p, scrollLock) {
    window.wendaPages.push(p);
    showCard(p);
    if (p.quiet) return;
    const heading = 'Page on node ' + p.node;
    flash(heading + '!');
    if (!scrollLock && melody) {
      melody.currentTime = 0;
      const played = melody.play();
      if (played && played.catch) played.catch(function () {});
    }
    if ('Notification' in window && Notification.permission === 'granted') {
      const n = new Notification(heading, { body: p.caller + ': ' + p.reason, tag: 'page-' + p.node });
      n.onclick = function () {
        window.focus();
        control({ view: p.node });
        n.close();
      };
    }
  }

  // One audio context for every bell: a browser holds only a few, and each one kept open costs.
  let audio = null;
  function bell() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!audio) audio = new Context();
    if (audio.state === 'suspended' && audio.resume) audio.resume().catch(function () {});
    const tone = audio.createOscillator();
    tone.frequency.value = 880;
    tone.connect(audio.destination);
    tone.onended = function () { tone.disconnect(); };
    tone.start();
    tone.stop(audio.currentTime + 0.15);
  }

  // ---- The phone's console: what the board sent as data, drawn as text.
  const view = { mode: 'table', node: 0, reading: 0, tab: 'nodes', screen: false };
  let board = { nodes: [], pages: [], last_calls: [], messages: 0, unread: 0, scroll_lock: false, of: 0, busy: 0 };
  let messages = [];
  const chat = { node: 0, open: false, lines: [], typing: { caller: '', sysop: '' } };
  let announced = null;        // node -> what the list said of it last, for the screen reader
  let card = null;             // the page the card shows

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  function clock(seconds) {
    const s = Math.max(0, seconds | 0), h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
    return (h ? h + ':' + String(m).padStart(2, '0') : String(m)) + ':' + String(s % 60).padStart(2, '0');
  }
  function announce(text) {
    const a = $('announce');
    a.textContent = '';
    setTimeout(function () { a.textContent = text; }, 50);
  }
  function viewedRow() { return board.nodes.find((n) => n.node === view.node); }
  function inChat() {
    const row = viewedRow();
    return (chat.open && chat.node === view.node) || Boolean(row && row.chat);
  }
  function callerOf(n) { return n.caller || (n.local ? '(local login)' : '(logging in)'); }

  // Which of the phone's views shows now.
  function phoneView() {
    if (view.mode === 'messages' || view.mode === 'reading') return 'messages';
    if (view.mode === 'view') return inChat() && !view.screen ? 'chat' : 'screen';
    return view.tab;
  }
  let lastShown = '';
  function layout() {
    const shown = phoneView();
    // The screen fits itself to its box again once the box is there.
    if (phone && shown !== lastShown) {
      lastShown = shown;
      window.requestAnimationFrame(resize);
      if (shown === 'chat') say.focus();   // the phone's keyboard comes up for the chat
    }
    document.body.classList.toggle('screen', phone && shown === 'screen');
    $('to-chat').hidden = !(shown === 'screen' && inChat());
    for (const name of ['nodes', 'callers', 'messages', 'chat']) $(name + '-view').hidden = shown !== name;
    for (const name of ['nodes', 'callers', 'messages'])
      $('tab-' + name).setAttribute('aria-pressed', String(shown === name));
    $('reading').hidden = view.mode !== 'reading';
    $('messages').hidden = view.mode === 'reading';
    document.documentElement.dataset.view = shown;
  }

  function drawNodes() {
    const list = $('nodes');
    list.replaceChildren();
    for (const n of board.nodes) {
      const b = el('button', undefined, 'row' + (n.paging ? ' paging' : n.chat ? ' chat' : ''));
      b.type = 'button';
      b.dataset.node = n.node;
      b.append(el('span', 'Node ' + n.node + ': ' + callerOf(n)),
               el('span', n.where + ', online ' + clock(n.online) + (n.idle > 60 ? ', idle ' + clock(n.idle) : ''), 'what'));
      b.setAttribute('aria-label', 'Node ' + n.node + ', ' + callerOf(n) + ', ' + n.where + ', online ' + clock(n.online) +
                     '. View it.');
      b.addEventListener('click', function () { control({ view: n.node }); });
      const li = el('li');
      li.append(b);
      list.append(li);
    }
    const free = board.of - board.busy;
    $('free').textContent = board.busy === 0 ? 'All ' + board.of + ' nodes wait for a caller.'
                          : free > 0 ? free + ' more ' + (free === 1 ? 'node waits' : 'nodes wait') + ' for a caller.' : 'Every node is busy.';
    $('scroll-lock').textContent = 'Scroll Lock ' + (board.scroll_lock ? 'on: pages are quiet' : 'off');
    $('scroll-lock').setAttribute('aria-pressed', String(board.scroll_lock));
    $('tab-messages').textContent = 'Messages' + (board.unread ? ' (' + board.unread + ' new)' : '');
    const callers = $('callers');
    callers.replaceChildren();
    for (const c of board.last_calls) {
      const li = el('li', undefined, 'plain');
      li.append(el('span', (c.caller || '-') + ', node ' + c.node), el('br'),
                el('span', c.start + ' ' + (c.end ? c.how : 'on line'), 'what'));
      callers.append(li);
    }
    if (!board.last_calls.length) callers.append(el('li', 'No calls yet.', 'plain'));
  }

  // What changed on the list, said once: a caller came or went, a node went elsewhere.
  function announceBoard() {
    const now = new Map(board.nodes.map((n) => [n.node, callerOf(n) + ', ' + n.where]));
    const said = [];
    for (const [node, text] of now) if (announced && announced.get(node) !== text) said.push('Node ' + node + ': ' + text);
    for (const node of announced ? announced.keys() : []) if (!now.has(node)) said.push('Node ' + node + ' is free');
    if (announced && said.length) announce(said.join('. '));
    announced = now;
  }

  function showCard(p) {
    card = p;
    $('card-title').textContent = 'Page from node ' + p.node + ': ' + p.caller + (p.quiet ? ' (quiet)' : '');
    $('card-reason').textContent = p.reason;
    $('card').hidden = false;
  }
  function checkCard() {
    if (!card) return;
    if (!board.pages.some((p) => p.node === card.node)) {
      card = null;
      $('card').hidden = true;
      const next = board.pages[board.pages.length - 1];
      if (next) showCard(next);
    }
  }
  function answerCard(key) {
    if (!card) return;
    const node = card.node;
    $('card').hidden = true;
    card = null;
    control({ view: node });
    if (key) send(key);
  }
  $('card-answer').addEventListener('click', function () { answerCard('c'); });
  $('card-abort').addEventListener('click', function () { answerCard('a'); });
  $('card-view').addEventListener('click', function () { answerCard(''); });

  // The tabs: the table's own keys open and close the messages, so that every console reads them alike.
  function toTable() {
    if (view.mode === 'reading') send('q');
    if (view.mode === 'reading' || view.mode === 'messages') send('q');
    else if (view.mode === 'view') send('\x1d');
  }
  $('tab-nodes').addEventListener('click', function () { view.tab = 'nodes'; toTable(); layout(); });
  $('tab-callers').addEventListener('click', function () { view.tab = 'callers'; toTable(); layout(); });
  $('tab-messages').addEventListener('click', function () {
    view.tab = 'nodes';
    if (view.mode === 'view') send('\x1d');
    if (view.mode !== 'messages') send('M');
  });
  $('scroll-lock').addEventListener('click', function () { send('\x1b[24~'); });
  $('to-chat').addEventListener('click', function () {
    view.screen = false;
    layout();
    say.focus();
  });
  $('message-back').addEventListener('click', function () { send('q'); });

  function drawMessages() {
    const list = $('messages');
    list.replaceChildren();
    messages.forEach(function (m, i) {
      const b = el('button', undefined, 'row');
      b.type = 'button';
      b.append(el('span', (m.read ? '' : 'New: ') + m.subject, m.read ? '' : 'unread'), el('span', 'from ' + m.from + ', ' + m.date, 'what'));
      b.addEventListener('click', function () { send(String(i + 1) + '\r'); });
      const li = el('li');
      li.append(b);
      list.append(li);
    });
    if (!messages.length) list.append(el('li', 'No messages.', 'plain'));
    const m = messages[view.reading];
    if (view.mode === 'reading' && m) {
      m.read = true;
      $('message-subject').textContent = m.subject;
      $('message-head').textContent = 'From ' + m.from + ' to ' + m.to + ', ' + m.date + (m.private ? ' (private)' : '');
      $('message').textContent = m.text.replace(/\r\n?/g, '\n');
    }
  }

  // ---- The chat's panes: finished lines as the transcript has them, each side's line as it is typed.
  function drawChat() {
    const row = viewedRow();
    $('caller-name').textContent = row ? callerOf(row) : 'Caller';
    for (const side of ['caller', 'sysop']) {
      const box = $(side + '-lines');
      box.replaceChildren();
      for (const line of chat.lines) if (line.side === side) box.append(el('div', line.text, 'line'));
      box.append(el('div', chat.typing[side], 'line typing'));
      const pane = $(side + '-pane');
      pane.scrollTop = pane.scrollHeight;
    }
  }
  function chatText(c) {
    if (c.node !== view.node) return;
    if (c.what === 'open' || c.what === 'close') {
      chat.node = c.node;
      chat.open = c.what === 'open';
      chat.lines = [];
      chat.typing = { caller: '', sysop: '' };
      if (chat.open) clearSay();
    } else if (c.what === 'line') {
      chat.lines.push({ side: c.side, text: c.text });
      if (chat.lines.length > 400) chat.lines.splice(0, chat.lines.length - 400);
      chat.typing[c.side] = '';
      if (c.side === 'caller') announce(($('caller-name').textContent || 'Caller') + ': ' + c.text);
      if (c.side === 'sysop') clearSay();
    } else if (c.what === 'typing') {
      chat.typing[c.side] = c.text;
    }
    drawChat();
    layout();
  }

  // The phone's own keyboard: each change to the field goes to the chat as the
  // keys that make it (Backspace for what went, the text that came), Enter as Enter.
  const say = $('say');
  let said = '';
  function clearSay() { say.value = ''; said = ''; }
  say.addEventListener('input', function () {
    const now = say.value;
    let same = 0;
    while (same < said.length && same < now.length && said[same] === now[same]) ++same;
    send('\x7f'.repeat(said.length - same) + now.slice(same));
    said = now;
  });
  say.addEventListener('keydown', function (event) {
    if (event.key === 'Enter') {
      event.preventDefault();
      send('\r');
      clearSay();
    } else if (event.key === 'Backspace' && say.value === '') {
      send('\x7f');
    } else if (event.key === 'Tab') {
      event.preventDefault();
      send('\t');
    } else if (event.ctrlKey && event.key.length === 1 && /[a-z]/i.test(event.key)) {
      event.preventDefault();
      send(String.fromCharCode(event.key.toUpperCase().charCodeAt(0) - 64));
    } else if (event.key === 'Escape') {
      event.preventDefault();
      send('\x1b');
    }
  });
  $('chat-keys').addEventListener('click', function (event) {
    const key = event.target.closest('button') && event.target.closest('button').dataset.chat;
    if (!key) return;
    if (key === 'screen') {
      view.screen = true;
      layout();
      resize();
      return;
    }
    const asks = { h: 'Hang up the caller?', l: 'Lock the caller out and hang up?', s: 'Line noise, then hang up?' };
    if (asks[key] && !window.confirm(asks[key])) return;
    send(key === 'esc' ? '\x1b' : '\x1b' + key);
    say.focus();
  });

  // A new mode from the board's side: the table, a node, the messages, one message.
  function newMode(m) {
    const before = view.mode + view.node;
    view.mode = m.mode;
    view.node = m.node;
    view.reading = m.reading;
    if (view.mode + view.node !== before) view.screen = false;
    if (view.mode + view.node !== before && view.mode === 'view') {
      chat.node = view.node;
      chat.open = false;
      chat.lines = [];
      chat.typing = { caller: '', sysop: '' };
      drawChat();
    }
    if (view.mode === 'messages' || view.mode === 'reading') drawMessages();
    layout();
    if (phone) resize();
    if (phone && phoneView() === 'chat') say.focus();
  }

  socket.onopen = function () {
    status.textContent = 'connected';
    resize();
    control({ cols: COLS, rows: ROWS });
    if (!phone) term.focus();
  };
  socket.onmessage = function (event) {
    if (typeof event.data !== 'string') {
      term.write(new Uint8Array(event.data));
      return;
    }
    const m = JSON.parse(event.data);
    if (m.board) {
      board = m.board;
      drawNodes();
      announceBoard();
      checkCard();
      if (view.mode === 'view') drawChat();
      layout();
    }
    if (m.page) page(m.page, m.scroll_lock);
    if (m.messages) messages = m.messages;
    if (m.mode) newMode(m.mode);
    if (m.chat) chatText(m.chat);
    if (m.melody) melody = new Audio('/console/melody.wav');
    if (m.bell) bell();
    // Upright, the phone's console is an app of its own: a session over goes straight to its login.
    if (m.end === 'session over' && phone) location.replace('/console');
    if (m.end) status.textContent = m.end === 'detached' ? 'detached: reload to attach again'
                                  : m.end === 'stopped' ? 'the board stops'
                                  : m.end === 'session over' ? 'the session is over: reload to log in' : 'the board is gone';
  };
  socket.onclose = function () {
    if (status.textContent === 'connected') status.textContent = 'disconnected: reload to attach again';
    window.wendaClosed = true;
  };
  holding();
  layout();
})();
