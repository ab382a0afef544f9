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
