// The summary of a stretch of the track (points from..to), added up from what the
// engine wrote: the chart's distance (m) and time (ms) per point, each point's
// speed, the analysis' runs of moving steps and the points where its running ascent
// and descent change. No rule is worked out here again: the moving time is the time
// of the steps the engine counted as moving, the climb the sum of its changes.
// (No moving average: the engine's is the distance of the moving steps over the
// moving time, and the page has no running total of that distance.)
// Values the track can't give are null.

// The number of entries of an ascending list that are at most i.
function countUpTo(list, i) {
  var lo = 0, hi = list.length;
  while (lo < hi) {
    var mid = (lo + hi) >> 1;
    if (list[mid] <= i) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The running total (of decodeAnalysis' changes) at point i.
function totalAt(changes, i) {
  var k = countUpTo(changes.index, i);
  return k === 0 ? 0 : changes.total[k - 1];
}

// Seconds of the moving steps from point from to point to. A run's steps after its
// first take the chart's times; its first step takes the engine's own time.
export function movingSeconds(runs, time, from, to) {
  var ms = 0;
  for (var r = countUpTo(runs.last, from); r < runs.first.length && runs.first[r] < to; r++) {
    var first = runs.first[r], lo = Math.max(first, from), hi = Math.min(runs.last[r], to);
    ms += lo === first ? runs.firstStepMs[r] + time[hi] - time[first + 1] : time[hi] - time[lo];
  }
  return ms / 1000;
}

export function summariseStretch(series, speeds, analysis, from, to) {
  var at = function (xs, i) {
    return xs ? xs[i] : NaN;
  };
  var climb = function (changes) {
    return analysis && changes ? totalAt(changes, to) - totalAt(changes, from) : null;
  };
  var distance = at(series.distance, to) - at(series.distance, from);
  var duration = series.time ? (series.time[to] - series.time[from]) / 1000 : null;
  var moving = analysis && analysis.movingRuns && series.time ? movingSeconds(analysis.movingRuns, series.time, from, to) : null;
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
    ascent: climb(analysis && analysis.ascent),
    descent: climb(analysis && analysis.descent)
  };
}
