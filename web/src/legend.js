// The legend box is written by the engine (its title, bar, 0 and vmax, label
// step); the tick under the bar at the red speed's place carries that speed in
// km/h (data-kmh), and its number is written here, so that it follows the unit
// the page shows: it is written again whenever a 'speedunitchange' event reaches
// document, together with the title's unit and the vmax at the bar's end. In
// km/h the engine's own texts stand as written.
import {currentUnit, formatSpeed, unitLabel} from './units.js';

// The red speed's number in the page's unit: one decimal, without a trailing
// ".0" (270, 212.5), or a pace as m:ss.
export function legendTickText(kmh) {
  var text = formatSpeed(kmh, 1);
  return currentUnit() === 'pace' || text === '–' ? text : String(+text);
}

// The title and the vmax at the bar's end, kept as the engine wrote them for km/h.
function unitTexts(legend) {
  var title = legend.children[1];
  var ends = legend.querySelectorAll('span');
  var vmax = ends.length ? ends[ends.length - 1] : null;
  if (!title || !vmax) return null;
  var kmh = parseFloat(vmax.textContent);
  var titleKmh = title.textContent, vmaxKmh = vmax.textContent;
  return function () {
    var kmhShown = currentUnit() === 'km/h';
    title.textContent = kmhShown ? titleKmh : titleKmh.replace('km/h', unitLabel());
    vmax.textContent = kmhShown || !isFinite(kmh) ? vmaxKmh : legendTickText(kmh);
  };
}

// The legend follows the page's script in the page, so its tick is looked for once
// the document is parsed.
export function showLegendTick() {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', showLegendTick);
    return;
  }
  var legend = document.getElementById('legend');
  if (!legend) return;
  var tick = legend.querySelector('.legend-tick-text');
  var writeUnit = unitTexts(legend);
  var write = function () {
    if (tick) tick.textContent = legendTickText(parseFloat(tick.getAttribute('data-kmh')));
    if (writeUnit) writeUnit();
  };
  write();
  document.addEventListener('speedunitchange', write);
}
