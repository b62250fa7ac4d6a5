// The summary of a stretch of the track (points from..to), added up from what the
// engine wrote per point: the chart's distance (m) and time (ms) along the track,
// each point's speed, and the analysis' cumulative moving time (s), ascent and
// descent (m). No rule is worked out here again: the moving time, ascent and
// descent of a stretch are the differences of the engine's running totals.
// (No moving average: the engine's is the distance of the moving steps over the
// moving time, and the page has no running total of that distance.)
// Values the track can't give are null.
export function summariseStretch(series, speeds, analysis, from, to) {
  var at = function (xs, i) {
    return xs ? xs[i] : NaN;
  };
  var difference = function (xs) {
    return xs && isFinite(xs[to] - xs[from]) ? xs[to] - xs[from] : null;
  };
  var distance = at(series.distance, to) - at(series.distance, from);
  var duration = series.time ? (series.time[to] - series.time[from]) / 1000 : null;
  var moving = analysis ? difference(analysis.movingTime) : null;
  var top = -Infinity, topIndex = -1;
  for (var i = from; i <= to; i++) {
    if (speeds[i] > top) {
      top = speeds[i];
      topIndex = i;
    }
  }
  var perHour = function (metres, seconds) {
    return seconds > 0 && isFinite(metres) ? metres * 3.6 / seconds : null;
  };
  return {
    points: to - from + 1,
    distance: isFinite(distance) ? distance : null,
    duration: duration,
    movingTime: moving,
    avgSpeed: duration == null ? null : perHour(distance, duration),
    maxSpeed: topIndex < 0 ? null : top,
    maxSpeedIndex: topIndex < 0 ? null : topIndex,
    ascent: analysis ? difference(analysis.ascent) : null,
    descent: analysis ? difference(analysis.descent) : null
  };
}
