// The speed chart panel under the map: speed against distance along the track,
// or against time when every point has one, drawn with uPlot and linked to the map
// both ways. The pointer over the chart puts a cursor ring on the map; a point
// hovered or clicked on the map moves the chart's cursor; a dragged range zooms the
// map to that stretch and shows it alone in full colour there, and a double click
// returns both to the view they had before the first drag (with no drag before it,
// to the whole track on the chart and the map's first view). Speeds are kept in
// km/h; their texts and the speed axis' ticks follow the page's unit (units.js).
//
// createSpeedChart gets the map's handle from the page (speed_map.js says what it
// holds: .map, .count, .latLngAt(i), .speeds and the map events trackpointhover
// {index}, trackpointout and trackpointclick {index}), the decoded chart data
// (page_data.js) and uPlot. It returns the chart's handle for the analysis panel:
//   xAxis()               'distance' or 'time'
//   highlight(from, to)   shades points from..to (null: none)
//   zoomToPoints(from, to, margin)  shows points from..to, with margin (a fraction) either side
//   compare(view)         shows another plot in the chart's place (view.build(element, size)
//                         makes it and returns {setSize, destroy}); null returns to speeds
//   uPlot                 the uPlot the chart draws with, for another plot
//   onStretch             called with (from, to) when a stretch is dragged on the chart
//
// A million points are far more than a chart has pixels: the line is drawn from
// the lowest and highest point of every pixel column of the visible range, so
// peaks and dips stay; the cursor and readout still address single points.
import L from 'leaflet';
import {makeFoldButton} from './fold_button.js';
import {nearestPoint as nearestIn, lowerBound as lowerBoundIn, sampleRange} from './chart_sampling.js';
import {clockText} from './clock.js';
import {distanceText, elapsedText} from './text_format.js';
import {formatSpeed, kmhPerUnit, speedWithUnit, unitLabel} from './units.js';

