// What the caller's page and the sysop's console share: xterm.js as a PC
// shows the board (its sixteen colours, bright bold, box-drawing glyphs),
// and a font fitted to the window.

// A terminal of cols x rows in the element, with its fit add-on.
window.wendaPcTerminal = function (element, cols, rows) {
  'use strict';
  const pcColours = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  const term = new Terminal({
    cols, rows, theme: pcColours, fontFamily: 'monospace', fontSize: 16,
    drawBoldTextInBrightColors: true, customGlyphs: true, scrollback: 0,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(element);
  window.wendaTerminal = term;  // for whoever drives the page in a test
  return { term, fit };
};

// The font size at which a terminal of cols x rows fills its box: a small
// window (a phone's) gets a smaller font instead of a cropped terminal.
window.wendaFitFont = function (term, fit, cols, rows) {
  'use strict';
  const fits = function () {
    const p = fit.proposeDimensions();
    return p && p.cols >= cols && p.rows >= rows;
  };
  // Cells scale with the font: what fits now says nearly what size fits exactly.
  for (let round = 0; round < 4; ++round) {
    const proposed = fit.proposeDimensions();
    if (!proposed || !proposed.cols || !proposed.rows) return;
    const size = term.options.fontSize;
    const scaled = Math.floor(size * Math.min(proposed.cols / cols, proposed.rows / rows) * 10) / 10;
    const next = Math.max(4, Math.min(32, scaled));
    if (Math.abs(next - size) < 0.2) break;
    term.options.fontSize = next;
  }
  // Whole cells are what counts: step down until every one of them shows.
  while (!fits() && term.options.fontSize > 4) term.options.fontSize = Math.round((term.options.fontSize - 0.5) * 10) / 10;
};
