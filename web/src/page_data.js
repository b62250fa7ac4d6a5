// Decoding the page data the engine writes into the page (docs/PAGE_DATA.md lists
// every key, its type and encoding): the track (#track-data), the speed chart's
// series (#chart-data) and the analysis. Plain functions over parsed JSON, no
// DOM and no Leaflet, so that Node tests run them on pages the engine wrote.

// Positions come as differences of 1e-7 degree units, one pair per placed point;
// the points listed in gaps have no usable position and stay NaN.
export function decodePositions(count, gaps, positions) {
  var lat = new Float64Array(count), lng = new Float64Array(count);
  var nextGap = 0, k = 0, ulat = 0, ulng = 0;
  for (var i = 0; i < count; i++) {
    if (nextGap < gaps.length && gaps[nextGap] === i) {
      lat[i] = lng[i] = NaN;
      nextGap++;
      continue;
    }
    ulat += positions[k++];
    ulng += positions[k++];
    lat[i] = ulat / 1e7;
    lng[i] = ulng / 1e7;
  }
  return {lat: lat, lng: lng};
}

var BASE64_DIGITS = (function () {
  var table = new Uint8Array(128), digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (var k = 0; k < 64; k++) table[digits.charCodeAt(k)] = k;
  return table;
})();

// The bytes of a base64 text, straight into a typed array (atob's string would be
// read back a character at a time).
function base64Bytes(text) {
  var n = text.length, k = 0, j = 0, v;
  while (n > 0 && text.charCodeAt(n - 1) === 61) n--;
  var out = new Uint8Array((n * 3) >> 2), d = BASE64_DIGITS;
  for (; k + 4 <= n; k += 4) {
    v = d[text.charCodeAt(k)] << 18 | d[text.charCodeAt(k + 1)] << 12 | d[text.charCodeAt(k + 2)] << 6 |
      d[text.charCodeAt(k + 3)];
    out[j++] = v >> 16;
    out[j++] = v >> 8 & 255;
    out[j++] = v & 255;
  }
  if (n - k === 2) {
    out[j] = d[text.charCodeAt(k)] << 2 | d[text.charCodeAt(k + 1)] >> 4;
  } else if (n - k === 3) {
    v = d[text.charCodeAt(k)] << 12 | d[text.charCodeAt(k + 1)] << 6 | d[text.charCodeAt(k + 2)];
    out[j++] = v >> 10;
    out[j] = v >> 2 & 255;
  }
  return out;
}

// Varints in base64: each integer zigzag-encoded (0, -1, 1, -2 ... as 0, 1, 2, 3 ...)
// and written seven bits a byte from the lowest, the high bit set on every byte but
// an integer's last. Integers up to 2^53 stay exact.
export function decodeVarints(base64) {
  var bytes = base64Bytes(base64), size = bytes.length, count = 0, k;
  for (k = 0; k < size; k++) if (bytes[k] < 128) count++;
  // The first four bytes of an integer add up in a 32-bit integer, any later ones
  // (beyond 28 bits, rare) in floating point.
  var out = new Float64Array(count), j = 0, v = 0, high = 0, shift = 0;
  for (k = 0; k < size; k++) {
    var b = bytes[k];
    if (shift < 28) v |= (b & 127) << shift;
    else high += (b & 127) * Math.pow(2, shift);
    if (b >= 128) {
      shift += 7;
      continue;
    }
    if (high === 0) {
      out[j++] = v & 1 ? ~(v >>> 1) : v >>> 1;
    } else {
      var value = v + high, half = Math.floor(value / 2);
      out[j++] = value - 2 * half === 1 ? -half - 1 : half;
      high = 0;
    }
    v = 0;
    shift = 0;
  }
  return out;
}

