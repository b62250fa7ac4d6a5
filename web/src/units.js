// The speed unit the page shows: km/h (the engine's own texts), mph, knots, m/s,
// or pace (minutes per kilometre) for slow tracks. The page data stays in km/h;
// everything that shows a speed formats it here, and a change of unit fires a
// 'speedunitchange' event on document so that each part re-draws its texts.

var KMH_PER_MILE_PER_HOUR = 1.609344;   // the international statute mile
var KMH_PER_KNOT = 1.852;               // one nautical mile per hour
var KMH_PER_METRE_PER_SECOND = 3.6;

// Slower than 60:00 min/km (1 km/h) a pace says nothing: shown as '–'.
var SLOWEST_PACE_KMH = 1;
// Pace is for runners and walkers: offered when 99.5 % of the points are slower
// than this, so that a few spikes of a watch's GPS don't take it away.
export var PACE_LIMIT_KMH = 25;
var PACE_SHARE = 0.995;

export var UNITS = [
  {id: 'km/h', label: 'km/h', kmhPer: 1},
  {id: 'mph', label: 'mph', kmhPer: KMH_PER_MILE_PER_HOUR},
  {id: 'kn', label: 'kn', kmhPer: KMH_PER_KNOT},
  {id: 'm/s', label: 'm/s', kmhPer: KMH_PER_METRE_PER_SECOND},
  {id: 'pace', label: 'min/km', kmhPer: null}
];

function unitOf(id) {
  for (var k = 0; k < UNITS.length; k++) if (UNITS[k].id === id) return UNITS[k];
  return null;
}

var current = UNITS[0];

export function currentUnit() {
  return current.id;
}

// The unit's name as the page writes it after a number: 'km/h', 'mph', 'kn', 'm/s', 'min/km'.
export function unitLabel(id) {
  return (id ? unitOf(id) || current : current).label;
}

// Switches the unit; an unknown one is ignored. Fires 'speedunitchange' when it changes.
export function setUnit(id) {
  var next = unitOf(id);
  if (!next || next === current) return;
  current = next;
  if (typeof document !== 'undefined') {
    document.dispatchEvent(new CustomEvent('speedunitchange', {detail: {unit: current.id}}));
  }
}

// Whether the speeds (km/h; NaN for none) are those of a track pace suits.
export function paceSuits(speeds) {
  var finite = 0, fast = 0;
  for (var i = 0; i < speeds.length; i++) {
    var v = speeds[i];
    if (v !== v || v === Infinity || v === -Infinity) continue;
    finite++;
    if (v >= PACE_LIMIT_KMH) fast++;
  }
  return finite > 0 && fast <= finite * (1 - PACE_SHARE);
}

// The units a track offers: all but pace, and pace where it suits.
export function availableUnits(paceOffered) {
  return UNITS.filter(function (u) { return u.id !== 'pace' || paceOffered; }).map(function (u) { return u.id; });
}

// A pace as m:ss per kilometre, rounded to the second.
function paceText(kmh) {
  if (!(kmh >= SLOWEST_PACE_KMH) || kmh === Infinity) return '–';
  var seconds = Math.round(3600 / kmh), m = Math.floor(seconds / 60), s = seconds % 60;
  return m + ':' + (s < 10 ? '0' : '') + s;
}

// A speed given in km/h as a number text in the unit (no unit name): `decimals`
// places (one when not given), or m:ss for pace; '–' for no speed.
export function formatSpeed(kmh, decimals, id) {
  var unit = id ? unitOf(id) || current : current;
  if (kmh == null || kmh !== kmh) return '–';
  if (unit.kmhPer === null) return paceText(kmh);
  if (kmh === Infinity || kmh === -Infinity) return '–';
  return (kmh / unit.kmhPer).toFixed(decimals == null ? 1 : decimals);
}

// The same with the unit's name: '12.3 km/h', '4:35 min/km'.
export function speedWithUnit(kmh, decimals, id) {
  var text = formatSpeed(kmh, decimals, id);
  return text === '–' ? text : text + ' ' + unitLabel(id);
}

// A speed in km/h in the unit as a plain number (for a chart's scale); pace has none.
export function speedInUnit(kmh, id) {
  var unit = id ? unitOf(id) || current : current;
  return unit.kmhPer === null ? kmh : kmh / unit.kmhPer;
}

// The km/h of one of the unit (its factor), or null for pace.
export function kmhPerUnit(id) {
  return (id ? unitOf(id) || current : current).kmhPer;
}
