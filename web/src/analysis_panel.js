// The analysis panel at the right of the map: the engine's summary of the track,
// its laps with sectors (or its splits, for a track that doesn't loop) and its best
// runs, and the summary of a stretch dragged on the speed chart. It folds away
// into a thin strip like the chart does; open, it takes at most 40 % of the
// window's width, so the map keeps at least 60 %.
//
// Choosing things links them to the map and the chart:
//   a lap         that lap alone in full colour on the map, the chart shows it;
//   a second lap  both laps on the chart by distance from the line, with the
//                 delta-time trace of the second against the first;
//   a best run    the run in full colour on the map, shaded on the chart;
//   the top speed the map's point.
// Choosing a chosen lap or run again lets it go. A point's popup offers its
// coordinates as LAT,LON for the command line's --start-line.
//
// Everything shown comes from the engine (page_data.js decodes it); the panel
// only adds up per-point values for a dragged stretch (stretch_summary.js).
// Speeds and clock times are texts that follow the page's unit (units.js) and
// zone choice (clock.js): each is made by a function run again on a change; in
// mph the splits are the engine's per-mile splits.
import {makeFoldButton} from './fold_button.js';
import {compareLaps, lapTrace} from './lap_compare.js';
import {summariseStretch} from './stretch_summary.js';
import {clockText} from './clock.js';
import {distanceText, elapsedText, gapText, lapTimeText, sectorTimeText} from './text_format.js';
import {currentUnit, formatSpeed, speedWithUnit, unitLabel} from './units.js';

var SPLITS_AT_ONCE = 100;   // split rows made when the page opens

// Texts that change with the unit or the clock: (element, make) pairs; made
// again, for the elements still in the page, when either changes.
var liveTexts = [];
function refreshLiveTexts() {
  liveTexts = liveTexts.filter(function (live) { return live[0].isConnected; });
  liveTexts.forEach(function (live) { live[0].textContent = live[1](); });
}

// text: a string, or a function that makes it (kept live).
function element(tag, className, text) {
  var el = document.createElement(tag);
  if (className) el.className = className;
  if (typeof text === 'function') {
    el.textContent = text();
    liveTexts.push([el, text]);
  } else if (text !== undefined && text !== null) {
    el.textContent = text;
  }
  return el;
}

// A speed in km/h as a live text in the page's unit, with its name or without.
function speedText(kmh) {
  return function () {
    return kmh == null || !isFinite(kmh) ? '–' : speedWithUnit(kmh, 2);
  };
}
function bareSpeedText(kmh) {
  return function () {
    return kmh == null ? '–' : formatSpeed(kmh, 1);
  };
}
function durationText(s) {
  return s == null || !isFinite(s) ? '–' : elapsedText(s * 1000, false);
}
function metresText(m) {
  return m == null || !isFinite(m) ? '–' : m.toFixed(1) + ' m';
}
function lengthText(m) {
  return m == null || !isFinite(m) ? '–' : distanceText(m);
}
// Start times come as the file's own texts ("2024-05-01T10:00:12.25Z", say), or
// as milliseconds; either shows as the chart's clock does.
function startText(value) {
  return function () {
    if (value == null) return '–';
    if (typeof value === 'number') return clockText(value);
    var ms = Date.parse(value);
    return isNaN(ms) ? String(value) : clockText(ms);
  };
}

// A table of label/value rows.
function factTable(rows) {
  var table = element('table', 'analysis-facts');
  rows.forEach(function (row) {
    if (!row) return;
    var tr = element('tr');
    tr.appendChild(element('th', '', row[0]));
    var td = element('td', '', row[1]);
    tr.appendChild(td);
    if (row[2]) row[2](tr);
    table.appendChild(tr);
  });
  return table;
}

