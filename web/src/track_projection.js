// The track projected at one zoom level, chunk by chunk of points, and reduced
// to what differs on screen: consecutive points on one pixel cell become one
// vertex, and consecutive circles on one cell one circle, chosen so that a short
// peak or dip still shows. Pure functions of typed arrays, for the track layer.

export var NO_EDGE = 0xFFFF;       // edge colour of a vertex that ends a piece of track
export var BLOCK = 256;            // vertices or circles per culling block
export var CHUNK = 4096;           // track points per chunk projected when first in view

// Speeds as the run choice compares them: the colour scale reads a missing speed as 0.
function comparable(s) {
  return s === s ? Math.min(Math.max(s, 0), 1e9) : 0;
}

// Whether points i and j both have a position and fall in one cell (2^shift
// pixels a side) at this scale.
export function sameCell(track, scale, shift, i, j) {
  var wx = track.worldX, wy = track.worldY;
  return j >= 0 && wx[i] === wx[i] && wx[j] === wx[j] &&
    Math.round(wx[i] * scale) >> shift === Math.round(wx[j] * scale) >> shift &&
    Math.round(wy[i] * scale) >> shift === Math.round(wy[j] * scale) >> shift;
}

// Picks, within one run, the extreme that differs more from the run's mean.
function RunExtreme() {
  this.reset();
}
RunExtreme.prototype.reset = function () {
  this.count = 0;
  this.sum = 0;
  this.min = Infinity;
  this.max = -Infinity;
  this.minItem = -1;
  this.maxItem = -1;
};
RunExtreme.prototype.add = function (speed, item) {
  this.count++;
  this.sum += speed;
  if (speed < this.min) { this.min = speed; this.minItem = item; }
  if (speed >= this.max) { this.max = speed; this.maxItem = item; }
};
RunExtreme.prototype.pick = function () {
  var mean = this.sum / this.count;
  return this.max - mean >= mean - this.min ? this.maxItem : this.minItem;
};

