// Builds the speed map from the track data the engine wrote into #track-data.
// The track arrives once, as compact arrays; the Leaflet objects are made here in
// loops. Lines and circles share one canvas renderer; speed labels are DOM markers,
// so only those whose point is in view exist at any time.
var speedMap = (function () {
  'use strict';

  var data = JSON.parse(document.getElementById('track-data').textContent);
  var n = data.count;

  L.Icon.Default.imagePath = '';
  L.Icon.Default.mergeOptions(data.icons);

  // Positions come as differences of 1e-7 degree units; points without a usable
  // position are listed in gaps and stay null (no line, circle or label there).
  var latlngs = new Array(n);
  var gaps = data.gaps, gapAt = 0, pos = data.positions, k = 0, lat = 0, lon = 0;
  for (var i = 0; i < n; i++) {
    if (gapAt < gaps.length && gaps[gapAt] === i) {
      latlngs[i] = null;
      gapAt++;
      continue;
    }
    lat += pos[k++];
    lon += pos[k++];
    latlngs[i] = L.latLng(lat / 1e7, lon / 1e7);
  }

  var map = L.map('map', {center: data.center, zoom: data.zoom});
  L.tileLayer(data.tiles.url, {
    attribution: data.tiles.attribution,
    maxZoom: data.tiles.maxZoom
  }).addTo(map);
  L.control.scale({position: 'bottomright'}).addTo(map);

  var renderer = L.canvas();
  var palette = data.palette;

  var lineColours = data.lineColours;
  var lineOptions = {weight: data.weight, opacity: 0.9, interactive: false, renderer: renderer};
  var lines = L.layerGroup();
  for (i = 0; i + 1 < n; i++) {
    if (!latlngs[i] || !latlngs[i + 1]) continue;
    lineOptions.color = palette[lineColours[i]];
    lines.addLayer(L.polyline([latlngs[i], latlngs[i + 1]], lineOptions));
  }
  lines.addTo(map);

  var speed1 = data.speed1.split(',');
  var speed2 = data.speed2.split(',');
  var pointColours = data.pointColours;

  // One tooltip and one popup serve every circle; their texts are made when shown.
  var circles = L.featureGroup();
  var circleOptions = {radius: 4, weight: 1, fillOpacity: 0.9, renderer: renderer};
  for (i = 0; i < n; i += data.pointStep) {
    if (!latlngs[i]) continue;
    circleOptions.color = circleOptions.fillColor = palette[pointColours[i]];
    var circle = L.circleMarker(latlngs[i], circleOptions);
    circle.pointIndex = i;
    circles.addLayer(circle);
  }
  circles.bindTooltip(function (layer) {
    return speed1[layer.pointIndex] + ' km/h';
  });
  circles.bindPopup(function (layer) {
    var i = layer.pointIndex;
    return '<b>Index</b>: ' + i + '<br><b>Speed</b>: ' + speed2[i] + ' km/h';
  }, {maxWidth: 260});
  circles.addTo(map);

  var LABEL_STYLE = 'display:inline-block; padding:2px 6px; border-radius:6px; ' +
    'background:rgba(255,255,255,0.75); border:1px solid rgba(0,0,0,0.25); ' +
    'box-shadow: 0 1px 2px rgba(0,0,0,0.15); font-size:12px; font-weight:700; color:';
  var LABEL_STYLE_END = '; white-space:nowrap; transform: translate(10px, -10px)';

  function makeLabel(i) {
    return L.marker(latlngs[i], {
      icon: L.divIcon({
        className: '',
        iconSize: null,
        html: '<div style="' + LABEL_STYLE + palette[pointColours[i]] + LABEL_STYLE_END + '">' +
          speed1[i] + '</div>'
      }),
      interactive: false,
      keyboard: false
    });
  }

  // Every label whose point is in view is on the map, and no other: thousands of
  // DOM markers would make each pan and zoom crawl.
  var labels = L.layerGroup().addTo(map);
  var shown = new Map();
  function refreshLabels() {
    var view = map.getBounds();
    var step = data.labelStep;
    var wanted = new Map();
    for (var i = 0; i < n; i += step) {
      var ll = latlngs[i];
      if (ll && view.contains(ll)) {
        var label = shown.get(i);
        if (!label) labels.addLayer(label = makeLabel(i));
        wanted.set(i, label);
      }
    }
    shown.forEach(function (label, i) {
      if (!wanted.has(i)) labels.removeLayer(label);
    });
    shown = wanted;
  }
  refreshLabels();
  map.on('moveend', refreshLabels);

  if (latlngs[0]) L.marker(latlngs[0]).bindTooltip('START').addTo(map);
  if (latlngs[n - 1]) L.marker(latlngs[n - 1]).bindTooltip('END').addTo(map);

  return map;
})();
