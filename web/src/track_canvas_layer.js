// TrackCanvasLayer: the track's coloured stretches and point circles, drawn on one
// canvas from typed arrays instead of one Leaflet object per stretch and per point.
//
// Per zoom level the track is projected (track_projection.js), chunk by chunk of
// points as each first comes into view (so a zoom step costs what is on screen,
// not the whole track), and reduced to what differs on screen: consecutive points
// on one pixel cell become one vertex and one circle that still show a short peak
// or dip. While the page is idle the level of the whole track's view (readyFirst)
// and the levels a step in and out are projected too.
// The reduced chunks are cut into blocks with pixel bounds, so a redraw visits only
// the blocks on screen. A track that comes back over itself lays stretch on
// stretch and circle on circle on the same pixels: of those on one cell (a pair of
// cells for a stretch) only the last drawn is drawn (cell_culling.js), so a view
// costs what its pixels hold, not the track's length in it. Circles are stamped
// from a sprite of the canvas's own pixels (circle_stamp.js) instead of filled and
// stroked one by one, last first, each under the ones before, so that pixels
// already covered take no more work; so are the stretches of a far view that
// holds tens of thousands (stretch_stamp.js), where a stroke each costs more than
// its pixels, and of those the ones wholly under covered circles are left out.
// A pan keeps the pixels still on the canvas and draws only the strips that come
// into view, from the stretches that reach them. Pointer look-ups go through a
// grid of the circles in view.
//
// The layer fires 'pointover' {index}, 'pointout' and 'pointclick' {index}; it shows
// no tooltip or popup itself.
import L from 'leaflet';
import {Cover, makeSprite, stampUnder, unpremultiply} from './circle_stamp.js';
import {lastOfEachKey, stretchKey, stretchKeys} from './cell_culling.js';
import {whenIdle} from './idle.js';
import {BLOCK, CHUNK, NO_EDGE, chunkBounds, projectChunk, sameCell} from './track_projection.js';
import {MASK_REACH, StampTarget, makeMasks, stampColour, stampStretch} from './stretch_stamp.js';

var GRID_CELL = 32;         // pixels per side of a pointer look-up cell
var ZOOM_CACHE_LEVELS = 8;  // projected zoom levels kept at most
var ZOOM_CACHE_ITEMS = 4e6; // and vertices and circles in them (10-12 bytes each)
// From this zoom in a pixel is about a metre or less, and every point on a pixel
// of its own keeps its circle. Further out runs are taken on 2 x 2 pixel cells:
// a circle is 9 pixels across, so a neighbour one pixel beside it hides almost
// all of it, and leaving such neighbours out halves what a far view draws.
var SINGLE_PIXEL_ZOOM = 17;
// From this many stretches in a view (below the single-pixel zoom) they are
// stamped rather than stroked: the canvas's cost of a stroke grows with the
// strokes laid over one another, a stamp's only with its pixels, but laying the
// stamped image costs a few milliseconds of its own.
var STAMP_FROM = 30000;
// The sample warmUp runs a view's work on: chunks of the track, and the side
// (pixels) of the square it draws them in.
var WARM_CHUNKS = 4;
var WARM_SIDE = 256;
var CIRCLE_RADIUS = 4;
var CIRCLE_WEIGHT = 1;

// The layer's image kept under imageKey, cleared, or a new one where the size
// changed, and (with a canvasKey) its canvas under canvasKey grown to hold it: a
// buffer reused from draw to draw, to stamp into and carry onto the track's canvas.
function clearedImage(layer, imageKey, canvasKey, width, height) {
  var image = layer[imageKey];
  if (image && image.width === width && image.height === height) {
    image.data.fill(0);
  } else {
    image = layer[imageKey] = new ImageData(width, height);
  }
  if (!canvasKey) return image;
  var canvas = layer[canvasKey] || (layer[canvasKey] = document.createElement('canvas'));
  if (canvas.width < width) canvas.width = width;
  if (canvas.height < height) canvas.height = height;
  return image;
}