export function createSpeedChart(speedMap, data, uPlot) {

  var n = data.count;
  var map = speedMap.map;

  // The speeds the map's popups show; one too large to count in hundredths of
  // km/h is left off the chart, like one that isn't a number.
  var speed = new Float64Array(n);
  for (var p = 0; p < n; p++) {
    var v = speedMap.speeds[p];
    speed[p] = Math.abs(v) * 100 < 1e15 ? v : NaN;
  }
  var distance = data.distance, time = data.time, elevation = data.elevation;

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

  var finiteMin = Infinity, finiteMax = -Infinity;
  for (var s = 0; s < n; s++) {
    if (speed[s] < finiteMin) finiteMin = speed[s];
    if (speed[s] > finiteMax) finiteMax = speed[s];
  }

  // The panel: a bar with the collapse button, the axis choice and the readout,
  // and the plot across the panel's width.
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
  var title = bar.appendChild(element('span', 'speed-chart-title'));
  var range = bar.appendChild(element('span', 'speed-chart-range'));
  function showUnitTexts() {
    title.textContent = 'Speed (' + unitLabel() + ')';
    range.textContent = finiteMin <= finiteMax
      ? formatSpeed(finiteMin, 2) + ' – ' + formatSpeed(finiteMax, 2) + ' ' + unitLabel() : '–';
  }
  showUnitTexts();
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

  makeFoldButton(collapse, map, {
    className: 'speed-chart-collapsed', foldedMark: '▴', openMark: '▾',
    showTitle: 'Show the speed chart', hideTitle: 'Hide the speed chart'
  });

  // Readout of one point.
  function field(label, value) {
    var f = element('span', 'speed-chart-field');
    f.appendChild(element('b', '', label));
    f.appendChild(document.createTextNode(' ' + value));
    return f;
  }
  var readoutIndex = -1;
  function showReadout(i) {
    readoutIndex = i;
    readout.textContent = '';
    readout.appendChild(field('Index', String(i)));
    readout.appendChild(field('Speed', speedWithUnit(speed[i], 2)));
    readout.appendChild(field('Distance', distanceText(distance[i])));
    if (time) readout.appendChild(field('Time', clockText(data.timeStart + time[i]) + ' (+' + elapsedText(time[i], true) + ')'));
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

  function lowerBound(v) {
    return lowerBoundIn(xs, v);
  }
  function nearestPoint(v) {
    return nearestIn(xs, v);
  }

  // The visible range as uPlot data (chart_sampling.js).
  function samples(columns) {
    var drawn = sampleRange(xs, speed, view, columns);
    sampleIndex = drawn.index;
    return [drawn.x, drawn.y];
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

  // The speed axis stays in km/h; its ticks fall on round values of the page's
  // unit: steps of 1, 2, 5 times a power of ten of the unit, or for pace round
  // paces (whole 5 minutes from 20:00/km, whole minutes from 10:00, half minutes
  // from 5:00, else 15 s) at least uPlot's step (km/h) apart, from the slow end.
  function speedSteps() {
    var per = kmhPerUnit();
    return DISTANCE_STEPS.map(function (step) { return step * (per === null ? 1 : per); });
  }
  function roundPace(seconds) {
    return seconds % (seconds >= 1200 ? 300 : seconds >= 600 ? 60 : seconds >= 300 ? 30 : 15) === 0;
  }
  function speedSplits(self, axisIdx, min, max, step) {
    var splits = [], k;
    if (kmhPerUnit() !== null) {
      for (k = Math.ceil(min / step - 1e-9); k * step <= max + 1e-9; k++) splits.push(k * step);
      return splits;
    }
    var last = -Infinity;
    for (var pace = Math.min(3600, Math.floor(3600 / Math.max(min, 1e-9) / 15) * 15); pace >= 15; pace -= 15) {
      var v = 3600 / pace;
      if (v > max) break;
      if (v < min || !roundPace(pace) || v - last < step) continue;
      splits.push(v);
      last = v;
    }
    return splits;
  }
  function speedValues(self, splits) {
    return splits.map(function (v) {
      return kmhPerUnit() === null ? formatSpeed(v) : +formatSpeed(v, 6) + '';
    });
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
  // The views of the chart and the map before the first of a row of drags, with
  // what the map showed in full colour then; null when no drag is to be undone.
  var beforeDrag = null;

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
    beforeDrag = null;
    var r = fullRange();
    setView(r.min, r.max);
    map.setView(homeCentre, homeZoom, {animate: false});
  }
  // A double click: back to the views before the drags, or else the whole track.
  function undoDrag() {
    // The view asked for stays: the map no longer follows a pointer that paused before the click.
    clearTimeout(panTimer);
    if (!beforeDrag) {
      resetView();
      return;
    }
    var before = beforeDrag, r = fullRange();
    beforeDrag = null;
    // The chart's view by its end points, so that it survives a change of axis.
    if (before.whole || !(xs[before.to] > xs[before.from])) setView(r.min, r.max);
    else setView(xs[before.from], xs[before.to]);
    map.setView(before.centre, before.zoom, {animate: false});
    speedMap.focus(before.focused);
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
      {label: unitLabel(), labelSize: 18, size: 44, incrs: speedSteps, splits: speedSplits, values: speedValues}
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
            if (e.button === 0) undoDrag();
            return null;
          };
        }
      }
    },
    hooks: {
      drawClear: [drawHighlight],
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
        if (!beforeDrag) {
          var whole = fullRange();
          beforeDrag = {
            whole: view.min <= whole.min && view.max >= whole.max,
            from: Math.min(n - 1, lowerBound(view.min)), to: nearestPoint(view.max),
            centre: map.getCenter(), zoom: map.getZoom(), focused: speedMap.focused()
          };
        }
        var from = lowerBound(lo), to = Math.max(from, lowerBound(hi + 1e-9) - 1);
        zoomTo(lo, hi);
        speedMap.focus([[from, Math.min(n - 1, to)]]);
        if (handle.onStretch) handle.onStretch(from, to);
      }]
    },
    data: [[], []]
  }, null, plot);
  redraw();
  showReadout(0);

  // Another unit or clock: the speed axis, the bar's texts and the readout again.
  document.addEventListener('speedunitchange', function () {
    u.axes[1].label = unitLabel();
    showUnitTexts();
    if (readoutIndex >= 0) showReadout(readoutIndex);
    u.redraw(false, true);
  });
  document.addEventListener('clockzonechange', function () {
    if (readoutIndex >= 0) showReadout(readoutIndex);
  });

  map.on('trackpointhover trackpointclick', function (e) {
    current = e.index;
    showReadout(e.index);
    moveCursorTo(e.index);
  });

  if (window.ResizeObserver) {
    new ResizeObserver(function () {
      if (plot.clientWidth === 0 || plot.clientHeight === 0) return;
      if (other) other.setSize({width: width(), height: height()});
      if (u.width === width() && u.height === height()) return;
      u.setSize({width: width(), height: height()});
      redraw();
    }).observe(plot);
  }

  // The shaded stretch (points highlighted.from..to), drawn before the line.
  var highlighted = null;
  function drawHighlight(self) {
    if (!highlighted) return;
    var x0 = self.valToPos(xs[highlighted.from], 'x', true), x1 = self.valToPos(xs[highlighted.to], 'x', true);
    var box = self.bbox, left = Math.max(box.left, Math.min(x0, x1)), right = Math.min(box.left + box.width, Math.max(x0, x1));
    if (!(right >= left)) return;
    self.ctx.save();
    self.ctx.fillStyle = 'rgba(255, 200, 0, 0.3)';
    self.ctx.fillRect(left, box.top, Math.max(1, right - left), box.height);
    self.ctx.restore();
  }

  // Another plot in the speed plot's place (the lap comparison), or none.
  var other = null, otherHolder = null;
  function compare(view) {
    if (other) other.destroy();
    if (otherHolder) otherHolder.remove();
    other = otherHolder = null;
    u.root.style.display = view ? 'none' : '';
    if (!view) return;
    otherHolder = element('div', 'speed-chart-compare');
    plot.appendChild(otherHolder);
    other = view.build(otherHolder, {width: width(), height: height()});
  }

  var handle = {
    xAxis: function () { return axis; },
    highlight: function (from, to) {
      highlighted = from == null ? null : {from: from, to: to};
      u.redraw(false);
    },
    zoomToPoints: function (from, to, margin) {
      beforeDrag = null;
      var lo = xs[from], hi = xs[to], extra = (hi - lo) * (margin || 0), r = fullRange();
      zoomTo(Math.max(r.min, lo - extra), Math.min(r.max, hi + extra));
    },
    resetView: resetView,
    compare: compare,
    uPlot: uPlot,
    onStretch: null
  };
  return handle;
}
