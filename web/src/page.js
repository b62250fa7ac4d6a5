// The written page's script: reads the page data the engine wrote (#track-data,
// and #chart-data when the page has a speed chart), builds the map, then hands the
// map's handle to the speed chart and the analysis panel, which are built once the
// map is painted. Nothing is left on window: the parts reach each other only
// through what this function hands them.
// Once built, the page announces the map's handle with a 'speedmapready' event on
// document, for whoever looks into a page (its browser tests, a user's console).
//
// Bundled by rollup (rollup.config.mjs) into one script, with Leaflet (L) and
// uPlot as the page's own copies around it.
import uPlot from 'uplot';
import {createAnalysisPanel} from './analysis_panel.js';
import {showLegendTick} from './legend.js';
import {decodeChartData, decodeTrackData} from './page_data.js';
import {createSpeedChart} from './speed_chart.js';
import {createSpeedMap} from './speed_map.js';

function readData(id) {
  var element = document.getElementById(id);
  return element ? JSON.parse(element.textContent) : null;
}

var track = decodeTrackData(readData('track-data'));
// The analysis panel's room is kept before the map is laid out (analysis_panel.css),
// as is the speed chart's (speed_chart.css), so building them later moves nothing.
if (track.analysis) document.documentElement.classList.add('has-analysis');
var speedMap = createSpeedMap(track);
showLegendTick();

// The map is what a user looks at first: the chart's series are read and the chart
// and the panel built in the frame after the map's first, not before it.
requestAnimationFrame(function () {
  requestAnimationFrame(function () {
    var chartData = readData('chart-data');
    var series = chartData ? decodeChartData(chartData) : null;
    chartData = null;
    var chart = series ? createSpeedChart(speedMap, series, uPlot) : null;
    var panel = track.analysis ? createAnalysisPanel(speedMap, chart, track.analysis, series) : null;
    document.dispatchEvent(new CustomEvent('speedmapready', {detail: {speedMap: speedMap, chart: chart, panel: panel}}));
    // Once the frame with the chart and the panel is painted, the first idle
    // moments run the map's work once on a sample, so that the user's first
    // view runs compiled code.
    requestAnimationFrame(function () {
      setTimeout(speedMap.warmUp, 0);
    });
  });
});