export const TrackCanvasLayer = L.Layer.extend({
  options: {
    padding: 0.1,     // canvas margin around the view, as a fraction of its size
    weight: 5,
    opacity: 0.9,
    fillOpacity: 0.9,
    interactive: true  // false: draws only, and leaves the pointer to the layers below
  },

  // track: {count, worldX, worldY (Float64Array, zoom-0 pixels, NaN where a point
  // has no position), fixedX, fixedY (the same in fixed point, fixedCoordinates in
  // track_projection.js; optional), speed (Float32Array), lineColour, pointColour (palette
  // indices), palette, pointStep}
  initialize: function (track, options) {
    L.setOptions(this, options);
    this._track = track;
    this._chunkBounds = chunkBounds(track);
    this._zoomCache = {};
    this._zoomCacheOrder = [];
  },

  onAdd: function (map) {
    this._canvas = L.DomUtil.create('canvas', 'leaflet-track-canvas');
    this._canvas.style.pointerEvents = 'none';
    if (this._faint) this._canvas.style.opacity = '0.2';
    this._ctx = this._canvas.getContext('2d');
    this.getPane().appendChild(this._canvas);
    this._redraw();
  },

  onRemove: function () {
    L.DomUtil.remove(this._canvas);
    this._canvas = this._ctx = this._drawn = this._image = this._stampCanvas = null;
    this._stretchPixels = this._stampTarget = null;
  },

  getEvents: function () {
    if (!this.options.interactive) return {moveend: this._redraw, viewreset: this._redraw};
    return {
      moveend: this._redraw,
      viewreset: this._redraw,
      mousemove: this._onMouseMove,
      mouseout: this._onMouseOut,
      click: this._onClick
    };
  },

  // Draws the whole layer faint (another layer shows a part of the track in full).
  setFaint: function (faint) {
    this._faint = faint;
    if (this._canvas) this._canvas.style.opacity = faint ? '0.2' : '';
    return this;
  },

  // The index of the point whose circle lies under the container point, or -1.
  pointAt: function (containerPoint) {
    if (!this._drawn) return -1;
    if (!this._grid) this._buildGrid();
    var g = this._grid, x = containerPoint.x + this._pad.x, y = containerPoint.y + this._pad.y;
    var reach = CIRCLE_RADIUS + CIRCLE_WEIGHT / 2;
    var best = -1, bestDistance = reach * reach;
    var c0 = Math.max(0, Math.floor((x - reach) / GRID_CELL)), c1 = Math.min(g.cols - 1, Math.floor((x + reach) / GRID_CELL));
    var r0 = Math.max(0, Math.floor((y - reach) / GRID_CELL)), r1 = Math.min(g.rows - 1, Math.floor((y + reach) / GRID_CELL));
    for (var r = r0; r <= r1; r++) {
      for (var c = c0; c <= c1; c++) {
        var cell = r * g.cols + c;
        for (var k = g.start[cell]; k < g.start[cell + 1]; k++) {
          var slot = g.items[k], dx = g.xs[slot] - x, dy = g.ys[slot] - y, d = dx * dx + dy * dy;
          // On a tie the circle drawn later, the one on top, wins.
          if (d < bestDistance || (d === bestDistance && slot > best)) {
            bestDistance = d;
            best = slot;
          }
        }
      }
    }
    return best < 0 ? -1 : g.point[best];
  },

  // Projects the whole track at a zoom level, chunk by chunk while the idle
  // deadline leaves time, so that a later view at that zoom finds it done.
  // Returns whether it is done.
  prepareZoom: function (zoom, deadline) {
    if (!this._map) return true;
    var z = this._atZoom(zoom), chunks = z.chunks, track = this._track;
    for (var c = 0; c < chunks.length; c++) {
      if (chunks[c]) continue;
      if (deadline.timeRemaining() < 1) return false;
      chunks[c] = projectChunk(track, z.scale, z.cellShift, c * CHUNK, Math.min(track.count, (c + 1) * CHUNK));
      z.items += chunks[c].vertices + chunks[c].circles;
    }
    return true;
  },

  // Makes the circle sprites, and the stretch masks a far view of a long track
  // stamps with, unless made: made once, the first time a view needs them unless
  // made here first. Returns whether it made any.
  readyStamps: function () {
    var made = false;
    if (!this._map || !this._drawn) return made;
    if (!this._sprites || this._sprites.ratio !== this._ratio) {
      this._sprite(0, this._ratio);
      made = true;
    }
    if (this._track.count >= STAMP_FROM && !this._masksAt(this._ratio)) {
      this._stretchMasks(this._ratio);
      made = true;
    }
    return made;
  },

  // The zoom level (given by a function of the map, asked once) that idle time
  // readies first, before the levels next to the view: the one a user is likely
  // to ask for at once, such as the whole track's.
  readyFirst: function (zoomOf) {
    this._firstZoom = zoomOf;
    return this;
  },

  // Runs the work a view does (projecting, gathering, stamping and laying the
  // stretches and circles) once on a few chunks of the track at a zoom level,
  // into a canvas of its own that is thrown away, so that the first view the user
  // asks for runs compiled code. Nothing on the map changes: the level's cache,
  // the view drawn and its counts stay as they were.
  warmUp: function (zoom) {
    var map = this._map, chunkCount = this._chunkBounds.length / 4;
    if (!map || !this._drawn || !chunkCount) return;
    var z = this._zoomLevel(zoom), track = this._track;
    // A few thousand points from the middle of the track, where it is under way.
    var first = Math.max(0, Math.floor(chunkCount / 2) - WARM_CHUNKS / 2), last = Math.min(chunkCount, first + WARM_CHUNKS);
    var minX = Infinity, minY = Infinity;
    for (var c = first; c < last; c++) {
      var chunk = z.chunks[c] = projectChunk(track, z.scale, z.cellShift, c * CHUNK, Math.min(track.count, (c + 1) * CHUNK));
      for (var k = 0; k < chunk.vertices; k++) {
        minX = Math.min(minX, chunk.vx[k]);
        minY = Math.min(minY, chunk.vy[k]);
      }
    }
    if (minX === Infinity) return;
    var view = {ox: minX - WARM_SIDE / 4, oy: minY - WARM_SIDE / 4, width: WARM_SIDE, height: WARM_SIDE};
    var area = {x0: view.ox, y0: view.oy, x1: view.ox + WARM_SIDE, y1: view.oy + WARM_SIDE};
    var counts = this._counts, stamping = this._stamping, ratio = this._ratio;
    var canvas = document.createElement('canvas');
    canvas.width = canvas.height = WARM_SIDE * ratio;
    var ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    this._counts = {stretches: 0, circles: 0};
    this._stamping = track.count >= STAMP_FROM;
    var circles = this._stampCircles(z, view, area);
    this._drawStretches(ctx, z, view, area, circles);
    this._layCircles(ctx, circles);
    this._counts = counts;
    this._stamping = stamping;
  },

  // The chunks projected so far at a zoom level (null where not yet in view).
  _atZoom: function (zoom) {
    var cached = this._zoomCache[zoom];
    if (cached) return cached;
    cached = this._zoomCache[zoom] = this._zoomLevel(zoom);
    this._zoomCacheOrder.push(zoom);
    return cached;
  },

  // A zoom level with none of its chunks projected yet.
  _zoomLevel: function (zoom) {
    var map = this._map;
    return {
      scale: map.options.crs.scale(zoom) / map.options.crs.scale(0),
      cellShift: zoom >= SINGLE_PIXEL_ZOOM ? 0 : 1,
      chunks: new Array(this._chunkBounds.length / 4).fill(null),
      items: 0      // vertices and circles projected so far
    };
  },

  // Zoom levels stay at hand for zooming back and forth, the least recently
  // opened let go first, as long as they are few and hold little.
  _trimZoomCache: function (current) {
    var order = this._zoomCacheOrder, cache = this._zoomCache, items = 0;
    for (var k = 0; k < order.length; k++) items += cache[order[k]].items;
    while (order.length > 1 && (order.length > ZOOM_CACHE_LEVELS || items > ZOOM_CACHE_ITEMS)) {
      var k0 = order[0] === current ? 1 : 0, zoom = order[k0];
      items -= cache[zoom].items;
      delete cache[zoom];
      order.splice(k0, 1);
    }
  },

  // Projects the chunks that reach into the view (absolute pixels), and before
  // each the chunks whose last pixel run goes on into it. With an idle deadline,
  // stops when it runs out and returns false.
  _projectView: function (z, view, deadline) {
    var track = this._track, bounds = this._chunkBounds, scale = z.scale, chunks = z.chunks;
    // Rounding moves a point up to half a pixel; lines and circles reach further.
    var margin = Math.max(this.options.weight, CIRCLE_RADIUS + CIRCLE_WEIGHT) + 1;
    var x0 = (view.ox - margin) / scale, y0 = (view.oy - margin) / scale;
    var x1 = (view.ox + view.width + margin) / scale, y1 = (view.oy + view.height + margin) / scale;
    for (var c = 0; c < chunks.length; c++) {
      if (chunks[c] || bounds[c * 4] > x1 || bounds[c * 4 + 2] < x0 || bounds[c * 4 + 1] > y1 || bounds[c * 4 + 3] < y0) continue;
      for (var q = c; q >= 0 && !chunks[q]; q--) {
        if (deadline && deadline.timeRemaining() < 1) return false;
        chunks[q] = projectChunk(track, scale, z.cellShift, q * CHUNK, Math.min(track.count, (q + 1) * CHUNK));
        z.items += chunks[q].vertices + chunks[q].circles;
        if (!sameCell(track, scale, z.cellShift, q * CHUNK, q * CHUNK - 1)) break;
      }
    }
    return true;
  },

  // While the page is idle after a view is drawn, the level asked for by
  // readyFirst is projected whole, then the zoom levels one step in and
  // one step out over all that a step from this view can show
  // (zooming about any point of it), a few chunks at a time, so that the step
  // finds most of its work done. A newer view takes over from an older one's work.
  _prepareNeighbours: function () {
    var layer = this, map = this._map, drawn = this._drawn, crs = map.options.crs, v = drawn.view;
    var token = this._idleToken = {}, steps = [];
    if (drawn.zoom < map.getMaxZoom()) {
      var f = crs.scale(drawn.zoom + 1) / crs.scale(drawn.zoom);
      steps.push({zoom: drawn.zoom + 1, view: {ox: v.ox * f, oy: v.oy * f, width: v.width * f, height: v.height * f}});
    }
    if (drawn.zoom > map.getMinZoom()) {
      var g = crs.scale(drawn.zoom - 1) / crs.scale(drawn.zoom);
      steps.push({zoom: drawn.zoom - 1, view: {ox: v.ox * g - v.width * (1 - g), oy: v.oy * g - v.height * (1 - g),
        width: v.width * (2 - g), height: v.height * (2 - g)}});
    }
    whenIdle(function work(deadline) {
      if (layer._idleToken !== token || !layer._map) return;
      if (layer.readyStamps() && deadline.timeRemaining() < 1) {
        whenIdle(work);
        return;
      }
      if (layer._firstZoom) {
        if (typeof layer._firstZoom === 'function') layer._firstZoom = {zoom: layer._firstZoom(map)};
        if (!layer.prepareZoom(layer._firstZoom.zoom, deadline)) {
          whenIdle(work);
          return;
        }
        layer._firstZoom = null;
      }
      while (steps.length) {
        var step = steps[0], z = layer._atZoom(step.zoom);
        var done = layer._projectView(z, step.view, deadline);
        layer._trimZoomCache(drawn.zoom);
        if (!done) {
          whenIdle(work);
          return;
        }
        steps.shift();
      }
    });
  },

  _redraw: function () {
    var map = this._map;
    if (!map || !this._canvas) return;
    var size = map.getSize(), pad = size.multiplyBy(this.options.padding).round();
    var topLeft = map.containerPointToLayerPoint(pad.multiplyBy(-1)).round();
    var width = size.x + 2 * pad.x, height = size.y + 2 * pad.y;
    var ratio = L.Browser.retina ? 2 : 1;
    var canvas = this._canvas, ctx = this._ctx;
    L.DomUtil.setPosition(canvas, topLeft);
    var resized = canvas.width !== width * ratio || canvas.height !== height * ratio;
    if (resized) {
      canvas.width = width * ratio;
      canvas.height = height * ratio;
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
    }

    var origin = map.getPixelOrigin(), zoom = map.getZoom();
    var view = {
      ox: origin.x + topLeft.x, oy: origin.y + topLeft.y, width: width, height: height
    };
    var whole = {x0: view.ox, y0: view.oy, x1: view.ox + width, y1: view.oy + height};
    var z = this._atZoom(zoom), last = this._drawn;
    this._projectView(z, view);
    this._trimZoomCache(zoom);
    var dx = last ? view.ox - last.ox : 0, dy = last ? view.oy - last.oy : 0;
    this._pad = pad;
    this._ratio = ratio;
    // What the last draw drew, for the page benchmark.
    this._counts = {stretches: 0, circles: 0};
    if (last && !resized && last.zoom === zoom && last.ratio === ratio && (dx || dy) &&
        Math.abs(dx) < width / 2 && Math.abs(dy) < height / 2) {
      // A pan: the pixels still on the canvas move with it, and only the strips
      // that come into view are drawn.
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = 'copy';
      ctx.drawImage(canvas, -dx * ratio, -dy * ratio);
      ctx.globalCompositeOperation = 'source-over';
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      var strips = [];
      if (dx) strips.push({x0: dx > 0 ? whole.x1 - dx : whole.x0, x1: dx > 0 ? whole.x1 : whole.x0 - dx, y0: whole.y0, y1: whole.y1});
      if (dy) {
        strips.push({x0: dx > 0 ? whole.x0 : whole.x0 - dx, x1: dx > 0 ? whole.x1 - dx : whole.x1,
          y0: dy > 0 ? whole.y1 - dy : whole.y0, y1: dy > 0 ? whole.y1 : whole.y0 - dy});
      }
      this._drawAreas(z, view, strips);
    } else {
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, width, height);
      this._stamping = null;
      var circles = this._stampCircles(z, view, whole);
      this._drawStretches(ctx, z, view, whole, circles);
      this._layCircles(ctx, circles);
    }
    this._drawn = {zoom: zoom, ratio: ratio, ox: view.ox, oy: view.oy, z: z, view: view};
    this._grid = null;
    this._prepareNeighbours();
  },

  // Draws the stretches and circles of each area (absolute pixels), clipped to it,
  // so that what is drawn there is exactly what a whole redraw would put there.
  _drawAreas: function (z, view, areas) {
    var ctx = this._ctx;
    for (var k = 0; k < areas.length; k++) {
      var a = areas[k];
      if (a.x1 <= a.x0 || a.y1 <= a.y0) continue;
      ctx.save();
      ctx.beginPath();
      ctx.rect(a.x0 - view.ox, a.y0 - view.oy, a.x1 - a.x0, a.y1 - a.y0);
      ctx.clip();
      ctx.clearRect(a.x0 - view.ox, a.y0 - view.oy, a.x1 - a.x0, a.y1 - a.y0);
      var circles = this._stampCircles(z, view, a);
      this._drawStretches(ctx, z, view, a, circles);
      this._layCircles(ctx, circles);
      ctx.restore();
    }
  },

  // Strokes the stretches that reach into the area (absolute pixels). Paths are
  // grouped as a whole redraw of the view groups them, so that a strip drawn
  // after a pan matches what a whole redraw puts there (to a level of rounding).
  // Below the single-pixel zoom, of the stretches between one pair of cells only
  // the last drawn is stroked; the others break the paths as before.
  _drawStretches: function (ctx, z, view, area, circles) {
    // A zero width draws no line at all (the canvas would keep its last width).
    if (!(this.options.weight > 0)) return;
    var palette = this._track.palette, margin = this.options.weight, shift = z.cellShift;
    var x0 = view.ox - margin, y0 = view.oy - margin, x1 = view.ox + view.width + margin, y1 = view.oy + view.height + margin;
    var ax0 = area.x0 - margin, ay0 = area.y0 - margin, ax1 = area.x1 + margin, ay1 = area.y1 + margin;
    // The keys' grid reaches past the area by more than a stretch between
    // neighbouring cells is long, so every stretch of a key drawn here is in it.
    var cull = shift > 0, col0 = (ax0 - 4) >> shift, row0 = (ay0 - 4) >> shift;
    var cols = ((ax1 + 4) >> shift) - col0 + 1, rows = ((ay1 + 4) >> shift) - row0 + 1;
    // Listed are the stretches of the view that reach this far past the area:
    // those drawn in it, and those that share a pair of cells with one drawn in
    // it (both no more than two cells long). A stretch of the view elsewhere only
    // keeps the colour runs, and a block of them only where it can reach the
    // area or the view's edge; elsewhere its colours (blockColours) stand for it.
    var nx0 = ax0 - 8, ny0 = ay0 - 8, nx1 = ax1 + 8, ny1 = ay1 + 8;
    var list = this._stretchList(0, cull ? stretchKeys(cols, rows) : 0), count = 0;
    // Consecutive stretches of the view of one colour are one run: one path, or
    // one run of stamps.
    var colour = -1, run = 0;
    for (var h = 0; h < z.chunks.length; h++) {
      var chunk = z.chunks[h];
      if (!chunk) continue;
      var blocks = chunk.vertexBlocks, vx = chunk.vx, vy = chunk.vy, edge = chunk.edge, summary = chunk.vertexColours;
      for (var b = 0; b < blocks.length; b += 4) {
        var bx0 = blocks[b], by0 = blocks[b + 1], bx1 = blocks[b + 2], by1 = blocks[b + 3];
        if (bx0 > x1 || bx1 < x0 || by0 > y1 || by1 < y0) continue;
        var near = !(bx0 > nx1 || bx1 < nx0 || by0 > ny1 || by1 < ny0);
        if (!near && bx0 >= x0 && bx1 <= x1 && by0 >= y0 && by1 <= y1) {
          // Wholly in the view, none of it near the area.
          var at = (b / 4) * 3, first = summary[at];
          if (first === NO_EDGE) continue;
          if (first !== colour || summary[at + 2]) run++;
          colour = summary[at + 1];
          continue;
        }
        var end = Math.min(chunk.vertices - 1, (b / 4 + 1) * BLOCK);
        for (var k = (b / 4) * BLOCK; k < end; k++) {
          var c = edge[k];
          if (c === NO_EDGE) continue;
          var ax = vx[k], ay = vy[k], bx = vx[k + 1], by = vy[k + 1];
          if ((ax < x0 && bx < x0) || (ax > x1 && bx > x1) || (ay < y0 && by < y0) || (ay > y1 && by > y1)) continue;
          if (c !== colour) {
            colour = c;
            run++;
          }
          if (!near || (ax < nx0 && bx < nx0) || (ax > nx1 && bx > nx1) || (ay < ny0 && by < ny0) || (ay > ny1 && by > ny1)) continue;
          if (count === list.colour.length) list = this._stretchList(count * 2, 0);
          list.ax[count] = ax;
          list.ay[count] = ay;
          list.bx[count] = bx;
          list.by[count] = by;
          list.colour[count] = c;
          list.run[count] = run;
          list.key[count++] = cull ? stretchKey(ax, ay, bx, by, shift, col0, row0, cols, rows) : -1;
        }
      }
    }
    var drawn = lastOfEachKey(list.key, count, list.owner);
    // A whole redraw chooses for the pans that follow at its zoom level, so that
    // what a pan draws matches what is on the canvas.
    if (this._stamping === null) this._stamping = cull && count >= STAMP_FROM;
    if (this._stamping) {
      this._stampStretches(ctx, view, area, list, count, drawn, circles);
      return;
    }
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.lineWidth = this.options.weight;
    ctx.globalAlpha = this.options.opacity;
    var open = false, lastX = NaN, lastY = NaN;
    run = -1;
    for (var s = 0; s < count; s++) {
      c = list.colour[s];
      // A run of the view is stroked as one path.
      if (list.run[s] !== run) {
        if (open) ctx.stroke();
        open = false;
        run = list.run[s];
      }
      ax = list.ax[s];
      ay = list.ay[s];
      bx = list.bx[s];
      by = list.by[s];
      if ((ax < ax0 && bx < ax0) || (ax > ax1 && bx > ax1) || (ay < ay0 && by < ay0) || (ay > ay1 && by > ay1)) continue;
      if (!drawn(s)) continue;
      if (!open) {
        ctx.beginPath();
        ctx.strokeStyle = palette[c];
        open = true;
        lastX = NaN;
      }
      if (ax !== lastX || ay !== lastY) ctx.moveTo(ax - view.ox, ay - view.oy);
      ctx.lineTo(bx - view.ox, by - view.oy);
      lastX = bx;
      lastY = by;
      this._counts.stretches++;
    }
    if (open) ctx.stroke();
  },

  // Below the single-pixel zoom: the listed stretches that reach into the area
  // (absolute pixels) stamped in drawing order (stretch_stamp.js) into an image
  // of the area, which is then put onto the canvas. Consecutive stretches of
  // one colour are one run, as they would be one path. A stretch wholly under
  // blocks the circles over it make opaque is left out: nothing of it would show.
  _stampStretches: function (ctx, view, area, list, count, drawn, circles) {
    var ratio = this._ratio, margin = this.options.weight;
    var masks = this._stretchMasks(ratio), colours = this._stampColours(), reach = this._masks.spill;
    var cover = circles && circles.cover, offsetX = 0, offsetY = 0;
    if (cover) {
      offsetX = (area.x0 - view.ox) * ratio - circles.left;
      offsetY = (area.y0 - view.oy) * ratio - circles.top;
    }
    var ax0 = area.x0 - margin, ay0 = area.y0 - margin, ax1 = area.x1 + margin, ay1 = area.y1 + margin;
    var width = (area.x1 - area.x0) * ratio, height = (area.y1 - area.y0) * ratio;
    if (!count || width <= 0 || height <= 0) return;
    var target = this._stampTarget || (this._stampTarget = new StampTarget());
    var image = this._stretchImage(width, height);
    target.begin(image.data, width, height);
    var listRun = -1, run = -1, stamped = 0;
    for (var s = 0; s < count; s++) {
      var c = list.colour[s];
      if (list.run[s] !== listRun) {
        listRun = list.run[s];
        run = target.nextRun();
      }
      var ax = list.ax[s], ay = list.ay[s], bx = list.bx[s], by = list.by[s];
      if ((ax < ax0 && bx < ax0) || (ax > ax1 && bx > ax1) || (ay < ay0 && by < ay0) || (ay > ay1 && by > ay1)) continue;
      if (!drawn(s)) continue;
      stamped++;
      var sx = (ax - area.x0) * ratio, sy = (ay - area.y0) * ratio, ex = (bx - area.x0) * ratio, ey = (by - area.y0) * ratio;
      if (cover && cover.covers(Math.min(sx, ex) - reach + offsetX, Math.min(sy, ey) - reach + offsetY,
        Math.max(sx, ex) + reach + offsetX, Math.max(sy, ey) + reach + offsetY)) continue;
      var stampedColour = colours[c] || (colours[c] = stampColour(this._track.palette[c], this.options.opacity));
      stampStretch(target, masks, ratio, sx, sy, ex, ey, stampedColour, run);
    }
    this._counts.stretches += stamped;
    if (!stamped) return;
    unpremultiply(image.data);
    // The area is clear (the stretches are the first laid there, the circles
    // after them), so the image is put in its place at once: the same pixels as
    // laid over clear ones, without a canvas of its own to carry it.
    ctx.putImageData(image, (area.x0 - view.ox) * ratio, (area.y0 - view.oy) * ratio);
  },

  // The colours of the palette as stamps lay them, made as each is first stamped.
  _stampColours: function () {
    return this._colours || (this._colours = []);
  },

  // A clear image of the given size (device pixels) to stamp stretches into.
  _stretchImage: function (width, height) {
    return clearedImage(this, '_stretchPixels', null, width, height);
  },

  // The stretch masks made for this pixel ratio and line width, or null.
  _masksAt: function (ratio) {
    var made = this._masks;
    return made && made.ratio === ratio && made.weight === this.options.weight ? made : null;
  },

  // The masks of every short stretch as the canvas strokes it at this pixel ratio
  // and line width, drawn in one grid and read back at once.
  _stretchMasks: function (ratio) {
    var weight = this.options.weight, made = this._masksAt(ratio);
    if (made) return made.masks;
    var side = 2 * MASK_REACH + 1, reach = Math.ceil(weight / 2) + 2;
    var cell = 2 * (MASK_REACH + reach), size = side * cell * ratio;
    var canvas = document.createElement('canvas');
    canvas.width = canvas.height = size;
    var g = canvas.getContext('2d', {willReadFrequently: true});
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.lineCap = 'round';
    g.lineJoin = 'round';
    g.lineWidth = weight;
    g.strokeStyle = '#ffffff';
    for (var dy = -MASK_REACH; dy <= MASK_REACH; dy++) {
      for (var dx = -MASK_REACH; dx <= MASK_REACH; dx++) {
        var x = (dx + MASK_REACH) * cell + MASK_REACH + reach, y = (dy + MASK_REACH) * cell + MASK_REACH + reach;
        g.beginPath();
        g.moveTo(x, y);
        g.lineTo(x + dx, y + dy);
        g.stroke();
      }
    }
    var masks = makeMasks(g.getImageData(0, 0, size, size).data, side, cell * ratio, (MASK_REACH + reach) * ratio);
    // How far (device pixels) any mask's ink reaches past the box of its stretch's ends.
    var spill = 0;
    for (var m = 0; m < masks.length; m++) {
      var mask = masks[m], dx = (m % side - MASK_REACH) * ratio, dy = (Math.floor(m / side) - MASK_REACH) * ratio;
      spill = Math.max(spill, Math.min(0, dx) - mask.left, mask.right - Math.max(0, dx),
        Math.min(0, dy) - mask.top, mask.bottom - Math.max(0, dy));
    }
    this._masks = {ratio: ratio, weight: weight, masks: masks, spill: spill};
    return masks;
  },

  // Room for the stretches of one draw and a key map of the given size; kept
  // between draws, grown when a view holds more.
  _stretchList: function (stretches, keys) {
    var list = this._stretches;
    if (!list || list.colour.length < stretches) {
      var room = Math.max(stretches, 4096), old = list;
      list = this._stretches = {ax: new Int32Array(room), ay: new Int32Array(room), bx: new Int32Array(room),
        by: new Int32Array(room), colour: new Int32Array(room), run: new Int32Array(room), key: new Int32Array(room),
        owner: old ? old.owner : new Int32Array(0)};
      if (old) {
        ['ax', 'ay', 'bx', 'by', 'colour', 'run', 'key'].forEach(function (name) { list[name].set(old[name]); });
      }
    }
    if (list.owner.length < keys) list.owner = new Int32Array(keys);
    return list;
  },

  // Stamps the circles that reach into the area (absolute pixels), each as a fill
  // and a stroke of its own would draw it, into an image of the area that is laid
  // over the stretches (_layCircles). Of the circles in one cell only the last
  // drawn is stamped: it covers all but a pixel's rim of the ones under it, so
  // what the view costs is bounded by its cells, not by the track's length in it.
  // Cells are whole cells of the zoom level, so a strip drawn after a pan keeps
  // the same circles a whole redraw keeps. They are stamped last first, each
  // under the ones before it (stampUnder): where later circles have made a
  // block of pixels opaque, the circles and stretches under it are left out.
  // Returns the image with its place on the canvas and its cover, or null.
  _stampCircles: function (z, view, area) {
    var ratio = this._ratio, margin = CIRCLE_RADIUS + CIRCLE_WEIGHT, shift = z.cellShift;
    var cx0 = (area.x0 - margin) >> shift, cy0 = (area.y0 - margin) >> shift;
    var cols = ((area.x1 + margin) >> shift) - cx0 + 1, rows = ((area.y1 + margin) >> shift) - cy0 + 1;
    var colours = this._track.pointColour, list = this._circleList(cols * rows), owner = list.owner;
    var xs = list.xs, ys = list.ys, colour = list.colour, count = 0;
    var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (var h = 0; h < z.chunks.length; h++) {
      var chunk = z.chunks[h];
      if (!chunk) continue;
      var blocks = chunk.circleBlocks, cx = chunk.cx, cy = chunk.cy;
      for (var b = 0; b < blocks.length; b += 4) {
        if ((blocks[b] >> shift) >= cx0 + cols || (blocks[b + 2] >> shift) < cx0 ||
            (blocks[b + 1] >> shift) >= cy0 + rows || (blocks[b + 3] >> shift) < cy0) continue;
        var end = Math.min(chunk.circles, (b / 4 + 1) * BLOCK);
        for (var k = (b / 4) * BLOCK; k < end; k++) {
          var col = (cx[k] >> shift) - cx0, row = (cy[k] >> shift) - cy0;
          if (col < 0 || col >= cols || row < 0 || row >= rows) continue;
          if (count === xs.length) {
            list = this._circleList(cols * rows, count * 2);
            xs = list.xs;
            ys = list.ys;
            colour = list.colour;
          }
          xs[count] = cx[k];
          ys[count] = cy[k];
          if (cx[k] < minX) minX = cx[k];
          if (cx[k] > maxX) maxX = cx[k];
          if (cy[k] < minY) minY = cy[k];
          if (cy[k] > maxY) maxY = cy[k];
          colour[count] = colours[chunk.point[k]];
          owner[row * cols + col] = count++;
        }
      }
    }
    // The image covers the part of the area the circles reach.
    var ix0 = Math.max(area.x0, minX - margin), iy0 = Math.max(area.y0, minY - margin);
    var ix1 = Math.min(area.x1, maxX + margin + 1), iy1 = Math.min(area.y1, maxY + margin + 1);
    if (!count || ix1 <= ix0 || iy1 <= iy0) return null;
    var left = (ix0 - view.ox) * ratio, top = (iy0 - view.oy) * ratio;
    var width = (ix1 - ix0) * ratio, height = (iy1 - iy0) * ratio;
    var image = this._stampImage(width, height), buffer = image.data;
    var words = new Uint32Array(buffer.buffer, buffer.byteOffset, width * height), cover = new Cover(width, height);
    for (var s = count - 1; s >= 0; s--) {
      var x = xs[s], y = ys[s];
      if (owner[((y >> shift) - cy0) * cols + (x >> shift) - cx0] !== s) continue;
      var sprite = this._sprite(colour[s], ratio), half = sprite.size / 2;
      stampUnder(words, width, height, sprite, (x - view.ox) * ratio - half - left, (y - view.oy) * ratio - half - top, cover);
      this._counts.circles++;
    }
    return {image: image, left: left, top: top, width: width, height: height, cover: cover};
  },

  // Lays the stamped circles (_stampCircles) over what the canvas holds.
  _layCircles: function (ctx, circles) {
    if (!circles) return;
    var image = circles.image, left = circles.left, top = circles.top, width = circles.width, height = circles.height;
    unpremultiply(image.data);
    var stampCanvas = this._stampCanvas;
    stampCanvas.getContext('2d').putImageData(image, 0, 0);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.drawImage(stampCanvas, 0, 0, width, height, left, top, width, height);
    ctx.restore();
  },

  // Room for the circles of one draw, and a cell map of the given size; kept
  // between draws, grown when a view holds more.
  _circleList: function (cells, circles) {
    var list = this._circles;
    if (!list || list.xs.length < (circles || 0)) {
      var room = Math.max(circles || 0, 4096), old = list;
      list = this._circles = {xs: new Int32Array(room), ys: new Int32Array(room), colour: new Int32Array(room),
        owner: old ? old.owner : new Int32Array(0)};
      if (old) {
        list.xs.set(old.xs);
        list.ys.set(old.ys);
        list.colour.set(old.colour);
      }
    }
    if (list.owner.length < cells) list.owner = new Int32Array(cells);
    return list;
  },

  // A clear image of the given size (device pixels) to stamp circles into, and a
  // canvas at least as large to carry it onto the track's canvas.
  _stampImage: function (width, height) {
    return clearedImage(this, '_image', '_stampCanvas', width, height);
  },

  // The pixels of one circle of a palette colour, as the canvas draws it at a whole
  // pixel. The first asked for at a pixel ratio makes those of every colour of the
  // palette at once: each in a cell of its own on one canvas, at a whole device
  // pixel of it, read back with one call (a read-back costs far more than a circle).
  _sprite: function (colour, ratio) {
    var sprites = this._sprites;
    if (!sprites || sprites.ratio !== ratio) sprites = this._sprites = this._makeSprites(ratio);
    return sprites.byColour[colour];
  },

  _makeSprites: function (ratio) {
    var palette = this._track.palette, count = palette.length;
    var size = 2 * Math.ceil((CIRCLE_RADIUS + CIRCLE_WEIGHT / 2 + 1) * ratio);
    var across = Math.max(1, Math.min(count, 16)), down = Math.max(1, Math.ceil(count / across));
    var canvas = document.createElement('canvas');
    canvas.width = across * size;
    canvas.height = down * size;
    var g = canvas.getContext('2d', {willReadFrequently: true});
    g.lineWidth = CIRCLE_WEIGHT;
    for (var c = 0; c < count; c++) {
      g.setTransform(ratio, 0, 0, ratio, (c % across) * size, Math.floor(c / across) * size);
      g.strokeStyle = g.fillStyle = palette[c];
      g.beginPath();
      g.arc(size / 2 / ratio, size / 2 / ratio, CIRCLE_RADIUS, 0, Math.PI * 2);
      g.globalAlpha = this.options.fillOpacity;
      g.fill();
      g.globalAlpha = 1;
      g.stroke();
    }
    var rgba = g.getImageData(0, 0, canvas.width, canvas.height).data, row = canvas.width * 4;
    var cell = new Uint8ClampedArray(size * size * 4), byColour = new Array(count);
    for (c = 0; c < count; c++) {
      var left = (c % across) * size * 4, top = Math.floor(c / across) * size;
      for (var y = 0; y < size; y++) cell.set(rgba.subarray((top + y) * row + left, (top + y) * row + left + size * 4), y * size * 4);
      byColour[c] = makeSprite(cell, size);
    }
    return {ratio: ratio, byColour: byColour};
  },

  // The circles on the canvas, in canvas pixels and drawing order, counting-sorted
  // into cells of the canvas; made when the pointer first needs them.
  _buildGrid: function () {
    var z = this._drawn.z, view = this._drawn.view, margin = CIRCLE_RADIUS + CIRCLE_WEIGHT;
    var x0 = view.ox - margin, y0 = view.oy - margin, x1 = view.ox + view.width + margin, y1 = view.oy + view.height + margin;
    var xs = [], ys = [], point = [];
    for (var h = 0; h < z.chunks.length; h++) {
      var chunk = z.chunks[h];
      if (!chunk) continue;
      var blocks = chunk.circleBlocks;
      for (var b = 0; b < blocks.length; b += 4) {
        if (blocks[b] > x1 || blocks[b + 2] < x0 || blocks[b + 1] > y1 || blocks[b + 3] < y0) continue;
        for (var k = (b / 4) * BLOCK, end = Math.min(chunk.circles, k + BLOCK); k < end; k++) {
          var x = chunk.cx[k], y = chunk.cy[k];
          if (x < x0 || x > x1 || y < y0 || y > y1) continue;
          xs.push(x - view.ox);
          ys.push(y - view.oy);
          point.push(chunk.point[k]);
        }
      }
    }
    var cols = Math.ceil(view.width / GRID_CELL) + 1, rows = Math.ceil(view.height / GRID_CELL) + 1;
    var cellOf = new Int32Array(xs.length), start = new Int32Array(cols * rows + 1);
    for (k = 0; k < xs.length; k++) {
      var c = Math.min(cols - 1, Math.max(0, Math.floor(xs[k] / GRID_CELL)));
      var r = Math.min(rows - 1, Math.max(0, Math.floor(ys[k] / GRID_CELL)));
      cellOf[k] = r * cols + c;
      start[cellOf[k] + 1]++;
    }
    for (var s = 1; s < start.length; s++) start[s] += start[s - 1];
    var fill = start.slice(0, cols * rows), items = new Int32Array(xs.length);
    for (k = 0; k < xs.length; k++) items[fill[cellOf[k]]++] = k;
    this._grid = {cols: cols, rows: rows, start: start, items: items, xs: xs, ys: ys, point: point};
  },

  _onMouseMove: function (e) {
    var i = this.pointAt(e.containerPoint);
    if (i === this._hovered) return;
    if (this._hovered >= 0) this.fire('pointout');
    this._hovered = i;
    this._map.getContainer().style.cursor = i >= 0 ? 'pointer' : '';
    if (i >= 0) this.fire('pointover', {index: i});
  },

  _onMouseOut: function () {
    if (this._hovered >= 0) this.fire('pointout');
    this._hovered = -1;
    this._map.getContainer().style.cursor = '';
  },

  _onClick: function (e) {
    var i = this.pointAt(e.containerPoint);
    if (i >= 0) this.fire('pointclick', {index: i});
  },

  _hovered: -1,
  _stamping: null
});
