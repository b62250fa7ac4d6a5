// What of a view can still show: of the circles or stretches drawn one over
// another on one cell of the screen, the last drawn covers the others but for a
// pixel's rim, so only it is drawn. Keys name what shares a place: a circle's
// cell, a stretch's pair of neighbouring cells (in either direction); -1 names
// something that shares its place with nothing and is always drawn.

// The key of a stretch from (ax, ay) to (bx, by) (pixels) whose ends lie in one
// cell or in neighbouring cells (2^shift pixels a side) of a grid of `cols` x
// `rows` cells whose first is (col0, row0); -1 for a longer stretch or one
// outside the grid. A stretch and its reverse share a key.
export function stretchKey(ax, ay, bx, by, shift, col0, row0, cols, rows) {
  var ca = (ax >> shift) - col0, ra = (ay >> shift) - row0, cb = (bx >> shift) - col0, rb = (by >> shift) - row0;
  var dx = cb - ca, dy = rb - ra;
  if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return -1;
  // Of the two ends, the one the other lies right of or below names the pair.
  if (dy < 0 || (dy === 0 && dx < 0)) {
    ca = cb;
    ra = rb;
    dx = -dx;
    dy = -dy;
  }
  if (ca < 0 || ra < 0 || ca >= cols || ra >= rows) return -1;
  return (ra * cols + ca) * 5 + (dy === 0 ? dx : 3 + dx);
}

// The number of stretch keys of such a grid.
export function stretchKeys(cols, rows) {
  return cols * rows * 5;
}

// Marks, for `count` items in drawing order with the given keys, the last of each
// key in `owner` (indexed by key; what it held before is never read back for a
// key none of the items has). Returns whether item i is drawn.
export function lastOfEachKey(keys, count, owner) {
  for (var i = 0; i < count; i++) {
    if (keys[i] >= 0) owner[keys[i]] = i;
  }
  return function (i) {
    return keys[i] < 0 || owner[keys[i]] === i;
  };
}
