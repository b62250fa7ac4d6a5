// SpeedLabelLayer: the speed labels beside every label_step-th point, placed so
// that no two boxes overlap.
//
// Candidates are placed greedily in one fixed order of importance: first the local
// speed extremes along the track (the slowest point of a corner, the top of a
// straight), the ones that stay the extreme over the longest stretch first, then
// the others in track order. A label is placed only where its box meets no label
// placed before it. Placement is done per zoom level and per region of the map
// (square pieces of the pixel plane), only for the regions around the view (at far
// zoom levels, where the whole track is little larger than the view, for all of
// it): the regions a view needs are placed together, after the regions placed
// before, and stay as placed for that zoom level. So panning never moves a label to its
// neighbour, the work follows the screen rather than the track, and only the
// placed labels inside the view become elements (kept and reused as the view moves).
import L from 'leaflet';
import {whenIdle} from './idle.js';
import {BLOCK, PLACED_VIEWS, PixelSet, REACH, REGION, ZoomPlacement, placementOrder, regionKey} from './label_placement.js';

var BOX_STYLE = 'display:inline-block; padding:2px 6px; border-radius:6px; ' +
  'background:rgba(255,255,255,0.75); border:1px solid rgba(0,0,0,0.25); ' +
  'box-shadow: 0 1px 2px rgba(0,0,0,0.15); font-size:12px; font-weight:700; color:';
var BOX_STYLE_END = '; white-space:nowrap; transform: translate(10px, -10px)';

// Blocks of candidates (BLOCK each) that warmUp places.
var WARM_BLOCKS = 48;

function boxHtml(text, colour) {
  return '<div style="' + BOX_STYLE + colour + BOX_STYLE_END + '">' + text + '</div>';
}