// Each point's speed texts, with one and two decimals, and its speed in km/h as the
// two-decimal text reads: from the hundredths (differences to the point before), the
// points whose tenths round a final 5 away from zero (differences of indices), and
// the points whose texts are given as they are (differences of indices, their texts
// comma-joined). A plain hundredths h is the sign of h, then |h| / 100 with two
// decimals, and |h| rounded to tenths with one, a final 5 towards zero unless listed.
export function decodeSpeeds(count, speeds, roundedOut, oddPoints, oddText1, oddText2) {
  var hundredths = decodeVarints(speeds), out = decodeVarints(roundedOut);
  var speed = new Float64Array(count), sum = 0, i;
  for (i = 0; i < count; i++) {
    sum += hundredths[i];
    hundredths[i] = sum;
    speed[i] = sum / 100;
  }
  var up = new Uint8Array(count);
  for (i = 0, sum = 0; i < out.length; i++) up[sum += out[i]] = 1;
  var odd = new Map(), texts1 = joinedTexts(oddText1, oddPoints.length), texts2 = joinedTexts(oddText2, oddPoints.length);
  for (i = 0, sum = 0; i < oddPoints.length; i++) {
    sum += oddPoints[i];
    odd.set(sum, i);
    speed[sum] = parseFloat(texts2(i));
  }
  function plain(units, scale, negative) {
    var rest = units % scale;
    return (negative ? '-' : '') + (units - rest) / scale + '.' + (scale === 100 && rest < 10 ? '0' : '') + rest;
  }
  return {
    speed: speed,
    text1: function (i) {
      if (odd.has(i)) return texts1(odd.get(i));
      var h = hundredths[i], a = Math.abs(h), last = a % 10, down = (a - last) / 10;
      return plain(last < 5 || (last === 5 && !up[i]) ? down : down + 1, 10, h < 0);
    },
    text2: function (i) {
      if (odd.has(i)) return texts2(odd.get(i));
      var h = hundredths[i];
      return plain(Math.abs(h), 100, h < 0);
    }
  };
}

// Per-point texts joined by commas stay in their one string: text(i) cuts point
// i's text out through an offset table.
export function joinedTexts(text, count) {
  var starts = new Uint32Array(count + 1), j = 1;
  for (var c = 0; c < text.length && j < count; c++) {
    if (text.charCodeAt(c) === 44) starts[j++] = c + 1;
  }
  for (; j <= count; j++) starts[j] = text.length + 1;
  return function (i) {
    return text.slice(starts[i], starts[i + 1] - 1);
  };
}

// Values that grow in steady steps (distances, times) arrive as the change of each step, the first step counted from zero.
export function steadySeries(changes, count, scale) {
  var out = new Float64Array(count), step = 0, sum = 0;
  for (var i = 0; i < count; i++) {
    step += changes[i];
    sum += step;
    out[i] = sum / scale;
  }
  return out;
}

// Values that jump about (elevations) arrive as differences of scaled integers;
// the points listed in gaps have none (NaN).
export function gappedSeries(diffs, gaps, count, scale) {
  var out = new Float64Array(count), k = 0, g = 0, sum = 0;
  for (var i = 0; i < count; i++) {
    if (gaps && g < gaps.length && gaps[g] === i) {
      out[i] = NaN;
      g++;
      continue;
    }
    sum += diffs[k++];
    out[i] = sum / scale;
  }
  return out;
}

// The track: everything the map draws. The long arrays are read once into typed
// arrays; the JSON's own copies are not kept.
export function decodeTrackData(data) {
  var count = data.count;
  var where = decodePositions(count, data.gaps, decodeVarints(data.positions));
  var speeds = decodeSpeeds(count, data.speeds, data.speedsRoundedOut, data.oddSpeedPoints, data.oddSpeed1,
    data.oddSpeed2);
  return {
    count: count,
    lat: where.lat,
    lng: where.lng,
    // Speed texts as the labels and tooltips (one decimal) and popups (two) show them.
    speedText1: speeds.text1,
    speedText2: speeds.text2,
    // Each point's speed in km/h as its popup shows it; NaN for "nan", "inf" and "-inf".
    speed: speeds.speed,
    palette: data.palette,
    lineColour: Uint16Array.from(decodeVarints(data.lineColours)),
    pointColour: Uint16Array.from(decodeVarints(data.pointColours)),
    center: data.center,
    zoom: data.zoom,
    fit: data.fit,
    // The speed unit the page opens with, and whether the times name their zone
    // (undefined without times).
    unit: data.unit,
    timesZoned: data.timesZoned,
    tiles: {url: data.tiles.url, attribution: data.tiles.attribution, maxZoom: data.tiles.maxZoom},
    icons: {iconUrl: data.icons.iconUrl, iconRetinaUrl: data.icons.iconRetinaUrl, shadowUrl: data.icons.shadowUrl},
    weight: data.weight,
    pointStep: data.pointStep,
    labelStep: data.labelStep,
    analysis: data.analysis === undefined ? null : decodeAnalysis(data.analysis)
  };
}

