// The speed chart panel under the map: speed against distance along the track,
// or against time when every point has one, drawn with uPlot and linked to the map
// both ways. The pointer over the chart puts a cursor ring on the map; a point
// hovered or clicked on the map moves the chart's cursor; a dragged range zooms the
// map to that stretch, a double click resets both.
//
// Runs in the chart block's own function scope beside uPlot, after the map script.
// What it needs of the map is the page's `speedMap`: .map (the L.Map), .count,
// .latLngAt(i), .speeds, and the map events trackpointhover {index}, trackpointout and
// trackpointclick {index}.
//
// A million points are far more than a chart has pixels: the line is drawn from
// the lowest and highest point of every pixel column of the visible range, so
// peaks and dips stay; the cursor and readout still address single points.
(function () {
  'use strict';

  var data = JSON.parse(document.getElementById('chart-data').textContent);
  var n = data.count;
  var map = speedMap.map;

  // Elevations arrive as differences of scaled integers; points listed in the gap
  // list have no value (NaN here).
  function series(diffs, gaps, scale) {
    var out = new Float64Array(n), k = 0, g = 0, sum = 0;
    for (var i = 0; i < n; i++) {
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

  // Distances and times grow in steady steps and arrive as the change in each step.
  function steadySeries(changes, scale) {
    var out = new Float64Array(n), step = 0, sum = 0;
    for (var i = 0; i < n; i++) {
      step += changes[i];
      sum += step;
      out[i] = sum / scale;
    }
    return out;
  }

  // The speeds the map's popups show; one too large to count in hundredths of
  // km/h is left off the chart, like one that isn't a number.
  var speed = new Float64Array(n);
  for (var p = 0; p < n; p++) {
    var v = speedMap.speeds[p];
    speed[p] = Math.abs(v) * 100 < 1e15 ? v : NaN;
  }
  var distance = steadySeries(data.distance, 10);
  var time = data.time ? steadySeries(data.time, 1) : null;
  var elevation = data.ele ? series(data.ele, data.eleGaps, 10) : null;

  function nonDecreasing(xs) {
    for (var i = 1; i < n; i++) if (!(xs[i] >= xs[i - 1])) return false;
    return true;
  }
  // A time axis needs times that never run backwards; the readout shows them anyway.
  var timeSeconds = null;
  if (time && nonDecreasing(time)) {
    timeSeconds = new Float64Array(n);
    for (var t = 0; t < n; t++) timeSeconds[t] = time[t] / 1000;
  }

  // Texts of the readout and the axes.
  function pad(v, width) {
    var s = String(v);
    while (s.length < width) s = '0' + s;
    return s;
  }
  function speedText(v) {
    return isNaN(v) ? '–' : v.toFixed(2) + ' km/h';
  }
  function distanceText(m) {
    return m < 1000 ? m.toFixed(1) + ' m' : (m / 1000).toFixed(3) + ' km';
  }
  // Elapsed time as h:mm:ss or m:ss, with milliseconds when there are any.
  function elapsedText(ms, withMs) {
    var sign = ms < 0 ? '-' : '';
    ms = Math.abs(Math.round(ms));
    var s = Math.floor(ms / 1000), h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
    var text = sign + (h > 0 ? h + ':' + pad(m, 2) : String(m)) + ':' + pad(s % 60, 2);
    return withMs && ms % 1000 ? text + '.' + pad(ms % 1000, 3) : text;
  }
  // The clock time of a point: the file's times are read as UTC, so this shows
  // the clock the file wrote for times without a zone.
  function clockText(ms) {
    var d = new Date(data.timeStart + ms);
    return isNaN(d.getTime()) ? '' : d.toISOString().replace('T', ' ').replace(/\.000Z$|Z$/, '');
  }

  var finiteMin = Infinity, finiteMax = -Infinity;
  for (var s = 0; s < n; s++) {
    if (speed[s] < finiteMin) finiteMin = speed[s];
    if (speed[s] > finiteMax) finiteMax = speed[s];
  }

  // The panel: a bar with the collapse button, the axis choice and the readout,
  // and the plot beside the legend's corner.
  function element(tag, className, text) {
    var el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }
  var panel = element('div', 'speed-chart');
  panel.id = 'speed-chart';
  var bar = element('div', 'speed-chart-bar');
  var collapse = element('button', 'speed-chart-collapse');
  collapse.type = 'button';
  bar.appendChild(collapse);
  bar.appendChild(element('span', 'speed-chart-title', 'Speed (km/h)'));
  bar.appendChild(element('span', 'speed-chart-range', finiteMin <= finiteMax
    ? finiteMin.toFixed(2) + ' – ' + finiteMax.toFixed(2) + ' km/h' : '–'));
  // The axis choice shows only when there is a choice: tracks with usable times.
  var axisChoice = element('span', 'speed-chart-axis');
  var axisButtons = {};
  (timeSeconds ? [['distance', 'Distance'], ['time', 'Time']] : []).forEach(function (choice) {
    var b = element('button', '', choice[1]);
    b.type = 'button';
    b.setAttribute('data-axis', choice[0]);
    b.addEventListener('click', function () { setAxis(choice[0]); });
    axisButtons[choice[0]] = b;
    axisChoice.appendChild(b);
  });
  bar.appendChild(axisChoice);
  var readout = element('span', 'speed-chart-readout');
  bar.appendChild(readout);
  var plot = element('div', 'speed-chart-plot');
  panel.appendChild(bar);
  panel.appendChild(plot);
  document.body.appendChild(panel);

  var root = document.documentElement;
  function setCollapsed(collapsed) {
    var changed = collapsed !== root.classList.contains('speed-chart-collapsed');
    root.classList.toggle('speed-chart-collapsed', collapsed);
    collapse.textContent = collapsed ? '▴' : '▾';
    collapse.title = collapsed ? 'Show the speed chart' : 'Hide the speed chart';
    collapse.setAttribute('aria-expanded', String(!collapsed));
    if (changed) map.invalidateSize({pan: false});
  }
  collapse.addEventListener('click', function () {
    setCollapsed(!root.classList.contains('speed-chart-collapsed'));
  });
  setCollapsed(false);

  // Readout of one point.
  function field(label, value) {
    var f = element('span', 'speed-chart-field');
    f.appendChild(element('b', '', label));
    f.appendChild(document.createTextNode(' ' + value));
    return f;
  }
  function showReadout(i) {
    readout.textContent = '';
    readout.appendChild(field('Index', String(i)));
    readout.appendChild(field('Speed', speedText(speed[i])));
    readout.appendChild(field('Distance', distanceText(distance[i])));
    if (time) readout.appendChild(field('Time', clockText(time[i]) + ' (+' + elapsedText(time[i], true) + ')'));
    if (elevation && !isNaN(elevation[i])) readout.appendChild(field('Elevation', elevation[i].toFixed(1) + ' m'));
  }

  // The x values of the chosen axis, the visible range, and the drawn samples.
  var xs = distance, axis = 'distance';
  var view = {min: 0, max: 0};
  var sampleIndex = [];  // the point behind each drawn sample

  function fullRange() {
    var lo = xs[0], hi = xs[n - 1];
    return hi > lo ? {min: lo, max: hi} : {min: lo, max: lo + 1};
  }

  // First point with x >= v.
  function lowerBound(v) {
    var lo = 0, hi = n;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (xs[mid] < v) lo = mid + 1; else hi = mid;
    }
    return lo;
  }
  function nearestPoint(v) {
    var i = lowerBound(v);
    if (i >= n) return n - 1;
    if (i > 0 && v - xs[i - 1] <= xs[i] - v) return i - 1;
    return i;
  }

  // The visible range as uPlot data: every point when they fit, else the lowest
  // and highest of each pixel column (in track order) and a break where speeds are missing.
  function samples(columns) {
    var from = Math.max(0, lowerBound(view.min) - 1);
    var to = Math.min(n - 1, lowerBound(view.max));
    var x = [], y = [];
    sampleIndex = [];
    function push(i) {
      x.push(xs[i]);
      y.push(isNaN(speed[i]) ? null : speed[i]);
      sampleIndex.push(i);
    }
    if (to - from + 1 <= 2 * columns) {
      for (var i = from; i <= to; i++) push(i);
      return [x, y];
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
    return [x, y];
  }

  // The line takes the map's colours: blue at 0, pure red at the cut, black at
  // vmax, as a gradient over the speed axis.
  function lineColours(u) {
    var ctx = u.ctx;
    var y0 = u.valToPos(0, 'y', true), yTop = u.valToPos(data.vmax, 'y', true);
    if (!isFinite(y0) || !isFinite(yTop) || y0 === yTop) return '#0000FF';
    var g = ctx.createLinearGradient(0, y0, 0, yTop);
    g.addColorStop(0, '#0000FF');
    if (data.cut < data.vmax) {
      g.addColorStop(data.cut / data.vmax, '#FF0000');
      g.addColorStop(1, '#000000');
    } else {
      var t = data.vmax / data.cut;
      g.addColorStop(1, 'rgb(' + Math.round(255 * t) + ',0,' + Math.round(255 * (1 - t)) + ')');
    }
    return g;
  }

  function axisValues(u, splits) {
    if (axis === 'time') return splits.map(function (v) { return elapsedText(v * 1000, false); });
    var km = view.max - view.min >= 2000;
    return splits.map(function (v) { return km ? +(v / 1000).toFixed(3) + '' : +v.toFixed(1) + ''; });
  }
  function axisLabel() {
    if (axis === 'time') return 'Time';
    return view.max - view.min >= 2000 ? 'Distance (km)' : 'Distance (m)';
  }
  // Tick steps: 1, 2, 5 times a power of ten for distances; seconds, minutes and hours for times.
  var DISTANCE_STEPS = [];
  for (var e = -2; e <= 8; e++) {
    DISTANCE_STEPS.push(Math.pow(10, e), 2 * Math.pow(10, e), 5 * Math.pow(10, e));
  }
  var TIME_STEPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800,
    21600, 43200, 86400, 172800, 604800];
  function axisSteps() {
    return axis === 'time' ? TIME_STEPS : DISTANCE_STEPS;
  }

  // The point under the chart's cursor, or -1.
  var current = -1;
  var fromMap = false;
  var cursorRing = null;

  function showOnMap(i) {
    var ll = speedMap.latLngAt(i);
    if (!ll) {
      if (cursorRing) cursorRing.remove();
      return;
    }
    if (!cursorRing) {
      if (!map.getPane('speedChartCursor')) map.createPane('speedChartCursor').style.zIndex = 640;
      cursorRing = L.marker(ll, {
        icon: L.divIcon({className: 'speed-chart-cursor', iconSize: [18, 18]}),
        interactive: false, keyboard: false, pane: 'speedChartCursor'
      });
    }
    cursorRing.setLatLng(ll);
    if (!map.hasLayer(cursorRing)) cursorRing.addTo(map);
    // A pan redraws the whole view, far slower than a cursor frame on a long track:
    // the map follows once the pointer pauses, not on every move of a sweep.
    clearTimeout(panTimer);
    panTimer = setTimeout(function () {
      if (map.hasLayer(cursorRing) && !map.getBounds().contains(ll)) map.panTo(ll, {animate: false});
    }, PAN_PAUSE_MS);
  }
  var PAN_PAUSE_MS = 150, panTimer = 0;
  function hideOnMap() {
    clearTimeout(panTimer);
    if (cursorRing) cursorRing.remove();
  }

  var u;
  var width = function () { return Math.max(50, plot.clientWidth); };
  var height = function () { return Math.max(50, plot.clientHeight); };

  function redraw() {
    u.setData(samples(Math.max(1, Math.round(u.bbox.width / (window.devicePixelRatio || 1)))), false);
    u.setScale('x', {min: view.min, max: view.max});
  }

  function setView(lo, hi) {
    view.min = lo;
    view.max = hi;
    u.axes[0].label = axisLabel();
    redraw();
  }

  function setAxis(which) {
    axis = which;
    xs = which === 'time' ? timeSeconds : distance;
    Object.keys(axisButtons).forEach(function (k) {
      axisButtons[k].classList.toggle('on', k === which);
      axisButtons[k].setAttribute('aria-pressed', String(k === which));
    });
    if (!u) return;
    var r = fullRange();
    setView(r.min, r.max);
    if (current >= 0) moveCursorTo(current);
  }

  // The map's initial view, for a double click to return to.
  var homeCentre = map.getCenter(), homeZoom = map.getZoom();

  function zoomTo(lo, hi) {
    if (!(hi > lo)) return;
    setView(lo, hi);
    var bounds = L.latLngBounds([]);
    for (var i = Math.max(0, lowerBound(lo)); i < n && xs[i] <= hi; i++) {
      var ll = speedMap.latLngAt(i);
      if (ll) bounds.extend(ll);
    }
    if (bounds.isValid()) map.fitBounds(bounds, {animate: false, padding: [20, 20]});
  }
  function resetView() {
    var r = fullRange();
    setView(r.min, r.max);
    map.setView(homeCentre, homeZoom, {animate: false});
  }

  function moveCursorTo(i) {
    if (!u || xs[i] < view.min || xs[i] > view.max || plot.clientHeight === 0) return;
    var y = isNaN(speed[i]) ? 0 : Math.min(speed[i], data.axisMax);
    fromMap = true;
    u.setCursor({left: u.valToPos(xs[i], 'x'), top: u.valToPos(y, 'y')});
    fromMap = false;
  }

  setAxis('distance');
  var initial = fullRange();
  view.min = initial.min;
  view.max = initial.max;
  u = new uPlot({
    width: width(),
    height: height(),
    legend: {show: false},
    scales: {
      x: {time: false, range: function () { return [view.min, view.max]; }},
      y: {range: [0, data.axisMax]}
    },
    series: [
      {},
      {stroke: lineColours, width: 1.5, spanGaps: false, points: {show: false}}
    ],
    axes: [
      {label: axisLabel(), labelSize: 18, size: 36, values: axisValues, incrs: axisSteps},
      {label: 'km/h', labelSize: 18, size: 44}
    ],
    cursor: {
      y: false,
      drag: {x: true, y: false, setScale: false},
      points: {size: 9, fill: '#fff', width: 2, stroke: '#333'},
      // The cursor line sits on the point nearest the pointer, the one the readout shows.
      move: function (self, left, top) {
        if (left < 0 || fromMap) return [left, top];
        var i = nearestPoint(self.posToVal(left, 'x'));
        return [self.valToPos(xs[i], 'x'), top];
      },
      dataIdx: function (self, seriesIdx, closest) {
        if (current < 0 || closest == null) return closest;
        // Among the drawn samples, the one of the current point when it is drawn.
        for (var k = Math.max(0, closest - 2); k <= closest + 2 && k < sampleIndex.length; k++) {
          if (sampleIndex[k] === current) return k;
        }
        return closest;
      },
      bind: {
        dblclick: function () {
          return function (e) {
            if (e.button === 0) resetView();
            return null;
          };
        }
      }
    },
    hooks: {
      setCursor: [function (self) {
        if (fromMap) return;
        var left = self.cursor.left;
        if (left == null || left < 0) {
          hideOnMap();
          return;
        }
        current = nearestPoint(self.posToVal(left, 'x'));
        showReadout(current);
        showOnMap(current);
      }],
      setSelect: [function (self) {
        var sel = self.select;
        if (sel.width < 3) return;
        var lo = self.posToVal(sel.left, 'x'), hi = self.posToVal(sel.left + sel.width, 'x');
        self.setSelect({left: 0, top: 0, width: 0, height: 0}, false);
        zoomTo(lo, hi);
      }]
    },
    data: [[], []]
  }, null, plot);
  redraw();
  showReadout(0);

  map.on('trackpointhover trackpointclick', function (e) {
    current = e.index;
    showReadout(e.index);
    moveCursorTo(e.index);
  });

  if (window.ResizeObserver) {
    new ResizeObserver(function () {
      if (plot.clientWidth === 0 || plot.clientHeight === 0) return;
      if (u.width === width() && u.height === height()) return;
      u.setSize({width: width(), height: height()});
      redraw();
    }).observe(plot);
  }
})();
