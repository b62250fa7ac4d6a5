// The track projected at one zoom level, chunk by chunk of points, and reduced
// to what differs on screen: consecutive points on one pixel cell become one
// vertex, and consecutive circles on one cell one circle, chosen so that a short
// peak or dip still shows. Pure functions of typed arrays, for the track layer.

export var NO_EDGE = 0xFFFF;       // edge colour of a vertex that ends a piece of track
export var BLOCK = 256;            // vertices or circles per culling block
// Track points per chunk projected when first in view. A chunk's bounds decide
// whether it is: a wander's 4,096 points (8 km at 2 m apart) reached across most
// views at zoom 15, so a pan there projected most of the track.
export var CHUNK = 1024;

// Speeds as the run choice compares them: the colour scale reads a missing speed as 0.
function comparable(s) {
  return s === s ? Math.min(Math.max(s, 0), 1e9) : 0;
}

// Zoom-0 pixels kept also as fixed point, with this many bits below the pixel
// (the world, 256 pixels wide, fits an Int32 with two bits to spare). A point's
// pixel at a whole zoom level z below FIXED_BITS, Math.round(world * 2^z), is
// then (fixed + 2^(FIXED_BITS - z - 1)) >> (FIXED_BITS - z), exactly: one add and
// one shift instead of a multiply and a rounding.
export var FIXED_BITS = 22;
var NO_FIXED = -1;                 // the fixed value of a point without a position

// The fixed-point zoom-0 pixels of each point (NO_FIXED without a position).
export function fixedCoordinates(worldX, worldY) {
  var n = worldX.length, fixedX = new Int32Array(n), fixedY = new Int32Array(n), one = Math.pow(2, FIXED_BITS);
  for (var i = 0; i < n; i++) {
    var x = worldX[i];
    if (x === x) {
      fixedX[i] = Math.floor(x * one);
      fixedY[i] = Math.floor(worldY[i] * one);
    } else {
      fixedX[i] = fixedY[i] = NO_FIXED;
    }
  }
  return {fixedX: fixedX, fixedY: fixedY};
}

// How a level's pixels are reached from the track: with `down` >= 0, from the
// fixed-point pixels by adding `half` and shifting down; else (a zoom level not
// whole, or too deep, or a track without them) from the zoom-0 pixels times `scale`.
function Pixels(track, scale) {
  var bits = Math.log2(scale);
  this.scale = scale;
  this.down = -1;
  this.half = 0;
  if (track.fixedX && bits === Math.floor(bits) && bits >= 0 && bits < FIXED_BITS) {
    this.down = FIXED_BITS - bits;
    this.half = Math.pow(2, this.down - 1);
  }
}

// Whether points i and j both have a position and fall in one cell (2^shift
// pixels a side) at this scale.
export function sameCell(track, scale, shift, i, j) {
  var wx = track.worldX, wy = track.worldY;
  return j >= 0 && wx[i] === wx[i] && wx[j] === wx[j] &&
    Math.round(wx[i] * scale) >> shift === Math.round(wx[j] * scale) >> shift &&
    Math.round(wy[i] * scale) >> shift === Math.round(wy[j] * scale) >> shift;
}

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

// Of each block of vertices, the colours of the edges that leave them (the
// block's edges, as blockBounds counts them; pieces' ends left out): the first,
// the last, and whether any edge differs in colour from the one before it in
// the block (1) or not (0); NO_EDGE, NO_EDGE, 0 for a block without edges. A
// redraw of part of a view passes a block that cannot reach that part with
// these alone, keeping the colour runs a redraw of the whole view makes.
export function blockColours(edge, count) {
  var blocks = Math.ceil(count / BLOCK), colours = new Int32Array(blocks * 3);
  for (var b = 0; b < blocks; b++) {
    var end = Math.min(count - 1, (b + 1) * BLOCK), first = NO_EDGE, last = NO_EDGE, changes = 0;
    for (var k = b * BLOCK; k < end; k++) {
      var c = edge[k];
      if (c === NO_EDGE) continue;
      if (first === NO_EDGE) first = c;
      else if (c !== last) changes = 1;
      last = c;
    }
    colours[b * 3] = first;
    colours[b * 3 + 1] = last;
    colours[b * 3 + 2] = changes;
  }
  return colours;
}

// Room for one chunk's vertices and circles before they are cut to size, kept
// from chunk to chunk.
var scratch = {room: 0};
function scratchFor(size) {
  if (scratch.room < size) {
    var room = Math.max(size, 4 * CHUNK + 2);
    scratch = {room: room, vx: new Int32Array(room), vy: new Int32Array(room), edge: new Uint16Array(room),
      cx: new Int32Array(room), cy: new Int32Array(room), point: new Int32Array(room)};
  }
  return scratch;
}

