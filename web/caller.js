// The browser caller: xterm.js at 80x25 (the font fitted to the window) in the PC's sixteen colours, the
// caller stream on a WebSocket (binary messages both ways, the window size
// as a JSON text message). On a touch screen a key bar gives what its
// keyboard lacks: Esc and the chat's Ctrl keys.
(function () {
  'use strict';
  const { term, fit } = window.wendaPcTerminal(document.getElementById('terminal'), 80, 25);

  const status = document.getElementById('status');
  const socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/',
                               'wenda-caller');
  socket.binaryType = 'arraybuffer';
  const encoder = new TextEncoder();

  // The board's 80 columns always, in a font that fits them across the window;
  // a taller window gets more rows, never fewer than 25 (the font shrinks for them too).
  function resize() {
    window.wendaFitFont(term, fit, 80, 25);
    const proposed = fit.proposeDimensions();
    const rows = proposed && proposed.rows > 25 ? proposed.rows : 25;
    if (rows !== term.rows) term.resize(80, rows);
  }
  function reportSize() {
    if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ cols: term.cols, rows: term.rows }));
  }
  term.onResize(reportSize);
  window.addEventListener('resize', resize);

  socket.onopen = function () {
    status.textContent = 'connected';
    resize();
    reportSize();
    term.focus();
  };
  socket.onmessage = function (event) { term.write(new Uint8Array(event.data)); };
  socket.onclose = function () {
    status.textContent = 'disconnected';
    window.wendaClosed = true;
  };
  // Every key as the terminal sends it: Esc, Backspace, Tab, Enter, Ctrl keys, cursor keys.
  term.onData(function (data) {
    if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
  });
  const barKeys = { esc: '\x1b', 'ctrl-r': '\x12', 'ctrl-l': '\x0c', 'ctrl-s': '\x13', tab: '\t' };
  if ('ontouchstart' in window || navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches) {
    document.body.classList.add('touch');
    resize();
  }
  document.getElementById('keys').addEventListener('click', function (event) {
    const button = event.target.closest('button');
    if (!button) return;
    const bytes = barKeys[button.getAttribute('data-key')];
    if (bytes && socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(bytes));
    term.focus();
  });
  term.onBinary(function (data) {
    if (socket.readyState !== WebSocket.OPEN) return;
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 0xff;
    socket.send(bytes);
  });
})();