export const SpeedLabelLayer = L.Layer.extend({
  // labels: {points (Int32Array of point indices), speeds (for the order),
  // text(i), colour(i), latLng(i), worldX, worldY (zoom-0 pixels per point)}, and
  // optionally widthTexts(i), the texts whose widest box a label keeps room for
  // (by default [text(i)]), and placementKey(), which names the set of those texts:
  // while it stays the same, new texts (refreshTexts) keep the labels' places.
  initialize: function (labels) {
    this._labels = labels;
    this._placementKey = labels.placementKey ? labels.placementKey() : null;
    var m = labels.points.length, speeds = new Float64Array(m);
    for (var j = 0; j < m; j++) {
      var s = labels.speeds[labels.points[j]];
      speeds[j] = s === s ? s : 0;
    }
    this._order = placementOrder(speeds);
    this._rank = new Int32Array(m);
    for (j = 0; j < m; j++) this._rank[this._order[j]] = j;
    this._blocks = this._candidateBlocks();
    // The whole track's bounds, from every point: the candidates alone can be one
    // point of a short track, which would make a long flight look like a dot.
    var t = this._trackBounds = [Infinity, Infinity, -Infinity, -Infinity];
    for (var i = 0; i < labels.worldX.length; i++) {
      var x = labels.worldX[i], y = labels.worldY[i];
      if (x !== x) continue;
      if (x < t[0]) t[0] = x;
      if (y < t[1]) t[1] = y;
      if (x > t[2]) t[2] = x;
      if (y > t[3]) t[3] = y;
    }
    this._widths = new Float32Array(m).fill(NaN);
    this._scratch = {x: new Float64Array(m), y: new Float64Array(m), mark: new Uint8Array(m), rank: new Int32Array(m)};
    this._zooms = {};
    this._shown = new Map();    // point index -> its label's element
    this._spare = [];           // label elements taken off the map, for reuse
  },

  onAdd: function (map) {
    this._pane = map.getPanes().markerPane;
    this._measureBoxes();
    this._update();
    this._measureAhead();
  },

  onRemove: function () {
    this._shown.forEach(function (element) {
      L.DomUtil.remove(element);
    });
    this._shown = new Map();
    this._spare = [];
  },

  getEvents: function () {
    return {moveend: this._update};
  },

  // The texts changed (another speed unit). Where they still fit the room kept for
  // them (the same placement key, and digits all as wide as '0', so that a text
  // with no more characters is no wider), the shown labels only change their text;
  // else widths are measured and labels placed again, at each zoom level as it
  // is next shown.
  refreshTexts: function () {
    var key = this._labels.placementKey ? this._labels.placementKey() : null;
    var keep = key !== null && key === this._placementKey && this._tabular;
    this._placementKey = key;
    if (keep) {
      var labels = this._labels;
      this._shown.forEach(function (element, i) {
        element.firstChild.textContent = labels.text(i);
      });
      return;
    }
    this._widths.fill(NaN);
    this._zooms = {};
    var spare = this._spare;
    this._shown.forEach(function (element) {
      L.DomUtil.remove(element);
      spare.push(element);
    });
    this._shown = new Map();
    if (this._map) {
      this._update();
      this._measureAhead();
    }
  },

  // Zoom-0 bounds (minX, minY, maxX, maxY) of each block of consecutive
  // candidates: a track keeps close points close in its order, so a region's
  // candidates are found in the few blocks that reach into it.
  _candidateBlocks: function () {
    var labels = this._labels, m = labels.points.length, blocks = new Float64Array(Math.ceil(m / BLOCK) * 4);
    for (var b = 0; b * BLOCK < m; b++) {
      var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
      for (var j = b * BLOCK; j < Math.min(m, (b + 1) * BLOCK); j++) {
        var i = labels.points[j], x = labels.worldX[i], y = labels.worldY[i];
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
      blocks.set([minX, minY, maxX, maxY], b * 4);
    }
    return blocks;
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
    this._box.narrowest = Math.ceil(this._box.frame) + 1;
    // Where every digit is as wide as '0' (as in most fonts), a text is as wide as
    // its shape with each digit written '0': a few shapes stand for every speed.
    var tabular = this._tabular = ctx.measureText('0123456789').width === ctx.measureText('0000000000').width;
    var widths = {};
    this._textWidth = function (text) {
      var key = tabular ? text.replace(/[0-9]/g, '0') : text;
      var w = widths[key];
      if (w === undefined) w = widths[key] = ctx.measureText(key).width;
      return w;
    };
  },

  // The width of candidate j's box, measured once: room for the widest of its texts.
  _width: function (j) {
    var w = this._widths[j];
    if (w !== w) {
      var labels = this._labels, i = labels.points[j];
      var texts = labels.widthTexts ? labels.widthTexts(i) : [labels.text(i)], widest = 0;
      for (var k = 0; k < texts.length; k++) widest = Math.max(widest, this._textWidth(texts[k]));
      w = this._widths[j] = Math.ceil(widest + this._box.frame) + 1;
    }
    return w;
  },

  // While the page is idle, the boxes not yet measured are measured in the order
  // of importance, so that a view of many labels (the whole track's) finds them
  // measured. Measured now or when first placed, a box's width is the same.
  _measureAhead: function () {
    var layer = this, token = this._measuring = {}, order = this._order, k = 0;
    whenIdle(function work(deadline) {
      if (layer._measuring !== token || !layer._map) return;
      for (; k < order.length; k++) {
        if (k % 64 === 0 && deadline.timeRemaining() < 1) {
          whenIdle(work);
          return;
        }
        layer._width(order[k]);
      }
    });
  },

  // Places a few thousand candidates from the middle of the track at a zoom
  // level, as a view would, and throws the placement away, so that the first
  // view the user asks for runs compiled code. Nothing shown changes: the
  // placements kept per zoom level stay as they were, and a box's width is the
  // same measured now or later.
  warmUp: function (zoom) {
    var blocks = this._blocks, count = blocks.length / 4;
    if (!this._map || !count) return;
    var first = Math.max(0, Math.floor(count / 2) - WARM_BLOCKS / 2), last = Math.min(count, first + WARM_BLOCKS);
    var sample = blocks.subarray(first * 4, last * 4), t = [Infinity, Infinity, -Infinity, -Infinity];
    for (var b = 0; b < sample.length; b += 4) {
      t[0] = Math.min(t[0], sample[b]);
      t[1] = Math.min(t[1], sample[b + 1]);
      t[2] = Math.max(t[2], sample[b + 2]);
      t[3] = Math.max(t[3], sample[b + 3]);
    }
    if (!(t[0] <= t[2])) return;
    var zooms = this._zooms, toPixels = this._map.options.crs.scale(zoom) / this._map.options.crs.scale(0);
    // Only the sample's blocks are looked at; their candidates keep their numbers.
    this._blocks = new Float64Array(blocks.length).fill(Infinity);
    this._blocks.set(sample, first * 4);
    this._zooms = {};
    try {
      this._placeRegions(zoom, t[0] * toPixels, t[1] * toPixels, t[2] * toPixels, t[3] * toPixels);
    } finally {
      this._blocks = blocks;
      this._zooms = zooms;
    }
  },

  // Places the candidates of the regions the pixel rectangle touches that are not
  // placed yet, all together in the order of importance.
  _placeRegions: function (zoom, x0, y0, x1, y1) {
    var placement = this._zooms[zoom];
    if (!placement) {
      placement = this._zooms[zoom] = new ZoomPlacement(this._map.options.crs.scale(zoom) / this._map.options.crs.scale(0));
    }
    var fresh = [], rx0 = Math.floor(x0 / REGION), rx1 = Math.floor(x1 / REGION);
    var ry0 = Math.floor(y0 / REGION), ry1 = Math.floor(y1 / REGION);
    for (var rx = rx0; rx <= rx1; rx++) {
      for (var ry = ry0; ry <= ry1; ry++) {
        if (!placement.regions.has(regionKey(rx, ry))) {
          fresh.push(rx, ry);
          placement.regions.set(regionKey(rx, ry), []);
        }
      }
    }
    if (!fresh.length) return placement;

    // The candidates whose point lies in a fresh region, in the order of importance.
    // The fresh regions are marked on a grid over their bounds, so that a
    // candidate's region is looked up at once.
    var labels = this._labels, blocks = this._blocks, scale = placement.scale, m = labels.points.length;
    var frx0 = Infinity, fry0 = Infinity, frx1 = -Infinity, fry1 = -Infinity;
    for (var f = 0; f < fresh.length; f += 2) {
      frx0 = Math.min(frx0, fresh[f]);
      frx1 = Math.max(frx1, fresh[f]);
      fry0 = Math.min(fry0, fresh[f + 1]);
      fry1 = Math.max(fry1, fresh[f + 1]);
    }
    var freshCols = frx1 - frx0 + 1, freshRows = fry1 - fry0 + 1, isFresh = new Uint8Array(freshCols * freshRows);
    for (f = 0; f < fresh.length; f += 2) isFresh[(fresh[f + 1] - fry0) * freshCols + fresh[f] - frx0] = 1;
    // Rounding can move a point half a pixel beyond its block's scaled bounds.
    var fx0 = (frx0 * REGION - 1) / scale, fx1 = ((frx1 + 1) * REGION + 1) / scale;
    var fy0 = (fry0 * REGION - 1) / scale, fy1 = ((fry1 + 1) * REGION + 1) / scale;
    // Each fresh candidate's pixel, kept for the placement below.
    var scratch = this._scratch, px = scratch.x, py = scratch.y, mark = scratch.mark, ranks = scratch.rank, count = 0;
    for (var b = 0; b < blocks.length; b += 4) {
      if (blocks[b] > fx1 || blocks[b + 2] < fx0 || blocks[b + 1] > fy1 || blocks[b + 3] < fy0) continue;
      for (var j = (b / 4) * BLOCK, end = Math.min(m, j + BLOCK); j < end; j++) {
        var i = labels.points[j], x = Math.round(labels.worldX[i] * scale), y = Math.round(labels.worldY[i] * scale);
        var rx = Math.floor(x / REGION) - frx0, ry = Math.floor(y / REGION) - fry0;
        if (rx < 0 || ry < 0 || rx >= freshCols || ry >= freshRows || !isFresh[ry * freshCols + rx]) continue;
        px[j] = x;
        py[j] = y;
        mark[j] = 1;
        ranks[count++] = this._rank[j];
      }
    }
    // Few candidates are sorted by rank; many are picked out of the whole order.
    var order = this._order;
    if (count * 8 < m) {
      order = ranks.slice(0, count).sort();
      for (var k = 0; k < count; k++) order[k] = this._order[order[k]];
    }
    // A box only grows to the right with its text: one blocked without its text
    // is blocked with it, and far zooms block most candidates before measuring.
    // So is every later candidate on the pixel of one placed or blocked without
    // its text (their boxes all start there, and placed boxes stay): of the many
    // candidates a far view puts on one pixel, the first is looked at. Pixels
    // are numbered from the fresh regions' corner, where they fit.
    var box = this._box, spent = null, left = frx0 * REGION, top = fry0 * REGION, down = freshRows * REGION;
    if (freshCols * REGION * down < 0x7FFFFFFF) {
      spent = this._spent;
      if (!spent || spent.capacity < count) spent = this._spent = new PixelSet(count);
      else spent.clear();
    }
    for (k = 0; k < order.length && count > 0; k++) {
      j = order[k];
      if (!mark[j]) continue;
      mark[j] = 0;
      count--;
      var pixel = (px[j] - left) * down + py[j] - top;
      if (spent && spent.has(pixel)) continue;
      x = px[j] + box.dx;
      y = py[j] + box.dy;
      if (!placement.free(x, y, box.narrowest, box.height)) {
        if (spent) spent.add(pixel);
        continue;
      }
      var w = this._width(j);
      if (placement.free(x, y, w, box.height)) {
        placement.add(j, placement.regions.get(regionKey(Math.floor(px[j] / REGION), Math.floor(py[j] / REGION))),
          x, y, w, box.height);
        if (spent) spent.add(pixel);
      }
    }
    return placement;
  },

  // An element for point i's label, made as a marker with a div icon makes its
  // icon (the box inside a div placed on the point), hidden while the map zooms
  // (the labels of the next zoom level differ) and stacked by height as markers are.
  _labelElement: function (i) {
    var labels = this._labels, element = this._spare.pop(), box;
    if (element) {
      box = element.firstChild;
    } else {
      element = L.DomUtil.create('div', 'leaflet-marker-icon leaflet-zoom-hide');
      box = L.DomUtil.create('div', '', element);
    }
    box.setAttribute('style', BOX_STYLE + labels.colour(i) + BOX_STYLE_END);
    box.textContent = labels.text(i);
    this._pane.appendChild(element);
    return element;
  },

  // Elements for the placed labels whose box meets the view; the others go.
  _update: function () {
    var map = this._map, labels = this._labels, box = this._box;
    var zoom = map.getZoom();
    var origin = map.getPixelOrigin(), topLeft = map.containerPointToLayerPoint([0, 0]), size = map.getSize();
    var x0 = origin.x + topLeft.x, y0 = origin.y + topLeft.y, x1 = x0 + size.x, y1 = y0 + size.y;
    // Where the whole track is not much larger than the view (far zoom levels),
    // all of it is placed at once, so later moves at that zoom find it placed;
    // never an area of more than a few views, however far the track lies from
    // the view, so the work stays bounded by the screen.
    var px0 = x0 - REACH, py0 = y0 - REACH, px1 = x1 + REACH, py1 = y1 + REACH, t = this._trackBounds;
    var toPixels = map.options.crs.scale(zoom) / map.options.crs.scale(0);
    var ux0 = Math.min(px0, t[0] * toPixels - REACH), uy0 = Math.min(py0, t[1] * toPixels - REACH);
    var ux1 = Math.max(px1, t[2] * toPixels + REACH), uy1 = Math.max(py1, t[3] * toPixels + REACH);
    if (ux1 - ux0 <= PLACED_VIEWS * (px1 - px0) && uy1 - uy0 <= PLACED_VIEWS * (py1 - py0)) {
      px0 = ux0;
      py0 = uy0;
      px1 = ux1;
      py1 = uy1;
    }
    var placement = this._placeRegions(zoom, px0, py0, px1, py1);
    var scale = placement.scale, wanted = new Map();
    for (var rx = Math.floor((x0 - REACH) / REGION); rx <= Math.floor((x1 + REACH) / REGION); rx++) {
      for (var ry = Math.floor((y0 - REACH) / REGION); ry <= Math.floor((y1 + REACH) / REGION); ry++) {
        var placed = placement.regions.get(regionKey(rx, ry));
        for (var k = 0; k < placed.length; k++) {
          var j = placed[k], i = labels.points[j];
          var x = Math.round(labels.worldX[i] * scale) + box.dx, y = Math.round(labels.worldY[i] * scale) + box.dy;
          if (x > x1 || y > y1 || x + this._width(j) < x0 || y + box.height < y0) continue;
          var element = this._shown.get(i);
          if (element) this._shown.delete(i);
          else element = this._labelElement(i);
          var at = map.latLngToLayerPoint(labels.latLng(i)).round();
          L.DomUtil.setPosition(element, at);
          element.style.zIndex = at.y;
          wanted.set(i, element);
        }
      }
    }
    var spare = this._spare;
    this._shown.forEach(function (element) {
      L.DomUtil.remove(element);
      spare.push(element);
    });
    this._shown = wanted;
  }
});