// One chunk of the track at one zoom: the vertices that begin in points
// [start, end) in absolute pixels, with the colour of the edge that leaves each
// one, and the circles that begin there with the point each stands for.
// Consecutive points in one cell (2^shift pixels a side) form a run: the run's
// first point is its vertex and one circle, the run's extreme, stands for its
// circles. Of a run, the extreme is the speed that differs more from the run's
// mean (the highest, or the lowest where that differs more). A run that begins in
// the chunk is followed past its end, and the points that continue a run begun
// before it are left to the chunk where that run begins, so the chunks together
// hold exactly what one pass over the whole track would.
export function projectChunk(track, scale, shift, start, end) {
  var n = track.count, wx = track.worldX, wy = track.worldY, speed = track.speed, lineColour = track.lineColour;
  var pixels = new Pixels(track, scale), down = pixels.down, half = pixels.half;
  var fx = track.fixedX || wx, fy = track.fixedY || wy;
  // A chunk adds at most its last edge's end and the track's closing dot.
  var step = track.pointStep, cap = Math.ceil((end - start) / step) + 1;
  var room = scratchFor(Math.max(end - start + 2, cap));
  var vx = room.vx, vy = room.vy, edge = room.edge;
  var i = start;
  while (i < end && sameCell(track, scale, shift, i, i - 1)) i++;
  var nv = 0, open = false, runX = 0, runY = 0, x = 0, y = 0;
  // The run of stretches so far: how many, their speeds' sum, and its extremes.
  var count = 0, sum = 0, min = Infinity, max = -Infinity, minItem = -1, maxItem = -1;
  for (; i < n; i++) {
    if (wx[i] !== wx[i]) {
      // A point without a position ends the piece: its last run is not drawn.
      if (open) {
        edge[nv - 1] = NO_EDGE;
        open = false;
        count = 0;
      }
      if (i >= end) break;
      continue;
    }
    if (down >= 0) {
      x = (fx[i] + half) >> down;
      y = (fy[i] + half) >> down;
    } else {
      x = Math.round(wx[i] * scale);
      y = Math.round(wy[i] * scale);
    }
    var cellX = x >> shift, cellY = y >> shift;
    if (open) {
      var s = comparable((speed[i - 1] + speed[i]) / 2);
      if (count === 0) {
        sum = 0;
        min = Infinity;
        max = -Infinity;
      }
      count++;
      sum += s;
      if (s < min) { min = s; minItem = i - 1; }
      if (s >= max) { max = s; maxItem = i - 1; }
      if (cellX === runX && cellY === runY) continue;
      var mean = sum / count;
      edge[nv - 1] = lineColour[max - mean >= mean - min ? maxItem : minItem];
      count = 0;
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
  if (i === n && open && count) {
    mean = sum / count;
    edge[nv - 1] = lineColour[max - mean >= mean - min ? maxItem : minItem];
    vx[nv] = x;
    vy[nv] = y;
    edge[nv++] = NO_EDGE;
  }

  // Circles: every pointStep-th point; a run of them in one cell may span points
  // without a position. Each circle is drawn at its own point.
  var cx = room.cx, cy = room.cy, point = room.point, nc = 0;
  var first = Math.ceil(start / step) * step, before = first - step;
  while (before >= 0 && wx[before] !== wx[before]) before -= step;
  var hasRun = before >= 0;
  if (hasRun) {
    runX = Math.round(wx[before] * scale) >> shift;
    runY = Math.round(wy[before] * scale) >> shift;
  }
  for (i = first; i < n; i += step) {
    if (wx[i] !== wx[i]) continue;
    if (down >= 0) {
      cellX = ((fx[i] + half) >> down) >> shift;
      cellY = ((fy[i] + half) >> down) >> shift;
    } else {
      cellX = Math.round(wx[i] * scale) >> shift;
      cellY = Math.round(wy[i] * scale) >> shift;
    }
    s = comparable(speed[i]);
    if (hasRun && cellX === runX && cellY === runY) {
      if (nc > 0) {
        count++;
        sum += s;
        if (s < min) { min = s; minItem = i; }
        if (s >= max) { max = s; maxItem = i; }
      }
      continue;
    }
    if (i >= end) break;
    if (nc > 0) {
      mean = sum / count;
      point[nc - 1] = max - mean >= mean - min ? maxItem : minItem;
    }
    count = 1;
    sum = min = max = s;
    minItem = maxItem = i;
    runX = cellX;
    runY = cellY;
    hasRun = true;
    nc++;
  }
  if (nc > 0) {
    mean = sum / count;
    point[nc - 1] = max - mean >= mean - min ? maxItem : minItem;
  }
  for (var k = 0; k < nc; k++) {
    var p = point[k];
    cx[k] = down >= 0 ? (fx[p] + half) >> down : Math.round(wx[p] * scale);
    cy[k] = down >= 0 ? (fy[p] + half) >> down : Math.round(wy[p] * scale);
  }
  // Far zoom levels keep few of a chunk's points: only what is kept is copied out.
  vx = vx.slice(0, nv);
  vy = vy.slice(0, nv);
  cx = cx.slice(0, nc);
  cy = cy.slice(0, nc);
  edge = edge.slice(0, nv);
  return {
    vx: vx, vy: vy, edge: edge, vertices: nv, vertexBlocks: blockBounds(vx, vy, nv), vertexColours: blockColours(edge, nv),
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
