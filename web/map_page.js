// Builds the speed map from the track data the engine wrote into #track-data.
// The track arrives once, as compact arrays, and stays in typed arrays: the
// stretches and circles are drawn by L.TrackCanvasLayer (track_canvas_layer.js),
// the speed labels by L.SpeedLabelLayer (speed_label_layer.js), and
// L.Control.FitTrack (fit_track_control.js) brings the whole track into view. One
// shared tooltip and one shared popup serve every point. The START and END pins,
// the scale control and the tile layer are ordinary Leaflet objects.
//
// Contract with Leaflet: these layers use Leaflet 1.9.4's public API only: L.Layer
// (getPane, getEvents, fire), L.Control, L.DomUtil.setPosition/create/remove,
// L.DomEvent, map.getPixelOrigin, containerPointToLayerPoint, getSize, getZoom,
// fitBounds, getBoundsZoom, options.crs.scale, L.CRS.EPSG3857.latLngToPoint,
// L.tooltip/L.popup with openOn,
// and the map's moveend, viewreset, mousemove, mouseout and click events. The
// canvas is drawn with the same rounding as Leaflet's own projection (rounded
// layer points), so a point's pixel is where map.latLngToContainerPoint puts it.
// web/package-lock.json pins Leaflet 1.9.4, which the browser tests check.
//
// What the page offers to other page features (a panel below the map, say):
// the global speedMap holds
//   speedMap.map          the L.Map
//   speedMap.count        the number of track points
//   speedMap.latLngAt(i)  the L.LatLng of point i, or null for a point without a
//                         usable position
//   speedMap.speeds       a Float64Array of each point's speed in km/h as its popup
//                         shows it (two decimals); NaN for "nan", "inf" and "-inf"
// and the map fires
//   'trackpointhover' {index}  when the point tooltip opens on point index
//   'trackpointout'            when it closes
//   'trackpointclick' {index}  when a point's popup opens.
// The body is a flex column whose #map grows (flex: 1), so a panel added after
// #map takes its height from the map.
var speedMap = (function () {
  'use strict';

  var data = JSON.parse(document.getElementById('track-data').textContent);
  var n = data.count;

  L.Icon.Default.imagePath = '';
  L.Icon.Default.mergeOptions(data.icons);

  // Positions come as differences of 1e-7 degree units; points without a usable
  // position are listed in gaps and stay NaN (no stretch, circle or label there).
  var lat = new Float64Array(n), lng = new Float64Array(n);
  var worldX = new Float64Array(n), worldY = new Float64Array(n);
  var crs = L.CRS.EPSG3857;
  var gaps = data.gaps, nextGap = 0, pos = data.positions, k = 0, ulat = 0, ulng = 0, i;
  var south = Infinity, west = Infinity, north = -Infinity, east = -Infinity;
  for (i = 0; i < n; i++) {
    if (nextGap < gaps.length && gaps[nextGap] === i) {
      lat[i] = lng[i] = worldX[i] = worldY[i] = NaN;
      nextGap++;
      continue;
    }
    ulat += pos[k++];
    ulng += pos[k++];
    var la = lat[i] = ulat / 1e7, lo = lng[i] = ulng / 1e7;
    var world = crs.latLngToPoint(L.latLng(la, lo), 0);
    worldX[i] = world.x;
    worldY[i] = world.y;
    if (la < south) south = la;
    if (la > north) north = la;
    if (lo < west) west = lo;
    if (lo > east) east = lo;
  }
  data.positions = data.gaps = null;

  function latLngAt(i) {
    return i >= 0 && i < n && lat[i] === lat[i] ? L.latLng(lat[i], lng[i]) : null;
  }

  // Speed texts stay in the two strings the engine wrote; each point's text is
  // found through its offset, and its number is read once for the choices of the
  // canvas and the labels.
  function textOffsets(text) {
    var starts = new Uint32Array(n + 1), j = 1;
    for (var c = 0; c < text.length && j < n; c++) {
      if (text.charCodeAt(c) === 44) starts[j++] = c + 1;
    }
    starts[n] = text.length + 1;
    return starts;
  }
  var speed1 = data.speed1, speed2 = data.speed2;
  var starts1 = textOffsets(speed1), starts2 = textOffsets(speed2);
  function text1(i) {
    return speed1.slice(starts1[i], starts1[i + 1] - 1);
  }
  function text2(i) {
    return speed2.slice(starts2[i], starts2[i + 1] - 1);
  }
  var speed = new Float64Array(n);
  for (i = 0; i < n; i++) speed[i] = parseFloat(text2(i));

  var palette = data.palette;
  var lineColour = Uint16Array.from(data.lineColours);
  var pointColour = Uint16Array.from(data.pointColours);
  data.lineColours = data.pointColours = null;

  var map = L.map('map');
  var trackBounds = L.latLngBounds([south, west], [north, east]);
  var fitControl = new L.Control.FitTrack(trackBounds).addTo(map);
  if (data.fit && trackBounds.isValid()) fitControl.fit(map);
  else map.setView(data.center, data.zoom);

  L.tileLayer(data.tiles.url, {
    attribution: data.tiles.attribution,
    maxZoom: data.tiles.maxZoom
  }).addTo(map);
  L.control.scale({position: 'bottomright'}).addTo(map);

  var track = new L.TrackCanvasLayer({
    count: n, worldX: worldX, worldY: worldY, speed: speed,
    lineColour: lineColour, pointColour: pointColour, palette: palette, pointStep: data.pointStep
  }, {weight: data.weight}).addTo(map);

  // One tooltip and one popup serve every point; their texts are made when shown.
  var tooltip = L.tooltip();
  var popup = L.popup({maxWidth: 260});
  var hovered = -1;
  track.on('pointover', function (e) {
    hovered = e.index;
    tooltip.setLatLng(latLngAt(e.index)).setContent(text1(e.index) + ' km/h');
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
    popup.setLatLng(latLngAt(i)).setContent('<b>Index</b>: ' + i + '<br><b>Speed</b>: ' + text2(i) + ' km/h');
    popup.openOn(map);
    map.fire('trackpointclick', {index: i});
  });

  var labelPoints = [];
  for (i = 0; i < n; i += data.labelStep) {
    if (lat[i] === lat[i]) labelPoints.push(i);
  }
  new L.SpeedLabelLayer({
    points: Int32Array.from(labelPoints), speeds: speed, worldX: worldX, worldY: worldY,
    text: text1, latLng: latLngAt,
    colour: function (i) {
      return palette[pointColour[i]];
    }
  }).addTo(map);

  // The whole track is the view most asked for after the first: while the page is
  // idle, its zoom level is projected a few chunks at a time, so that "전체 보기"
  // finds that done. (Its labels are placed when it is shown: placing them is one
  // piece of work, too long to hide in an idle moment.)
  if (trackBounds.isValid()) {
    var fitZoom = fitControl.zoom(map);
    var whenIdle = window.requestIdleCallback || function (work) {
      return setTimeout(function () {
        work({timeRemaining: function () { return 10; }});
      }, 50);
    };
    whenIdle(function prepare(deadline) {
      if (!track.prepareZoom(fitZoom, deadline)) whenIdle(prepare);
    });
  }

  if (latLngAt(0)) L.marker(latLngAt(0)).bindTooltip('START').addTo(map);
  if (latLngAt(n - 1)) L.marker(latLngAt(n - 1)).bindTooltip('END').addTo(map);

  return {
    map: map,
    count: n,
    latLngAt: latLngAt,
    speeds: speed
  };
})();
