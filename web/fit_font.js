// The font size at which a terminal of cols x rows fills its box: a small
// window (a phone's) gets a smaller font instead of a cropped terminal.
window.wendaFitFont = function (term, fit, cols, rows) {
  'use strict';
  for (let round = 0; round < 3; ++round) {
    const proposed = fit.proposeDimensions();
    if (!proposed || !proposed.cols || !proposed.rows) return;
    const size = term.options.fontSize;
    // Cells scale with the font: what fits now says what size fits exactly.
    const scaled = Math.floor(size * Math.min(proposed.cols / cols, proposed.rows / rows) * 10) / 10;
    const next = Math.max(4, Math.min(32, scaled));
    if (Math.abs(next - size) < 0.2) return;
    term.options.fontSize = next;
  }
};
