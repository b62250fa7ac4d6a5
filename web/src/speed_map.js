// Builds the speed map from the decoded track data (page_data.js). The track
// stays in typed arrays: the stretches and circles are drawn by TrackCanvasLayer
// (track_canvas_layer.js), the speed labels by SpeedLabelLayer
// (speed_label_layer.js), and FitTrackControl (fit_track_control.js) brings the
// whole track into view. One shared tooltip and one shared popup serve every point.
// The START and END pins and the scale control are ordinary Leaflet objects; the
// base maps and their control are base_layers.js's, the notice of a first view
// without the track view_notice.js's.
//
// Contract with Leaflet: these layers use Leaflet 1.9.4's public API only: L.Layer
// (getPane, getEvents, fire), L.Control, L.DomUtil.setPosition/create/remove,
// L.DomEvent, map.getPixelOrigin, containerPointToLayerPoint, getSize, getZoom,
// fitBounds, getBoundsZoom, options.crs.scale, L.CRS.EPSG3857.latLngToPoint (written out
// with L.Projection.SphericalMercator's R and MAX_LATITUDE and L.CRS.EPSG3857.scale),
// L.tooltip/L.popup with openOn,
// and the map's moveend, viewreset, mousemove, mouseout and click events. The
// canvas is drawn with the same rounding as Leaflet's own projection (rounded
// layer points), so a point's pixel is where map.latLngToContainerPoint puts it.
// web/package-lock.json pins Leaflet 1.9.4, which the browser tests check.
//
// What the map offers to the other page features (chart, analysis panel) is the
// object createSpeedMap returns, handed to them by the page (page.js):
//   map          the L.Map
//   count        the number of track points
//   latLngAt(i)  the L.LatLng of point i, or null for a point without a usable position
//   speeds       a Float64Array of each point's speed in km/h as its popup shows it
//                (two decimals); NaN for "nan", "inf" and "-inf"
//   focus(ranges)  shows the points of each [from, to] alone in full colour, the
//                rest faint; focus(null) shows the whole track again
//   focused()    the ranges focus was last given (null: the whole track)
//   popupExtras  functions (i) -> [label, text, copyable] adding lines to point i's popup
//   warmUp()     runs the work of a view once on a small sample, in idle moments,
//                so that the first view asked for runs compiled code (shows nothing)
// and the map fires
//   'trackpointhover' {index}  when the point tooltip opens on point index
//   'trackpointout'            when it closes
//   'trackpointclick' {index}  when a point's popup opens.
// The body is a flex column whose #map grows (flex: 1), so a panel added after
// #map takes its height from the map.
import L from 'leaflet';
import {addBaseLayers} from './base_layers.js';
import {FitTrackControl} from './fit_track_control.js';
import {SpeedLabelLayer} from './speed_label_layer.js';
import {TrackCanvasLayer} from './track_canvas_layer.js';
import {UnitControl} from './unit_control.js';
import {availableUnits, currentUnit, formatSpeed, paceSuits, setUnit, unitLabel} from './units.js';
import {setTimesZoned} from './clock.js';
import {addViewNotice} from './view_notice.js';
import {whenIdleFirst} from './idle.js';
import {fixedCoordinates} from './track_projection.js';

