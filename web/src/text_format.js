// The page's texts of numbers: distances, elapsed and lap times. Shared by the
// chart's readout and axes and the analysis panel; tested in Node. Speeds are
// written in units.js, clock times in clock.js.

export function pad(v, width) {
  var s = String(v);
  while (s.length < width) s = '0' + s;
  return s;
}

export function distanceText(m) {
  return m < 1000 ? m.toFixed(1) + ' m' : (m / 1000).toFixed(3) + ' km';
}

// Elapsed time as h:mm:ss or m:ss, with milliseconds when asked and there are any.
export function elapsedText(ms, withMs) {
  var sign = ms < 0 ? '-' : '';
  ms = Math.abs(Math.round(ms));
  var s = Math.floor(ms / 1000), h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
  var text = sign + (h > 0 ? h + ':' + pad(m, 2) : String(m)) + ':' + pad(s % 60, 2);
  return withMs && ms % 1000 ? text + '.' + pad(ms % 1000, 3) : text;
}

// A lap or sector time: m:ss.000 (h:mm:ss.000 from an hour), '–' for none.
export function lapTimeText(s) {
  if (s == null || !isFinite(s)) return '–';
  var ms = Math.round(s * 1000), text = elapsedText(ms, false);
  return text + '.' + pad(Math.abs(ms) % 1000, 3);
}

// A sector or split time: seconds with milliseconds under a minute ("28.123"), else as a lap time.
export function sectorTimeText(s) {
  if (s == null || !isFinite(s)) return '–';
  return Math.round(s * 1000) < 60000 ? s.toFixed(3) : lapTimeText(s);
}

// A difference of times in seconds with its sign and milliseconds: "+0.412 s".
export function gapText(s) {
  if (s == null || !isFinite(s)) return '–';
  var ms = Math.round(s * 1000);
  return (ms < 0 ? '-' : '+') + (Math.abs(ms) / 1000).toFixed(3) + ' s';
}