// A summary's rows; a stretch's have no moving average (stretch_summary.js says why).
function summaryRows(s) {
  return [
    ['Distance', lengthText(s.distance)],
    ['Duration', durationText(s.duration)],
    ['Moving time', durationText(s.movingTime)],
    ['Average speed', speedText(s.avgSpeed)],
    s.movingAvgSpeed === undefined ? null : ['Moving average', speedText(s.movingAvgSpeed)],
    ['Top speed', speedText(s.maxSpeed)],
    ['Ascent', metresText(s.ascent)],
    ['Descent', metresText(s.descent)]
  ];
}

export function createAnalysisPanel(speedMap, chart, analysis, series) {
  var map = speedMap.map;
  document.addEventListener('speedunitchange', refreshLiveTexts);
  document.addEventListener('clockzonechange', refreshLiveTexts);

  var panel = element('div', 'analysis-panel');
  panel.id = 'analysis-panel';
  var bar = element('div', 'analysis-bar');
  var collapse = element('button', 'analysis-collapse');
  collapse.type = 'button';
  bar.appendChild(collapse);
  bar.appendChild(element('span', 'analysis-title', 'Analysis'));
  var clear = element('button', 'analysis-clear', 'Show all');
  clear.type = 'button';
  clear.hidden = true;
  bar.appendChild(clear);
  panel.appendChild(bar);
  var body = element('div', 'analysis-body');
  panel.appendChild(body);

  function section(title, className) {
    var s = element('section', 'analysis-section ' + className);
    s.appendChild(element('h3', '', title));
    body.appendChild(s);
    return s;
  }

  // Summary of the whole track; its top speed leads to its point.
  var summary = section('Summary', 'analysis-summary');
  var rows = summaryRows(analysis.summary);
  var s = analysis.summary;
  rows.push(['Points', s.pointCount == null ? '–' : String(s.pointCount)]);
  rows.push(['Logging rate', s.loggingRate == null ? '–' : +s.loggingRate.toFixed(2) + ' Hz']);
  summary.appendChild(factTable(rows));
  if (s.maxSpeedIndex != null) {
    var topRow = summary.querySelectorAll('tr')[5];
    topRow.classList.add('analysis-link');
    topRow.title = 'Show the point of the top speed';
    topRow.addEventListener('click', function () {
      choose(null);
      var ll = speedMap.latLngAt(s.maxSpeedIndex);
      if (ll) map.setView(ll, Math.max(map.getZoom(), 17), {animate: false});
      if (chart) chart.highlight(s.maxSpeedIndex, s.maxSpeedIndex);
    });
  }

  // What is chosen: up to two laps, or one best run.
  var chosenLaps = [], chosenRun = null;
  var lapRows = new Map(), runRows = new Map();

  function lapByNumber(number) {
    for (var k = 0; k < analysis.laps.length; k++) if (analysis.laps[k].number === number) return analysis.laps[k];
    return null;
  }

  function show() {
    lapRows.forEach(function (tr, number) {
      var at = chosenLaps.indexOf(number);
      tr.classList.toggle('chosen', at >= 0);
      tr.classList.toggle('chosen-first', at === 0);
      tr.classList.toggle('chosen-second', at === 1);
      tr.setAttribute('aria-selected', String(at >= 0));
    });
    runRows.forEach(function (tr, name) {
      tr.classList.toggle('chosen', name === chosenRun);
      tr.setAttribute('aria-selected', String(name === chosenRun));
    });
    clear.hidden = !chosenLaps.length && chosenRun == null;
    var ranges = [];
    chosenLaps.forEach(function (number) {
      var lap = lapByNumber(number);
      ranges.push([lap.startIndex, lap.endIndex]);
    });
    var run = chosenRun == null ? null : analysis.bestRuns.filter(function (r) { return r.name === chosenRun; })[0];
    if (run && run.parts.length) {
      run.parts.forEach(function (part) { ranges.push([part.startIndex, part.endIndex]); });
    } else if (run) {
      ranges.push([run.startIndex, run.endIndex]);
    }
    speedMap.focus(ranges.length ? ranges : null);
    if (!chart) return;
    chart.compare(chosenLaps.length === 2 ? comparison(lapByNumber(chosenLaps[0]), lapByNumber(chosenLaps[1])) : null);
    if (chosenLaps.length === 1) {
      var lap = lapByNumber(chosenLaps[0]);
      chart.highlight(null);
      chart.zoomToPoints(lap.startIndex, lap.endIndex, 0);
    } else if (run) {
      chart.highlight(run.startIndex, run.endIndex);
      chart.zoomToPoints(run.startIndex, run.endIndex, 1);
    } else {
      chart.highlight(null);
      if (!chosenLaps.length) chart.resetView();
    }
  }

  // choose(null) lets everything go; a lap adds to the laps chosen (a third
  // replaces the second); a run replaces whatever was chosen.
  function choose(what) {
    if (what === null) {
      chosenLaps = [];
      chosenRun = null;
    } else if (what.lap != null) {
      chosenRun = null;
      var at = chosenLaps.indexOf(what.lap);
      if (at >= 0) chosenLaps.splice(at, 1);
      else if (chosenLaps.length < 2) chosenLaps.push(what.lap);
      else chosenLaps[1] = what.lap;
    } else {
      chosenLaps = [];
      chosenRun = chosenRun === what.run ? null : what.run;
    }
    show();
  }
  clear.addEventListener('click', function () { choose(null); });
  // Two laps compared are drawn again in the new unit.
  document.addEventListener('speedunitchange', function () {
    if (chosenLaps.length === 2 && chart) chart.compare(comparison(lapByNumber(chosenLaps[0]), lapByNumber(chosenLaps[1])));
  });

  // Laps and sectors, or splits.
  var laps = analysis.laps;
  if (laps.length) {
    var lapSection = section('Laps', 'analysis-laps');
    var sectorCount = 0;
    laps.forEach(function (lap) { sectorCount = Math.max(sectorCount, lap.sectors.length); });
    var full = laps.filter(function (lap) { return lap.kind === 'lap'; });
    var bestLap = lapByNumber(analysis.bestLap);
    var bestSector = [];
    for (var k = 0; k < sectorCount; k++) {
      bestSector.push(Math.min.apply(null, full.map(function (lap) {
        return lap.sectors[k] == null ? Infinity : lap.sectors[k];
      })));
    }
    var table = element('table', 'analysis-table analysis-lap-table');
    var head = element('tr');
    ['Lap', 'Time', 'Gap'].concat(bestSector.map(function (x, k) { return 'S' + (k + 1); }), ['Top', 'Low'])
      .forEach(function (title) { head.appendChild(element('th', '', title)); });
    var thead = element('thead');
    thead.appendChild(head);
    table.appendChild(thead);
    var tbody = element('tbody');
    laps.forEach(function (lap) {
      var tr = element('tr', 'analysis-lap ' + lap.kind + (bestLap && lap.number === bestLap.number ? ' best' : ''));
      tr.setAttribute('data-lap', String(lap.number));
      var label = lap.kind === 'out' ? 'Out' : lap.kind === 'in' ? 'In' : String(lap.number);
      tr.appendChild(element('td', 'lap-number', label));
      tr.appendChild(element('td', 'lap-time', lapTimeText(lap.time)));
      var gap = lap.kind === 'lap' && bestLap && lap.time != null ? lap.time - bestLap.time : null;
      tr.appendChild(element('td', 'lap-gap', gap == null ? '' : lap === bestLap ? 'best' : gapText(gap)));
      for (var k = 0; k < sectorCount; k++) {
        var t = lap.sectors[k];
        var cell = element('td', 'lap-sector', sectorTimeText(t));
        if (lap.kind === 'lap' && t != null && t === bestSector[k]) {
          cell.classList.add('best-sector');
          cell.title = 'Best S' + (k + 1);
        }
        tr.appendChild(cell);
      }
      tr.appendChild(element('td', 'lap-top', bareSpeedText(lap.maxSpeed)));
      tr.appendChild(element('td', 'lap-low', bareSpeedText(lap.minSpeed)));
      tr.title = 'Show this lap; choose a second lap to compare';
      tr.addEventListener('click', function () { choose({lap: lap.number}); });
      lapRows.set(lap.number, tr);
      tbody.appendChild(tr);
    });
    table.appendChild(tbody);
    lapSection.appendChild(table);
    lapSection.appendChild(factTable([
      ['Best lap', bestLap ? bestLap.number + ' — ' + lapTimeText(bestLap.time) : '–'],
      ['Theoretical best', lapTimeText(analysis.theoreticalBest)],
      analysis.startLine ? ['Start line', analysis.startLine.lat.toFixed(6) + ',' + analysis.startLine.lon.toFixed(6)] : null
    ]));
    lapSection.appendChild(element('p', 'analysis-note', function () {
      return 'Speeds in ' + unitLabel() + '. Choose a lap to show it alone, a second to compare.';
    }));
  } else if (analysis.splits.length) {
    var splitSection = section('Splits', 'analysis-splits');
    var splitTable = null, splitsInMiles = null;
    // Kilometre splits, or mile splits where the page shows mph.
    var showSplits = function () {
      var miles = currentUnit() === 'mph' && analysis.mileSplits.length > 0;
      if (miles === splitsInMiles) return;
      splitsInMiles = miles;
      var splits = miles ? analysis.mileSplits : analysis.splits;
      if (splitTable) splitTable.remove();
      var oldMore = splitSection.querySelector('.analysis-more');
      if (oldMore) oldMore.remove();
      splitTable = element('table', 'analysis-table analysis-split-table');
      var splitHead = element('tr');
      [miles ? 'mile' : 'km', 'Distance', 'Time', 'Average'].forEach(function (title) {
        splitHead.appendChild(element('th', '', title));
      });
      splitTable.appendChild(splitHead);
      addSplitRows(splits);
      splitSection.appendChild(splitTable);
      if (more) splitSection.appendChild(more);
    };
    var more = null;
    // A long drive has thousands of kilometres: the first rows are made at once, the
    // rest when asked for, so that the page opens as fast with the panel as without.
    var splitRow = function (split) {
      var tr = element('tr', 'analysis-split');
      tr.appendChild(element('td', '', String(split.number)));
      tr.appendChild(element('td', '', lengthText(split.distance)));
      tr.appendChild(element('td', '', lapTimeText(split.time)));
      tr.appendChild(element('td', '', speedText(split.avgSpeed)));
      tr.addEventListener('click', function () {
        choose(null);
        speedMap.focus([[split.startIndex, split.endIndex]]);
        if (chart) chart.highlight(split.startIndex, split.endIndex);
        clear.hidden = false;
      });
      splitTable.appendChild(tr);
    };
    var addSplitRows = function (splits) {
      splits.slice(0, SPLITS_AT_ONCE).forEach(splitRow);
      more = null;
      if (splits.length > SPLITS_AT_ONCE) {
        more = element('button', 'analysis-more', 'All ' + splits.length + ' splits');
        more.type = 'button';
        more.addEventListener('click', function () {
          splits.slice(SPLITS_AT_ONCE).forEach(splitRow);
          more.remove();
          more = null;
        });
      }
    };
    showSplits();
    document.addEventListener('speedunitchange', showSplits);
  }

  // Best runs.
  var runs = analysis.bestRuns.filter(function (run) { return run.speed != null; });
  if (runs.length) {
    var runSection = section('Best runs', 'analysis-runs');
    var runTable = element('table', 'analysis-table analysis-run-table');
    var runHead = element('tr');
    ['Run', 'Speed', 'Start'].forEach(function (title) { runHead.appendChild(element('th', '', title)); });
    runTable.appendChild(runHead);
    runs.forEach(function (run) {
      var tr = element('tr', 'analysis-run');
      tr.setAttribute('data-run', run.name);
      tr.appendChild(element('td', '', run.name));
      tr.appendChild(element('td', '', speedText(run.speed)));
      tr.appendChild(element('td', '', startText(run.startTime)));
      tr.title = 'Show this run';
      tr.addEventListener('click', function () { choose({run: run.name}); });
      runRows.set(run.name, tr);
      runTable.appendChild(tr);
    });
    runSection.appendChild(runTable);
  }

  // The stretch last dragged on the chart.
  var stretchSection = section('Stretch', 'analysis-stretch');
  stretchSection.hidden = true;
  if (chart && series) {
    chart.onStretch = function (from, to) {
      var sum = summariseStretch(series, speedMap.speeds, analysis, from, to);
      stretchSection.textContent = '';
      stretchSection.appendChild(element('h3', '', 'Stretch: points ' + from + '–' + to));
      stretchSection.appendChild(factTable(summaryRows(sum)));
      stretchSection.hidden = false;
    };
  }

  // Speeds (km/h) in the page's unit for the lap comparison's plot; pace, which
  // no straight axis shows well, stays in km/h there.
  function inUnit(speeds) {
    return speeds.map(function (v) {
      return v == null || unitLabel() === 'min/km' ? v : +formatSpeed(v, 6);
    });
  }

  // The two chosen laps in the chart's place: speeds by distance from the line
  // and the delta, with its end value (the difference of the lap times) above.
  function comparison(first, second) {
    return {
      build: function (holder, size) {
        if (!series || !series.time) return {setSize: function () {}, destroy: function () {}};
        var a = lapTrace(series.distance, series.time, speedMap.speeds, first);
        var b = lapTrace(series.distance, series.time, speedMap.speeds, second);
        var both = compareLaps(a, b);
        var caption = element('div', 'lap-compare-caption');
        caption.appendChild(element('span', 'lap-compare-a', 'Lap ' + first.number + ' ' + lapTimeText(first.time)));
        caption.appendChild(element('span', 'lap-compare-b', 'Lap ' + second.number + ' ' + lapTimeText(second.time)));
        caption.appendChild(element('span', 'lap-compare-delta', 'Δ ' + gapText(both.end)));
        holder.appendChild(caption);
        var plot = element('div', 'lap-compare-plot');
        holder.appendChild(plot);
        var captionHeight = 20;
        var u = new chart.uPlot({
          width: size.width,
          height: Math.max(50, size.height - captionHeight),
          legend: {show: false},
          scales: {x: {time: false}, delta: {auto: true}},
          series: [
            {},
            {stroke: '#1f5fbf', width: 1.5, spanGaps: true, points: {show: false}},
            {stroke: '#d2691e', width: 1.5, spanGaps: true, points: {show: false}},
            {stroke: '#222', width: 1, dash: [4, 3], scale: 'delta', points: {show: false}}
          ],
          axes: [
            {label: 'Distance from the line (m)', labelSize: 18, size: 36},
            {label: unitLabel() === 'min/km' ? 'km/h' : unitLabel(), labelSize: 18, size: 44},
            {label: 'Δ s', labelSize: 18, size: 44, side: 1, scale: 'delta', grid: {show: false}}
          ],
          data: [both.x, inUnit(both.speedA), inUnit(both.speedB), both.delta]
        }, null, plot);
        holder.setAttribute('data-delta-end', String(both.end));
        return {
          setSize: function (next) {
            u.setSize({width: next.width, height: Math.max(50, next.height - captionHeight)});
          },
          destroy: function () { u.destroy(); }
        };
      }
    };
  }

  // A point's coordinates, for --start-line.
  speedMap.popupExtras.push(function (i) {
    var ll = speedMap.latLngAt(i);
    return ll ? ['Start line', ll.lat.toFixed(6) + ',' + ll.lng.toFixed(6), true] : null;
  });

  makeFoldButton(collapse, map, {
    className: 'analysis-collapsed', foldedMark: '◂', openMark: '▸',
    showTitle: 'Show the analysis', hideTitle: 'Hide the analysis'
  });
  document.body.appendChild(panel);

  return {element: panel, choose: choose};
}
