// Two laps side by side: each lap as distance from the line (m) against time since
// its crossing (s) and speed, and the delta-time trace of the second against the
// first. The laps' ends are the engine's interpolated crossings (startS/endS,
// startDistance/endDistance); between them lie the lap's own fixes.
//
// Laps differ a little in length (a wider or tighter line). The second lap's
// distances are scaled to the first lap's length, so that both reach the line
// at the same distance and the delta's end value is exactly the difference of
// the two lap times. Plain functions over arrays, tested in Node.

// A lap's trace: d (m from the line), t (s since the crossing), v (km/h; null at
// the crossings, which are no fixes).
export function lapTrace(distance, timeMs, speeds, lap) {
  var d = [0], t = [0], v = [null];
  for (var i = lap.startIndex; i <= lap.endIndex; i++) {
    var di = distance[i] - lap.startDistance, ti = timeMs[i] / 1000 - lap.startS;
    if (!(ti > t[t.length - 1]) || !(ti < lap.endS - lap.startS)) continue;
    d.push(Math.max(d[d.length - 1], di));
    t.push(ti);
    v.push(isNaN(speeds[i]) ? null : speeds[i]);
  }
  d.push(Math.max(d[d.length - 1], lap.endDistance - lap.startDistance));
  t.push(lap.endS - lap.startS);
  v.push(null);
  return {d: d, t: t, v: v, length: d[d.length - 1], time: t[t.length - 1]};
}

// The time a trace took to reach distance x (linear between its samples).
export function timeAt(trace, x) {
  var d = trace.d, t = trace.t, lo = 0, hi = d.length - 1;
  if (x <= d[0]) return t[0];
  if (x >= d[hi]) return t[hi];
  while (hi - lo > 1) {
    var mid = (lo + hi) >> 1;
    if (d[mid] <= x) lo = mid; else hi = mid;
  }
  var span = d[hi] - d[lo];
  return span > 0 ? t[lo] + (t[hi] - t[lo]) * (x - d[lo]) / span : t[hi];
}

// Both laps on one distance axis (the first lap's): x, the speeds of each (null
// where a lap has no fix at that x) and the delta, second minus first (s): above
// zero where the second lap is behind.
export function compareLaps(first, second) {
  var scale = second.length > 0 ? first.length / second.length : 1;
  var scaled = {d: second.d.map(function (x) { return x * scale; }), t: second.t};
  var at = new Map();
  function add(x, which, v) {
    var row = at.get(x);
    if (!row) at.set(x, row = [null, null]);
    row[which] = v;
  }
  first.d.forEach(function (x, k) { add(x, 0, first.v[k]); });
  scaled.d.forEach(function (x, k) { add(x, 1, second.v[k]); });
  var x = Array.from(at.keys()).sort(function (a, b) { return a - b; });
  var speedA = [], speedB = [], delta = [];
  x.forEach(function (xi) {
    var row = at.get(xi);
    speedA.push(row[0]);
    speedB.push(row[1]);
    delta.push(timeAt(scaled, xi) - timeAt(first, xi));
  });
  return {x: x, speedA: speedA, speedB: speedB, delta: delta, end: second.time - first.time};
}