export function createSpeedMap(data) {
  var n = data.count;

  L.Icon.Default.imagePath = '';
  L.Icon.Default.mergeOptions(data.icons);

  // Zoom-0 pixels of each point, for the canvas and the labels; NaN without a position.
  // L.CRS.EPSG3857.latLngToPoint(latLng, 0) written out with its own constants and
  // the same operations in the same order, so that the values are the same to the
  // bit, without two objects made per point.
  var lat = data.lat, lng = data.lng, i;
  var worldX = new Float64Array(n), worldY = new Float64Array(n);
  var mercator = L.Projection.SphericalMercator, R = mercator.R, maxLat = mercator.MAX_LATITUDE;
  var d = Math.PI / 180, scale = 0.5 / (Math.PI * R), zoom0 = L.CRS.EPSG3857.scale(0);
  var south = Infinity, west = Infinity, north = -Infinity, east = -Infinity;
  for (i = 0; i < n; i++) {
    var la = lat[i], lo = lng[i];
    if (la !== la) {
      worldX[i] = worldY[i] = NaN;
      continue;
    }
    var sin = Math.sin(Math.max(Math.min(maxLat, la), -maxLat) * d);
    worldX[i] = zoom0 * (scale * (R * lo * d) + 0.5);
    worldY[i] = zoom0 * (-scale * (R * Math.log((1 + sin) / (1 - sin)) / 2) + 0.5);
    if (la < south) south = la;
    if (la > north) north = la;
    if (lo < west) west = lo;
    if (lo > east) east = lo;
  }

  // The same in fixed point, from which the track layer reaches a zoom level's pixels.
  var fixed = fixedCoordinates(worldX, worldY);

  function latLngAt(i) {
    return i >= 0 && i < n && lat[i] === lat[i] ? L.latLng(lat[i], lng[i]) : null;
  }

  var text1 = data.speedText1, text2 = data.speedText2, speed = data.speed;
  // A point's speed as text in the page's unit: in km/h the engine's own texts;
  // in another unit converted, where a speed that isn't a number keeps its text.
  function speedTextAt(i, decimals) {
    if (currentUnit() === 'km/h' || speed[i] !== speed[i]) return decimals === 1 ? text1(i) : text2(i);
    return formatSpeed(speed[i], decimals);
  }
  var palette = data.palette, lineColour = data.lineColour, pointColour = data.pointColour;

  var map = L.map('map');
  var trackBounds = L.latLngBounds([south, west], [north, east]);
  var fitControl = new FitTrackControl(trackBounds).addTo(map);
  if (data.fit && trackBounds.isValid()) fitControl.fit(map);
  else map.setView(data.center, data.zoom);
  if (trackBounds.isValid()) {
    addViewNotice(map, lat, lng, function () {
      fitControl.fit(map);
    });
  }

  addBaseLayers(map, data.tiles);
  L.control.scale({position: 'bottomright'}).addTo(map);

  // The unit the page opens with; pace only where the track suits it.
  var units = availableUnits(paceSuits(speed));
  setUnit(units.indexOf(data.unit) >= 0 ? data.unit : 'km/h');
  setTimesZoned(data.timesZoned);
  new UnitControl(units, data.timesZoned === true).addTo(map);

  var track = new TrackCanvasLayer({
    count: n, worldX: worldX, worldY: worldY, fixedX: fixed.fixedX, fixedY: fixed.fixedY, speed: speed,
    lineColour: lineColour, pointColour: pointColour, palette: palette, pointStep: data.pointStep
  }, {weight: data.weight}).addTo(map);

  // Lines other page features add to a point's popup: [label, text, copyable].
  var popupExtras = [];
  function popupContent(i) {
    var html = '<b>Index</b>: ' + i + '<br><b>Speed</b>: ' + speedTextAt(i, 2) + ' ' + unitLabel();
    popupExtras.forEach(function (extra) {
      var line = extra(i);
      if (!line) return;
      html += '<br><b>' + line[0] + '</b>: ' + (line[2]
        ? '<input class="track-copy-text" readonly size="' + line[1].length + '" value="' + line[1] + '">' +
          ' <button type="button" class="track-copy">Copy</button>'
        : line[1]);
    });
    return html;
  }
  // A copy button copies the text beside it (selected, for a browser that refuses the clipboard).
  map.on('popupopen', function (e) {
    var root = e.popup.getElement(), button = root && root.querySelector('.track-copy');
    if (!button) return;
    L.DomEvent.on(button, 'click', function () {
      var field = button.previousElementSibling;
      field.select();
      if (navigator.clipboard) navigator.clipboard.writeText(field.value).catch(function () {});
    });
  });

  // One tooltip and one popup serve every point; their texts are made when shown.
  var tooltip = L.tooltip();
  var popup = L.popup({maxWidth: 260});
  var hovered = -1, popupPoint = -1;
  track.on('pointover', function (e) {
    hovered = e.index;
    tooltip.setLatLng(latLngAt(e.index)).setContent(speedTextAt(e.index, 1) + ' ' + unitLabel());
    if (map.hasLayer(tooltip)) tooltip.update(); else tooltip.openOn(map);
    map.fire('trackpointhover', {index: e.index});
  });
  track.on('pointout', function () {
    if (hovered < 0) return;
    hovered = -1;
    map.removeLayer(tooltip);
    map.fire('trackpointout');
  });
  track.on('pointclick', function (e) {
    var i = e.index;
    popupPoint = i;
    popup.setLatLng(latLngAt(i)).setContent(popupContent(i));
    popup.openOn(map);
    map.fire('trackpointclick', {index: i});
  });

  var labelPoints = [];
  for (i = 0; i < n; i += data.labelStep) {
    if (lat[i] === lat[i]) labelPoints.push(i);
  }
  var labels = new SpeedLabelLayer({
    points: Int32Array.from(labelPoints), speeds: speed, worldX: worldX, worldY: worldY,
    text: function (i) { return speedTextAt(i, 1); }, latLng: latLngAt,
    // A speed has no more digits in mph, knots or m/s than in km/h, so room for
    // the km/h text is room for those: a switch among them keeps the labels'
    // places. Pace (m:ss) can be wider; its labels keep room for both texts.
    widthTexts: function (i) {
      return currentUnit() === 'pace' ? [text1(i), speedTextAt(i, 1)] : [text1(i)];
    },
    placementKey: function () { return currentUnit() === 'pace' ? 'pace' : 'speed'; },
    colour: function (i) {
      return palette[pointColour[i]];
    }
  }).addTo(map);

  // Another unit: the labels are placed again (their widths change), and an open
  // tooltip or popup shows the new text.
  document.addEventListener('speedunitchange', function () {
    labels.refreshTexts();
    if (hovered >= 0 && map.hasLayer(tooltip)) tooltip.setContent(speedTextAt(hovered, 1) + ' ' + unitLabel());
    if (popupPoint >= 0 && map.hasLayer(popup)) popup.setContent(popupContent(popupPoint));
  });

  // The whole track is the view most asked for after the first: its zoom level
  // (at the map's size then) is the first the track layer readies while the page
  // is idle, so that "전체 보기" finds it done. (Its labels are placed when it is
  // shown: placing them is one piece of work, too long to hide in an idle moment.)
  if (trackBounds.isValid()) {
    track.readyFirst(function () {
      return fitControl.zoom(map);
    });
  }

  if (latLngAt(0)) L.marker(latLngAt(0)).bindTooltip('START').addTo(map);
  if (latLngAt(n - 1)) L.marker(latLngAt(n - 1)).bindTooltip('END').addTo(map);

  // Parts of the track in full colour over the whole track drawn faint: a canvas
  // layer over each part's points, starting on a circle step so that its circles
  // fall where the whole track's do.
  var focusLayers = [], focusedRanges = null;
  function focus(ranges) {
    focusedRanges = ranges ? ranges.map(function (range) { return range.slice(); }) : null;
    focusLayers.forEach(function (layer) { map.removeLayer(layer); });
    focusLayers = [];
    track.setFaint(!!ranges);
    (ranges || []).forEach(function (range) {
      var from = range[0] - range[0] % data.pointStep, to = Math.min(n - 1, range[1]);
      focusLayers.push(new TrackCanvasLayer({
        count: to - from + 1, worldX: worldX.subarray(from, to + 1), worldY: worldY.subarray(from, to + 1),
        fixedX: fixed.fixedX.subarray(from, to + 1), fixedY: fixed.fixedY.subarray(from, to + 1),
        speed: speed.subarray(from, to + 1), lineColour: lineColour.subarray(from, to),
        pointColour: pointColour.subarray(from, to + 1), palette: palette, pointStep: data.pointStep
      }, {weight: data.weight, interactive: false}).addTo(map));
    });
  }

  // The track layer's and the labels' work for a view, run once on a few
  // thousand points at the whole track's level, in the first idle moments (the
  // stamps readied first, each piece in a moment of its own), ahead of the idle
  // work already waiting (readying levels): the fit may be clicked at once.
  function warmUp() {
    if (!trackBounds.isValid()) return;
    var zoom = fitControl.zoom(map);
    whenIdleFirst(function () {
      track.readyStamps();
    });
    whenIdleFirst(function () {
      track.warmUp(zoom);
    });
    whenIdleFirst(function () {
      labels.warmUp(zoom);
    });
  }

  return {
    map: map,
    count: n,
    latLngAt: latLngAt,
    speeds: speed,
    focus: focus,
    focused: function () { return focusedRanges; },
    popupExtras: popupExtras,
    warmUp: warmUp
  };
}
