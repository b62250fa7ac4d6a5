// Where the speed labels go, without any drawing: the order of importance of the
// candidates (local speed extremes by how long they stay the extreme, then track
// order) and, per zoom level, a grid of the boxes placed so far that answers
// whether a new box meets one of them. SpeedLabelLayer (speed_label_layer.js) uses
// these over Leaflet's pixels; they are plain functions over numbers, tested in Node.

var CELL_W = 64, CELL_H = 32;     // pixels per cell of the placement grid
var RANK_LIMIT = 67108864;       // 2^26: ranks and candidate numbers both fit below


// How far (in candidates) each candidate stays the extreme: the distance to the
// nearest candidate on either side that is strictly faster (for a maximum) or
// strictly slower (for a minimum), whichever reach is longer. 1 means neither.
export function extremeReach(speeds) {
  var m = speeds.length, stack = new Int32Array(m);
  // For each candidate, the distance to the nearest one met before it going in
  // direction dir that beats it (sign 1: is faster, -1: is slower); Infinity if
  // none does. With `closer`, keeps the smaller of that and what `out` holds.
  function nearestBeating(dir, sign, out, closer) {
    var top = 0;
    for (var j = dir > 0 ? 0 : m - 1; j >= 0 && j < m; j += dir) {
      var s = speeds[j] * sign;
      while (top > 0 && !(speeds[stack[top - 1]] * sign > s)) top--;
      var d = top > 0 ? Math.abs(j - stack[top - 1]) : Infinity;
      out[j] = closer ? Math.min(out[j], d) : d;
      stack[top++] = j;
    }
  }
  var maxReach = new Float64Array(m), minReach = new Float64Array(m);
  nearestBeating(1, 1, maxReach, false);
  nearestBeating(-1, 1, maxReach, true);
  nearestBeating(1, -1, minReach, false);
  nearestBeating(-1, -1, minReach, true);
  for (var j = 0; j < m; j++) maxReach[j] = Math.max(maxReach[j], minReach[j]);
  return maxReach;
}

// Candidate numbers in placement order: extremes by falling reach, then track order.
export function placementOrder(speeds) {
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

// A set of whole numbers from 0 to 2^31 - 2, for up to `capacity` of them: open
// addressing in one typed array, kept for reuse while it is large enough (clear
// it first).
export function PixelSet(capacity) {
  var size = 16;
  while (size < capacity * 2) size *= 2;
  this.keys = new Int32Array(size).fill(-1);
  this.mask = size - 1;
  this.capacity = size / 2;
}
PixelSet.prototype.clear = function () {
  this.keys.fill(-1);
};
// Adds the key; returns whether it was there before.
PixelSet.prototype.add = function (key) {
  var keys = this.keys, mask = this.mask;
  for (var at = Math.imul(key, 0x9E3779B1) >>> 0 & mask; ; at = (at + 1) & mask) {
    var k = keys[at];
    if (k === key) return true;
    if (k === -1) {
      keys[at] = key;
      return false;
    }
  }
};
PixelSet.prototype.has = function (key) {
  var keys = this.keys, mask = this.mask;
  for (var at = Math.imul(key, 0x9E3779B1) >>> 0 & mask; ; at = (at + 1) & mask) {
    var k = keys[at];
    if (k === key) return true;
    if (k === -1) return false;
  }
};

export const REGION = 1024;        // pixels per side of a placement region
var REGION_COLS = REGION / CELL_W, REGION_ROWS = REGION / CELL_H;
export const REACH = 256;          // pixels a box may reach from its point
export const BLOCK = 64;           // candidates per block of the region look-up
var KEY_SPAN = 4194304;                    // 2^22 > regions per side at zoom 19 and more
export const PLACED_VIEWS = 3;     // the widest area placed at once, in views per side

export function regionKey(rx, ry) {
  return (rx + KEY_SPAN) * KEY_SPAN * 2 + (ry + KEY_SPAN);
}

// The labels placed at one zoom level: their boxes (absolute pixels), the regions
// placed so far with the labels whose point lies in each, and for every grid cell
// a chain of the boxes that reach into it.
export function ZoomPlacement(scale) {
  this.scale = scale;
  this.x = [];
  this.y = [];
  this.w = [];
  this.candidate = [];
  this.regions = new Map();    // region key -> candidate numbers placed there
  this.cells = new Map();      // region key -> chain heads of its cells
  this.entryBox = [];
  this.entryNext = [];
  this.lastKey = NaN;
  this.lastHeads = null;
}
ZoomPlacement.prototype.heads = function (cx, cy) {
  var rx = Math.floor(cx / REGION_COLS), ry = Math.floor(cy / REGION_ROWS), key = regionKey(rx, ry);
  var heads = this.cells.get(key);
  if (!heads) {
    this.cells.set(key, heads = new Int32Array(REGION_COLS * REGION_ROWS).fill(-1));
    this.lastKey = NaN;
  }
  return {heads: heads, at: (cy - ry * REGION_ROWS) * REGION_COLS + (cx - rx * REGION_COLS)};
};
ZoomPlacement.prototype.free = function (x, y, w, h) {
  var c1 = Math.floor((x + w) / CELL_W), r1 = Math.floor((y + h) / CELL_H);
  for (var cx = Math.floor(x / CELL_W); cx <= c1; cx++) {
    for (var cy = Math.floor(y / CELL_H); cy <= r1; cy++) {
      var rx = Math.floor(cx / REGION_COLS), ry = Math.floor(cy / REGION_ROWS), key = regionKey(rx, ry);
      // Neighbouring cells mostly share a region: its look-up is kept.
      if (key !== this.lastKey) {
        this.lastKey = key;
        this.lastHeads = this.cells.get(key);
      }
      var heads = this.lastHeads;
      if (!heads) continue;
      for (var e = heads[(cy - ry * REGION_ROWS) * REGION_COLS + (cx - rx * REGION_COLS)]; e >= 0; e = this.entryNext[e]) {
        var p = this.entryBox[e];
        if (x < this.x[p] + this.w[p] && this.x[p] < x + w && y < this.y[p] + h && this.y[p] < y + h) return false;
      }
    }
  }
  return true;
};
ZoomPlacement.prototype.add = function (candidate, region, x, y, w, h) {
  var p = this.x.length;
  this.x.push(x);
  this.y.push(y);
  this.w.push(w);
  this.candidate.push(candidate);
  region.push(candidate);
  var c1 = Math.floor((x + w) / CELL_W), r1 = Math.floor((y + h) / CELL_H);
  for (var cx = Math.floor(x / CELL_W); cx <= c1; cx++) {
    for (var cy = Math.floor(y / CELL_H); cy <= r1; cy++) {
      var cell = this.heads(cx, cy);
      this.entryBox.push(p);
      this.entryNext.push(cell.heads[cell.at]);
      cell.heads[cell.at] = this.entryBox.length - 1;
    }
  }
};
