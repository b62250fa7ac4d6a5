// The legend box is written by the engine (its title, bar, 0 and vmax, label
// step); the tick under the bar at the red speed's place carries that speed in
// km/h (data-kmh), and its number is written here, so that it follows the unit
// the page shows: it is written again whenever a 'speedunitchange' event reaches
// document.

// The red speed's number: one decimal, without a trailing ".0" (270, 212.5).
export function legendTickText(kmh) {
  return String(+kmh.toFixed(1));
}

// The legend follows the page's script in the page, so its tick is looked for once
// the document is parsed.
export function showLegendTick() {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', showLegendTick);
    return;
  }
  var tick = document.querySelector('#legend .legend-tick-text');
  if (!tick) return;
  var write = function () {
    tick.textContent = legendTickText(parseFloat(tick.getAttribute('data-kmh')));
  };
  write();
  document.addEventListener('speedunitchange', write);
}
