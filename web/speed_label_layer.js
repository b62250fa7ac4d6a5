// L.SpeedLabelLayer: the speed labels beside every label_step-th point, placed so
// that no two boxes overlap.
//
// At each zoom level the candidates are placed greedily over the whole track, in
// one fixed order of importance: first the local speed extremes along the track
// (the slowest point of a corner, the top of a straight), the ones that stay the
// extreme over the longest stretch first, then the others in track order. A label
// is placed only where its box meets no label placed before it. Because the
// placement depends on the zoom alone, panning never moves a label to its
// neighbour; only the placed labels inside the view become DOM markers, so their
// number follows the screen, not the track.
(function () {
  'use strict';

  var BOX_STYLE = 'display:inline-block; padding:2px 6px; border-radius:6px; ' +
    'background:rgba(255,255,255,0.75); border:1px solid rgba(0,0,0,0.25); ' +
    'box-shadow: 0 1px 2px rgba(0,0,0,0.15); font-size:12px; font-weight:700; color:';
  var BOX_STYLE_END = '; white-space:nowrap; transform: translate(10px, -10px)';
  var CELL_W = 64, CELL_H = 32;     // pixels per cell of the placement grid
  var RANK_LIMIT = 67108864;       // 2^26: ranks and candidate numbers both fit below

  function boxHtml(text, colour) {
    return '<div style="' + BOX_STYLE + colour + BOX_STYLE_END + '">' + text + '</div>';
  }

  // How far (in candidates) each candidate stays the extreme: the distance to the
  // nearest candidate on either side that is strictly faster (for a maximum) or
  // strictly slower (for a minimum), whichever reach is longer. 1 means neither.
  function extremeReach(speeds) {
    var m = speeds.length, reach = new Float64Array(m), stack = new Int32Array(m);
    function pass(from, to, dir, beats, combine) {
      var top = 0;
      for (var j = from; j !== to; j += dir) {
        while (top > 0 && !beats(speeds[stack[top - 1]], speeds[j])) top--;
        var d = top > 0 ? Math.abs(j - stack[top - 1]) : Infinity;
        combine(j, d);
        stack[top++] = j;
      }
    }
    var faster = function (a, b) { return a > b; }, slower = function (a, b) { return a < b; };
    var maxReach = new Float64Array(m), minReach = new Float64Array(m);
    pass(0, m, 1, faster, function (j, d) { maxReach[j] = d; });
    pass(m - 1, -1, -1, faster, function (j, d) { maxReach[j] = Math.min(maxReach[j], d); });
    pass(0, m, 1, slower, function (j, d) { minReach[j] = d; });
    pass(m - 1, -1, -1, slower, function (j, d) { minReach[j] = Math.min(minReach[j], d); });
    for (var j = 0; j < m; j++) reach[j] = Math.max(maxReach[j], minReach[j]);
    return reach;
  }

  // Candidate numbers in placement order: extremes by falling reach, then track order.
  function placementOrder(speeds) {
    var reach = extremeReach(speeds), m = speeds.length, keys = new Float64Array(m);
    for (var j = 0; j < m; j++) {
      var rank = reach[j] >= 2 ? RANK_LIMIT - 1 - Math.min(reach[j], RANK_LIMIT - 2) : RANK_LIMIT - 1;
      keys[j] = rank * RANK_LIMIT + j;
    }
    keys.sort();
    var order = new Int32Array(m);
    for (j = 0; j < m; j++) order[j] = keys[j] % RANK_LIMIT;
    return order;
  }

  // Grid cells to chains of items: open addressing on typed arrays, growing as needed.
  function CellTable(capacity) {
    var size = 1024;
    while (size < capacity) size *= 2;
    this.keys = new Float64Array(size).fill(-1);
    this.heads = new Int32Array(size);
    this.item = new Int32Array(capacity);
    this.next = new Int32Array(capacity);
    this.entries = 0;
  }
  CellTable.prototype.slot = function (key) {
    var mask = this.keys.length - 1, s = ((key % 2147483647) * 2654435761) % this.keys.length;
    s = (s < 0 ? -s : s) & mask;
    while (this.keys[s] !== -1 && this.keys[s] !== key) s = (s + 1) & mask;
    return s;
  };
  CellTable.prototype.first = function (key) {
    var s = this.slot(key);
    return this.keys[s] === key ? this.heads[s] : -1;
  };
  CellTable.prototype.add = function (key, item) {
    if (this.entries === this.item.length || this.entries * 2 > this.keys.length) this.grow();
    var s = this.slot(key), e = this.entries++;
    this.item[e] = item;
    this.next[e] = this.keys[s] === key ? this.heads[s] : -1;
    this.keys[s] = key;
    this.heads[s] = e;
  };
  CellTable.prototype.grow = function () {
    var old = this, bigger = new CellTable(this.item.length * 2);
    bigger.item.set(old.item);
    bigger.next.set(old.next);
    bigger.entries = old.entries;
    for (var s = 0; s < old.keys.length; s++) {
      if (old.keys[s] === -1) continue;
      var t = bigger.slot(old.keys[s]);
      bigger.keys[t] = old.keys[s];
      bigger.heads[t] = old.heads[s];
    }
    this.keys = bigger.keys;
    this.heads = bigger.heads;
    this.item = bigger.item;
    this.next = bigger.next;
  };

  L.SpeedLabelLayer = L.Layer.extend({
    // labels: {points (Int32Array of point indices), speeds (for the order),
    // text(i), colour(i), latLng(i), worldX, worldY (zoom-0 pixels per point)}
    initialize: function (labels) {
      this._labels = labels;
      var speeds = new Float64Array(labels.points.length);
      for (var j = 0; j < speeds.length; j++) {
        var s = labels.speeds[labels.points[j]];
        speeds[j] = s === s ? s : 0;
      }
      this._order = placementOrder(speeds);
      this._placedAt = {};
      this._markers = new Map();
    },

    onAdd: function (map) {
      this._group = L.layerGroup().addTo(map);
      this._measureBoxes();
      this._update();
    },

    onRemove: function (map) {
      map.removeLayer(this._group);
      this._markers.clear();
    },

    getEvents: function () {
      return {moveend: this._update};
    },

    // The candidates placed at a zoom level, in track order.
    placedAt: function (zoom) {
      var placed = this._placedAt[zoom];
      if (!placed) {
        placed = this._placedAt[zoom] = this._place(zoom);
      }
      return placed;
    },

    // The box of a label relative to its point, measured once from a real label,
    // and the text widths from the same font.
    _measureBoxes: function () {
      var probe = L.DomUtil.create('div', 'leaflet-marker-icon', this._map.getPanes().markerPane);
      probe.style.visibility = 'hidden';
      probe.innerHTML = boxHtml('0', '#000000');
      var box = probe.firstChild.getBoundingClientRect(), anchor = probe.getBoundingClientRect();
      var font = getComputedStyle(probe.firstChild).font;
      L.DomUtil.remove(probe);
      var ctx = document.createElement('canvas').getContext('2d');
      ctx.font = font;
      var zeroWidth = ctx.measureText('0').width;
      this._box = {
        dx: Math.floor(box.left - anchor.left), dy: Math.floor(box.top - anchor.top),
        frame: box.width - zeroWidth, height: Math.ceil(box.height) + 1
      };
      var widths = {};
      this._textWidth = function (text) {
        var w = widths[text];
        if (w === undefined) w = widths[text] = ctx.measureText(text).width;
        return w;
      };
    },

    _place: function (zoom) {
      var labels = this._labels, order = this._order, box = this._box, m = order.length;
      var scale = this._map.options.crs.scale(zoom) / this._map.options.crs.scale(0);
      // Placed boxes, and for each grid cell a chain of the boxes that reach into it,
      // kept in typed arrays: at close zoom levels most candidates are placed.
      var placed = new Int32Array(m), placedX = new Float64Array(m), placedY = new Float64Array(m),
        placedW = new Float64Array(m), count = 0;
      var cells = new CellTable(m * 4);
      for (var k = 0; k < m; k++) {
        var j = order[k], i = labels.points[j];
        var x = Math.round(labels.worldX[i] * scale) + box.dx, y = Math.round(labels.worldY[i] * scale) + box.dy;
        var w = Math.ceil(this._textWidth(labels.text(i)) + box.frame) + 1, h = box.height;
        var c0 = Math.floor(x / CELL_W), c1 = Math.floor((x + w) / CELL_W);
        var r0 = Math.floor(y / CELL_H), r1 = Math.floor((y + h) / CELL_H);
        var free = true;
        for (var c = c0; c <= c1 && free; c++) {
          for (var r = r0; r <= r1 && free; r++) {
            for (var e = cells.first(c * RANK_LIMIT + r); e >= 0; e = cells.next[e]) {
              var p = cells.item[e];
              if (x < placedX[p] + placedW[p] && placedX[p] < x + w && y < placedY[p] + h && placedY[p] < y + h) {
                free = false;
                break;
              }
            }
          }
        }
        if (!free) continue;
        placed[count] = j;
        placedX[count] = x;
        placedY[count] = y;
        placedW[count] = w;
        for (c = c0; c <= c1; c++) {
          for (r = r0; r <= r1; r++) cells.add(c * RANK_LIMIT + r, count);
        }
        count++;
      }
      return placed.slice(0, count).sort();
    },

    _makeMarker: function (i) {
      var labels = this._labels;
      return L.marker(labels.latLng(i), {
        icon: L.divIcon({className: '', iconSize: null, html: boxHtml(labels.text(i), labels.colour(i))}),
        interactive: false,
        keyboard: false
      });
    },

    // Markers for the placed labels whose box meets the view; the others go.
    _update: function () {
      var map = this._map, labels = this._labels, box = this._box;
      var zoom = map.getZoom(), placed = this.placedAt(zoom);
      var scale = map.options.crs.scale(zoom) / map.options.crs.scale(0);
      var origin = map.getPixelOrigin(), topLeft = map.containerPointToLayerPoint([0, 0]), size = map.getSize();
      var x0 = origin.x + topLeft.x, y0 = origin.y + topLeft.y, x1 = x0 + size.x, y1 = y0 + size.y;
      var wanted = new Map();
      for (var k = 0; k < placed.length; k++) {
        var i = labels.points[placed[k]];
        var x = Math.round(labels.worldX[i] * scale) + box.dx, y = Math.round(labels.worldY[i] * scale) + box.dy;
        if (x > x1 || y > y1 || x + 120 < x0 || y + box.height < y0) continue;
        var marker = this._markers.get(i);
        if (!marker) this._group.addLayer(marker = this._makeMarker(i));
        wanted.set(i, marker);
      }
      var group = this._group;
      this._markers.forEach(function (m, i) {
        if (!wanted.has(i)) group.removeLayer(m);
      });
      this._markers = wanted;
    }
  });
})();