// Pixel bounds (minX, minY, maxX, maxY) of each block of `count` items.
function blockBounds(xs, ys, count) {
  var blocks = new Float64Array(Math.ceil(count / BLOCK) * 4);
  for (var b = 0; b * BLOCK < count; b++) {
    var end = Math.min(count, (b + 1) * BLOCK), minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    // A block of vertices also holds the edge that leaves its last vertex.
    var last = Math.min(count - 1, end);
    for (var k = b * BLOCK; k <= last; k++) {
      var x = xs[k], y = ys[k];
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    blocks[b * 4] = minX;
    blocks[b * 4 + 1] = minY;
    blocks[b * 4 + 2] = maxX;
    blocks[b * 4 + 3] = maxY;
  }
  return blocks;
}

// One chunk of the track at one zoom: the vertices that begin in points
// [start, end) in absolute pixels, with the colour of the edge that leaves each
// one, and the circles that begin there with the point each stands for.
// Consecutive points in one cell (2^shift pixels a side) form a run: the run's
// first point is its vertex and one circle, the run's extreme, stands for its
// circles. A run that begins in the chunk is followed past its end, and the
// points that continue a run begun before it are left to the chunk where that
// run begins, so the chunks together hold exactly what one pass over the whole
// track would.
export function projectChunk(track, scale, shift, start, end) {
  var n = track.count, wx = track.worldX, wy = track.worldY, speed = track.speed;
  // A chunk adds at most its last edge's end and the track's closing dot.
  var size = end - start + 2, run = new RunExtreme();
  var vx = new Int32Array(size), vy = new Int32Array(size), edge = new Uint16Array(size);
  var i = start;
  while (i < end && sameCell(track, scale, shift, i, i - 1)) i++;
  var nv = 0, open = false, runX = NaN, runY = NaN, x = NaN, y = NaN;
  for (; i < n; i++) {
    if (wx[i] !== wx[i]) {
      // A point without a position ends the piece: its last run is not drawn.
      if (open) {
        edge[nv - 1] = NO_EDGE;
        open = false;
        run.reset();
      }
      if (i >= end) break;
      continue;
    }
    x = Math.round(wx[i] * scale);
    y = Math.round(wy[i] * scale);
    var cellX = x >> shift, cellY = y >> shift;
    if (open) {
      run.add(comparable((speed[i - 1] + speed[i]) / 2), i - 1);
      if (cellX === runX && cellY === runY) continue;
      edge[nv - 1] = track.lineColour[run.pick()];
      run.reset();
    } else if (i >= end) {
      break;
    }
    vx[nv] = x;
    vy[nv] = y;
    runX = cellX;
    runY = cellY;
    edge[nv] = NO_EDGE;
    nv++;
    open = true;
    // The vertex that ends this chunk's last edge; the next chunk draws on from it.
    if (i >= end) break;
  }
  // Stretches that never left their cell at the track's end still show, up to its last point.
  if (i === n && open && run.count) {
    edge[nv - 1] = track.lineColour[run.pick()];
    vx[nv] = x;
    vy[nv] = y;
    edge[nv++] = NO_EDGE;
  }

  // Circles: every pointStep-th point; a run of them in one cell may span points
  // without a position. Each circle is drawn at its own point.
  var step = track.pointStep, nc = 0, circleRun = new RunExtreme(), cap = Math.ceil((end - start) / step) + 1;
  var cx = new Int32Array(cap), cy = new Int32Array(cap), point = new Int32Array(cap);
  var first = Math.ceil(start / step) * step, before = first - step;
  while (before >= 0 && wx[before] !== wx[before]) before -= step;
  runX = runY = NaN;
  if (before >= 0) {
    runX = Math.round(wx[before] * scale) >> shift;
    runY = Math.round(wy[before] * scale) >> shift;
  }
  var finishCircle = function () {
    var p = point[nc - 1] = circleRun.pick();
    cx[nc - 1] = Math.round(wx[p] * scale);
    cy[nc - 1] = Math.round(wy[p] * scale);
  };
  for (i = first; i < n; i += step) {
    if (wx[i] !== wx[i]) continue;
    cellX = Math.round(wx[i] * scale) >> shift;
    cellY = Math.round(wy[i] * scale) >> shift;
    if (cellX === runX && cellY === runY) {
      if (nc > 0) circleRun.add(comparable(speed[i]), i);
      continue;
    }
    if (i >= end) break;
    if (nc > 0) finishCircle();
    circleRun.reset();
    circleRun.add(comparable(speed[i]), i);
    runX = cellX;
    runY = cellY;
    nc++;
  }
  if (nc > 0) finishCircle();
  // Far zoom levels keep few of a chunk's points: the rest of the room is let go.
  vx = vx.slice(0, nv);
  vy = vy.slice(0, nv);
  cx = cx.slice(0, nc);
  cy = cy.slice(0, nc);
  return {
    vx: vx, vy: vy, edge: edge.slice(0, nv), vertices: nv, vertexBlocks: blockBounds(vx, vy, nv),
    cx: cx, cy: cy, point: point.slice(0, nc), circles: nc, circleBlocks: blockBounds(cx, cy, nc)
  };
}

// Zoom-0 bounds (minX, minY, maxX, maxY) of the points of each chunk with the
// first point of the next chunk, where the chunk's last edge may end.
export function chunkBounds(track) {
  var n = track.count, wx = track.worldX, wy = track.worldY, chunks = Math.ceil(n / CHUNK);
  var bounds = new Float64Array(chunks * 4);
  for (var c = 0; c < chunks; c++) {
    var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (var i = c * CHUNK, last = Math.min(n - 1, (c + 1) * CHUNK); i <= last; i++) {
      var x = wx[i], y = wy[i];
      if (x !== x) continue;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    bounds.set([minX, minY, maxX, maxY], c * 4);
  }
  return bounds;
}
