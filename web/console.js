// The sysop's console in a browser: the board's own console, drawn on the
// host as terminal bytes (80 x 26: the screen and its status line) into
// xterm.js, the keys going back as a terminal sends them, on the WebSocket
// of the subprotocol wenda-console. Text messages from the board's side tell
// of a new page (a notification, the title flashing, the page melody unless
// Scroll Lock is on), of the bell and of the console's end; the page sends
// {"view": node} when a notification is tapped.
(function () {
  'use strict';
  const COLS = 80, ROWS = 26;
  const { term, fit } = window.wendaPcTerminal(document.getElementById('terminal'), COLS, ROWS);
  window.wendaPages = [];       // the pages this console heard of

  const status = document.getElementById('status');
  const socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/console/socket',
                               'wenda-console');
  socket.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();

  function send(bytes) {
    if (socket.readyState === WebSocket.OPEN) socket.send(typeof bytes === 'string' ? encoder.encode(bytes) : bytes);
  }

  // Alt on the key bar: the next key goes with an Esc before it, as the console reads Alt.
  let altArmed = false;
  const altButton = document.getElementById('alt');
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
  document.getElementById('keys').addEventListener('click', function (event) {
    const key = event.target.getAttribute('data-key');
    if (!key) return;
    if (key === 'alt') {
      altArmed = !altArmed;
      altButton.classList.toggle('armed', altArmed);
    } else {
      typed(barKeys[key]);
    }
    term.focus();
  });

  // The whole terminal in the window: the font follows the window's size.
  function resize() { window.wendaFitFont(term, fit, COLS, ROWS); }
  window.addEventListener('resize', resize);
  window.addEventListener('orientationchange', resize);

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

  let melody = null;
  function page(p, scrollLock) {
    window.wendaPages.push(p);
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
        socket.send(JSON.stringify({ view: p.node }));
        n.close();
      };
    }
  }

  function bell() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    const context = new Context(), tone = context.createOscillator();
    tone.frequency.value = 880;
    tone.connect(context.destination);
    tone.start();
    tone.stop(context.currentTime + 0.15);
  }

  socket.onopen = function () {
    status.textContent = 'connected';
    resize();
    socket.send(JSON.stringify({ cols: COLS, rows: ROWS }));
    term.focus();
  };
  socket.onmessage = function (event) {
    if (typeof event.data !== 'string') {
      term.write(new Uint8Array(event.data));
      return;
    }
    const m = JSON.parse(event.data);
    if (m.page) page(m.page, m.scroll_lock);
    if (m.melody) melody = new Audio('/console/melody.wav');
    if (m.bell) bell();
    if (m.end) status.textContent = m.end === 'detached' ? 'detached: reload to attach again'
                                  : m.end === 'stopped' ? 'the board stops'
                                  : m.end === 'session over' ? 'the session is over: reload to log in' : 'the board is gone';
  };
  socket.onclose = function () {
    if (status.textContent === 'connected') status.textContent = 'disconnected: reload to attach again';
    window.wendaClosed = true;
  };
})();
