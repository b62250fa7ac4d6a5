// Builds the speed map from the track data the engine wrote into #track-data.
// The track arrives once, as compact arrays, and the Leaflet objects are made here
// in loops: one line per stretch and one circle per marked point, all drawn on one
// canvas; speed labels are DOM markers, so only those whose point is in view exist.
// A track has hundreds of thousands of these objects, which is why the classes
// below trim Leaflet's per-object work (shared style objects, no clipping of
// two-point lines, drawing only what lies on the canvas).
//
// Contract with Leaflet: this script reaches into private members of Leaflet
// 1.9.4, which web/package-lock.json pins and the browser tests check. The canvas
// renderer subclass overrides L.Canvas's _extendRedrawBounds, _redraw, _reset and
// _onZoomEnd and reads its _bounds, _redrawBounds, _map, _center, _zoom and
// _postponeUpdatePaths (to redraw only the view and to skip a second projection
// after a zoom); the stretch and point classes set L.Polyline's _latlngs, _rings,
// _parts and L.CircleMarker's _latlng, _point, _radius directly, override their
// _project and _update, and share one _eventParents. A Leaflet upgrade must be
// checked against these names.
//
// What the page offers to other page features (a panel below the map, say):
// the global speedMap holds
//   speedMap.map          the L.Map
//   speedMap.count        the number of track points
//   speedMap.latLngAt(i)  the L.LatLng of point i, or null for a point without a
//                         usable position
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
  var palette = data.palette;

  L.Icon.Default.imagePath = '';
  L.Icon.Default.mergeOptions(data.icons);

  // Positions come as differences of 1e-7 degree units; points without a usable
  // position are listed in gaps and stay null (no line, circle or label there).
  var latlngs = new Array(n);
  var gaps = data.gaps, nextGap = 0, pos = data.positions, k = 0, lat = 0, lon = 0, i;
  for (i = 0; i < n; i++) {
    if (nextGap < gaps.length && gaps[nextGap] === i) {
      latlngs[i] = null;
      nextGap++;
      continue;
    }
    lat += pos[k++];
    lon += pos[k++];
    latlngs[i] = L.latLng(lat / 1e7, lon / 1e7);
  }

  // Only layers that lie on the canvas can show: a redraw skips the rest, so that
  // its cost follows the view rather than the whole track.
  var TrackCanvas = L.Canvas.extend({
    _extendRedrawBounds: function (layer) {
      if (layer._pxBounds && this._bounds && !this._bounds.intersects(layer._pxBounds)) return;
      L.Canvas.prototype._extendRedrawBounds.call(this, layer);
    },
    _redraw: function () {
      var view = this._bounds, dirty = this._redrawBounds;
      if (view && dirty) {
        this._redrawBounds = L.bounds(
          [Math.max(view.min.x, dirty.min.x), Math.max(view.min.y, dirty.min.y)],
          [Math.min(view.max.x, dirty.max.x), Math.min(view.max.y, dirty.max.y)]);
      } else if (view) {
        this._redrawBounds = L.bounds(view.min, view.max);
      }
      L.Canvas.prototype._redraw.call(this);
    },
    // A zoom without animation fires zoomend and then viewreset; both make every
    // layer project itself. The second time changes nothing, so skip its loop.
    _reset: function () {
      var map = this._map;
      if (this._projectedZoom === map.getZoom() && this._projectedOrigin.equals(map.getPixelOrigin())) {
        this._update();
        this._updateTransform(this._center, this._zoom);
        if (this._postponeUpdatePaths) {
          this._postponeUpdatePaths = false;
          this._updatePaths();
        }
        return;
      }
      L.Canvas.prototype._reset.call(this);
      this._rememberProjection();
    },
    _onZoomEnd: function () {
      L.Canvas.prototype._onZoomEnd.call(this);
      this._rememberProjection();
    },
    _rememberProjection: function () {
      this._projectedZoom = this._map.getZoom();
      this._projectedOrigin = this._map.getPixelOrigin();
    }
  });
  var renderer = new TrackCanvas();

  // Style objects shared by every object of one colour; nothing changes a style later.
  function styles(base, make) {
    return palette.map(function (colour) {
      var style = Object.create(base);
      make(style, colour);
      style.renderer = renderer;
      return style;
    });
  }

  // Every line and circle is drawn at the screen position of a track point, so
  // each point is projected once per view into one shared Point (updated in
  // place), instead of once per object into new ones: a zoom then allocates
  // almost nothing, which keeps the garbage collector out of the redraw.
  var crs = L.CRS.EPSG3857;
  var worldX = new Float64Array(n), worldY = new Float64Array(n);
  var layerPoints = new Array(n);
  for (i = 0; i < n; i++) {
    if (!latlngs[i]) continue;
    var p0 = crs.latLngToPoint(latlngs[i], 0);
    worldX[i] = p0.x;
    worldY[i] = p0.y;
    layerPoints[i] = new L.Point(0, 0);
  }
  var projectedZoom = NaN, projectedOrigin = null;
  // Same arithmetic as map.latLngToLayerPoint: scale, round, subtract the pixel origin.
  function projectTrack(map) {
    var zoom = map.getZoom(), origin = map.getPixelOrigin();
    if (zoom === projectedZoom && origin.equals(projectedOrigin)) return;
    var scale = crs.scale(zoom) / crs.scale(0);
    for (var i = 0; i < n; i++) {
      var p = layerPoints[i];
      if (!p) continue;
      p.x = Math.round(worldX[i] * scale) - origin.x;
      p.y = Math.round(worldY[i] * scale) - origin.y;
    }
    projectedZoom = zoom;
    projectedOrigin = origin;
  }

  function setBounds(layer, minX, minY, maxX, maxY) {
    var b = layer._pxBounds;
    if (!b) {
      b = layer._pxBounds = new L.Bounds();
      b.min = new L.Point(minX, minY);
      b.max = new L.Point(maxX, maxY);
      return;
    }
    b.min.x = minX;
    b.min.y = minY;
    b.max.x = maxX;
    b.max.y = maxY;
  }

  // The track's own layer classes are plain constructors over Leaflet's prototypes:
  // Leaflet's generic constructor would give each object an options object of its
  // own, only for it to be replaced by the shared style.
  function subclass(Base, constructor, members) {
    constructor.prototype = L.extend(Object.create(Base.prototype), members, {constructor: constructor});
    return constructor;
  }

  // One stretch: a line between points i and i + 1. Canvas drawing needs neither
  // the clipping nor the simplification Leaflet does for long lines and SVG.
  var Stretch = subclass(L.Polyline, function (i, style) {
    this.options = style;
    this._latlngs = [latlngs[i], latlngs[i + 1]];
    this._rings = this._parts = [[layerPoints[i], layerPoints[i + 1]]];
  }, {
    getAttribution: null,
    getBounds: function () {
      return L.latLngBounds(this._latlngs);
    },
    _project: function () {
      projectTrack(this._map);
      var a = this._rings[0][0], b = this._rings[0][1], w = this._clickTolerance();
      setBounds(this, Math.min(a.x, b.x) - w, Math.min(a.y, b.y) - w,
        Math.max(a.x, b.x) + w, Math.max(a.y, b.y) + w);
    },
    _update: function () {
      if (this._map) this._updatePath();
    }
  });

  var TrackPoint = subclass(L.CircleMarker, function (i, style) {
    this.options = style;
    this._latlng = latlngs[i];
    this._point = layerPoints[i];
    this._radius = style.radius;
    this.pointIndex = i;
  }, {
    getAttribution: null,
    _project: function () {
      projectTrack(this._map);
      var p = this._point, r = this._radius + this._clickTolerance();
      setBounds(this, p.x - r, p.y - r, p.x + r, p.y + r);
    }
  });

  var map = L.map('map', {center: data.center, zoom: data.zoom, renderer: renderer});
  L.tileLayer(data.tiles.url, {
    attribution: data.tiles.attribution,
    maxZoom: data.tiles.maxZoom
  }).addTo(map);
  L.control.scale({position: 'bottomright'}).addTo(map);

  // Groups go on the map first, so that each object is added once, not gathered later.
  var lineStyles = styles(L.Polyline.prototype.options, function (s, colour) {
    s.color = colour;
    s.weight = data.weight;
    s.opacity = 0.9;
    s.interactive = false;
  });
  var lineColours = data.lineColours;
  var lines = L.layerGroup().addTo(map);
  for (i = 0; i + 1 < n; i++) {
    if (latlngs[i] && latlngs[i + 1]) {
      lines.addLayer(new Stretch(i, lineStyles[lineColours[i]]));
    }
  }

  var speed1 = data.speed1.split(',');
  var speed2 = data.speed2.split(',');
  var pointColours = data.pointColours;

  // One tooltip and one popup serve every circle; their texts are made when shown.
  var circles = L.featureGroup().addTo(map);
  // Every circle passes its pointer events to this one group; the parent table is
  // shared by all of them instead of being made once per circle.
  TrackPoint.prototype._eventParents = {};
  circles.bindTooltip(function (circle) {
    return speed1[circle.pointIndex] + ' km/h';
  });
  circles.on('tooltipopen', function (e) {
    map.fire('trackpointhover', {index: e.propagatedFrom.pointIndex});
  });
  circles.on('tooltipclose', function () {
    map.fire('trackpointout');
  });
  circles.on('popupopen', function (e) {
    map.fire('trackpointclick', {index: e.propagatedFrom.pointIndex});
  });
  circles.bindPopup(function (circle) {
    var i = circle.pointIndex;
    return '<b>Index</b>: ' + i + '<br><b>Speed</b>: ' + speed2[i] + ' km/h';
  }, {maxWidth: 260});
  var circleStyles = styles(L.CircleMarker.prototype.options, function (s, colour) {
    s.radius = 4;
    s.color = colour;
    s.weight = 1;
    s.fillColor = colour;
    s.fillOpacity = 0.9;
  });
  for (i = 0; i < n; i += data.pointStep) {
    if (latlngs[i]) circles.addLayer(new TrackPoint(i, circleStyles[pointColours[i]]));
  }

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

  // Every label whose point is in view is on the map, and few others: thousands of
  // DOM markers would make each pan and zoom crawl.
  var labels = L.layerGroup().addTo(map);
  var shown = new Map();
  function refreshLabels() {
    var view = map.getBounds().pad(0.1);
    var wanted = new Map();
    for (var i = 0; i < n; i += data.labelStep) {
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

  return {
    map: map,
    count: n,
    latLngAt: function (i) {
      return latlngs[i] || null;
    }
  };
})();
