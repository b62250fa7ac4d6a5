// What the speed chart draws of a long track: the points of the visible range,
// or, when they are far more than the chart has pixel columns, the lowest and
// highest point of every column (in track order) and the first point without a
// speed, so peaks, dips and breaks stay. Plain functions over arrays, tested in Node.

// The first index whose x is at least v (xs never decreases); xs.length when none is.
export function lowerBound(xs, v) {
  var lo = 0, hi = xs.length;
  while (lo < hi) {
    var mid = (lo + hi) >> 1;
    if (xs[mid] < v) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// The index whose x is nearest v; the earlier one on a tie.
export function nearestPoint(xs, v) {
  var n = xs.length, i = lowerBound(xs, v);
  if (i >= n) return n - 1;
  if (i > 0 && v - xs[i - 1] <= xs[i] - v) return i - 1;
  return i;
}

// The samples of the range view {min, max} for a chart `columns` pixels wide:
// x, y (null where the speed is NaN) and the point behind each sample.
export function sampleRange(xs, speed, view, columns) {
  var n = xs.length;
  var from = Math.max(0, lowerBound(xs, view.min) - 1);
  var to = Math.min(n - 1, lowerBound(xs, view.max));
  var x = [], y = [], index = [];
  function push(i) {
    x.push(xs[i]);
    y.push(isNaN(speed[i]) ? null : speed[i]);
    index.push(i);
  }
  if (to - from + 1 <= 2 * columns) {
    for (var i = from; i <= to; i++) push(i);
    return {x: x, y: y, index: index};
  }
  var perX = columns / (view.max - view.min);
  var column = -Infinity, lowI = -1, highI = -1, gapI = -1;
  function flush() {
    var picks = [lowI, highI, gapI].filter(function (k, at, all) {
      return k >= 0 && all.indexOf(k) === at;
    }).sort(function (a, b) { return a - b; });
    picks.forEach(push);
  }
  for (var j = from; j <= to; j++) {
    var c = Math.floor((xs[j] - view.min) * perX);
    if (c !== column) {
      if (column !== -Infinity) flush();
      column = c;
      lowI = highI = gapI = -1;
    }
    var v = speed[j];
    if (isNaN(v)) {
      if (gapI < 0) gapI = j;
    } else {
      if (lowI < 0 || v < speed[lowI]) lowI = j;
      if (highI < 0 || v > speed[highI]) highI = j;
    }
  }
  flush();
  return {x: x, y: y, index: index};
}