// The chart's series: distance along the track (m), times (ms after timeStart)
// when every point has one, elevations (m) when the track has them.
export function decodeChartData(data) {
  var count = data.count;
  return {
    count: count,
    vmax: data.vmax,
    cut: data.cut,
    axisMax: data.axisMax,
    distance: steadySeries(decodeVarints(data.distance), count, 10),
    timeStart: data.time ? data.timeStart : null,
    time: data.time ? steadySeries(decodeVarints(data.time), count, 1) : null,
    elevation: data.ele ? gappedSeries(decodeVarints(data.ele), data.eleGaps, count, 10) : null
  };
}

// The runs of moving steps: per run its first and last point and its first step's
// time in ms, from triples (first point as the difference to the run before's last
// point, steps, first step's ms); null where the track has no times.
function movingRuns(triples) {
  if (triples == null) return null;
  var n = triples.length / 3;
  var runs = {first: new Float64Array(n), last: new Float64Array(n), firstStepMs: new Float64Array(n)};
  for (var r = 0, last = 0; r < n; r++) {
    runs.first[r] = last + triples[3 * r];
    runs.last[r] = last = runs.first[r] + triples[3 * r + 1];
    runs.firstStepMs[r] = triples[3 * r + 2];
  }
  return runs;
}

// A running total (ascent or descent) where it changes: the points, ascending, and
// the total in metres from each on; from pairs (point as the difference to the
// change before, decimetres added). Null where the track has no elevations.
function runningChanges(pairs) {
  if (pairs == null) return null;
  var n = pairs.length / 2;
  var changes = {index: new Float64Array(n), total: new Float64Array(n)};
  for (var k = 0, at = 0, dm = 0; k < n; k++) {
    changes.index[k] = at += pairs[2 * k];
    dm += pairs[2 * k + 1];
    changes.total[k] = dm / 10;
  }
  return changes;
}

function splitOf(split) {
  return {
    number: split.number, distance: split.distance_m, time: split.time_s, avgSpeed: split.avg_speed_kmh,
    startIndex: split.start_index, endIndex: split.end_index
  };
}

function lapOf(lap) {
  return {
    number: lap.number, kind: lap.kind, startTime: lap.start_time, time: lap.time_s,
    sectors: lap.sectors_s.slice(), maxSpeed: lap.max_speed_kmh, minSpeed: lap.min_speed_kmh,
    startIndex: lap.start_index, endIndex: lap.end_index, startS: lap.start_s, endS: lap.end_s,
    startDistance: lap.start_distance_m, endDistance: lap.end_distance_m
  };
}

// The engine's analysis of the track (summary, laps and sectors or splits, best
// runs, and what gives a stretch's moving time and climb), with the names the page
// uses. Speeds stay in km/h.
export function decodeAnalysis(a) {
  var s = a.summary;
  return {
    summary: {
      distance: s.distance_m, duration: s.duration_s, movingTime: s.moving_time_s,
      avgSpeed: s.avg_speed_kmh, movingAvgSpeed: s.moving_avg_speed_kmh,
      maxSpeed: s.max_speed_kmh, maxSpeedIndex: s.max_speed_index,
      ascent: s.ascent_m, descent: s.descent_m,
      pointCount: s.point_count, loggingRate: s.logging_rate_hz
    },
    startLine: a.start_line ? {lat: a.start_line.lat, lon: a.start_line.lon} : null,
    laps: a.laps.map(lapOf),
    bestLap: a.best_lap,
    theoreticalBest: a.theoretical_best_s,
    splits: a.splits.map(splitOf),
    // The same per mile, for a page in mph.
    mileSplits: a.mile_splits.map(splitOf),
    bestRuns: a.best_runs.map(function (run) {
      return {
        name: run.name, speed: run.speed_kmh, startTime: run.start_time, startIndex: run.start_index, endIndex: run.end_index,
        // The runs a result is made of (the five of 5x10 s); none for the others.
        parts: (run.runs || []).map(function (part) {
          return {speed: part.speed_kmh, startTime: part.start_time, startIndex: part.start_index, endIndex: part.end_index};
        })
      };
    }),
    movingRuns: movingRuns(a.moving_runs),
    ascent: runningChanges(a.ascent_changes),
    descent: runningChanges(a.descent_changes)
  };
}
