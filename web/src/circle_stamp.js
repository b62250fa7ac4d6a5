// Point circles stamped from sprites into a pixel buffer instead of filled and
// stroked one by one on the canvas.
//
// Every circle of the track sits on a whole pixel, so each one of a colour has
// the very pixels of every other: the canvas draws it once into a sprite, and
// the circles of a view are laid source-over into a buffer of premultiplied
// RGBA, the way the canvas itself lays them, then drawn onto the canvas with
// one image. On a canvas without a GPU a fill and a stroke per circle cost tens
// of microseconds each; a stamp costs its 80 or so pixels.

// A sprite from the canvas's own pixels of one circle on a clear square (RGBA
// as getImageData gives them, not premultiplied; `size` pixels a side). Keeps
// the pixels with any ink as offsets from the top left, with premultiplied colour
// (also as one word a pixel, in the byte order of the buffer's words) and what
// of the pixel under it shows through (255 - alpha).
export function makeSprite(rgba, size) {
  var dx = [], dy = [], colour = [], keep = [];
  for (var y = 0; y < size; y++) {
    for (var x = 0; x < size; x++) {
      var k = (y * size + x) * 4, a = rgba[k + 3];
      if (!a) continue;
      dx.push(x);
      dy.push(y);
      colour.push(Math.round(rgba[k] * a / 255), Math.round(rgba[k + 1] * a / 255), Math.round(rgba[k + 2] * a / 255), a);
      keep.push(255 - a);
    }
  }
  var bytes = Uint8Array.from(colour);
  return {size: size, dx: Int32Array.from(dx), dy: Int32Array.from(dy), colour: bytes,
    word: new Uint32Array(bytes.buffer, 0, dx.length), keep: Uint8Array.from(keep), offsets: {width: -1, at: null},
    // The inked pixels' bounds.
    left: Math.min.apply(null, dx), top: Math.min.apply(null, dy), right: Math.max.apply(null, dx), bottom: Math.max.apply(null, dy)};
}

// The offsets of a shape's pixels (dx, dy) in a buffer `width` pixels wide, kept
// in its `offsets` for the width last asked for.
export function offsetsIn(shape, width) {
  var offsets = shape.offsets;
  if (offsets.width !== width) {
    var dx = shape.dx, dy = shape.dy, at = new Int32Array(dx.length);
    for (var p = 0; p < at.length; p++) at[p] = dy[p] * width + dx[p];
    offsets.width = width;
    offsets.at = at;
  }
  return offsets.at;
}

// The premultiplied pixel `under` (four bytes in one word) times keep / 255, each
// byte rounded as ((x + 128) * 257) >> 16: two bytes at a time, in 16-bit lanes
// of one 32-bit product (255 * 255 + 128 fits a lane). Which byte is alpha
// doesn't matter here, so the words' byte order doesn't either.
export function faded(under, keep) {
  var rb = Math.imul(under & 0x00FF00FF, keep) + 0x00800080;
  var ga = Math.imul((under >>> 8) & 0x00FF00FF, keep) + 0x00800080;
  return (((rb + ((rb >>> 8) & 0x00FF00FF)) >>> 8) & 0x00FF00FF) | ((ga + ((ga >>> 8) & 0x00FF00FF)) & 0xFF00FF00);
}

// The buffer's pixels as words (the buffer itself when it is a Uint32Array).
export function wordsOf(buffer, pixels) {
  return buffer instanceof Uint32Array ? buffer : new Uint32Array(buffer.buffer, buffer.byteOffset, pixels);
}

// Lays the sprite source-over into the buffer (premultiplied RGBA, `width` x
// `height`; bytes, or a Uint32Array of their words) with its top left at (left,
// top); what falls outside is cut off. Each byte becomes the sprite's plus the
// buffer's faded by what of it shows through: premultiplied, they never carry
// into the next byte.
export function stamp(buffer, width, height, sprite, left, top) {
  var words = wordsOf(buffer, width * height), dx = sprite.dx, dy = sprite.dy, word = sprite.word, keep = sprite.keep;
  var n = dx.length, k, under, kp;
  if (left >= 0 && top >= 0 && left + sprite.size <= width && top + sprite.size <= height) {
    var at = offsetsIn(sprite, width), base = top * width + left;
    for (var p = 0; p < n; p++) {
      k = base + at[p];
      under = words[k];
      kp = keep[p];
      words[k] = kp === 0 || under === 0 ? word[p] : word[p] + faded(under, kp);
    }
    return;
  }
  for (p = 0; p < n; p++) {
    var x = left + dx[p], y = top + dy[p];
    if (x < 0 || y < 0 || x >= width || y >= height) continue;
    k = y * width + x;
    under = words[k];
    kp = keep[p];
    words[k] = kp === 0 || under === 0 ? word[p] : word[p] + faded(under, kp);
  }
}

var LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// The alpha of a pixel word.
function alphaOf(word) {
  return LITTLE_ENDIAN ? word >>> 24 : word & 255;
}

// Pixels a side of a block of the cover count.
export var COVER_BLOCK = 2;
// From this alpha a pixel counts as covered: what lies under it shows by two
// levels of 255 at most. (A circle's inside is 230; two of them make 253.)
export var COVERED_ALPHA = 253;

// Of a buffer stamped front to back, how many pixels of each block of
// COVER_BLOCK x COVER_BLOCK are covered already: whatever is laid under a block
// that is whole and covered can no longer show.
export function Cover(width, height) {
  this.width = width;
  this.height = height;
  this.cols = Math.ceil(width / COVER_BLOCK);
  this.count = new Uint8Array(this.cols * Math.ceil(height / COVER_BLOCK));
}

// Whether every pixel of the rectangle [x0, x1] x [y0, y1] (inclusive) is in the
// buffer and opaque, by whole blocks: a block cut by the buffer's edge never
// counts as covered.
Cover.prototype.covers = function (x0, y0, x1, y1) {
  var full = COVER_BLOCK * COVER_BLOCK, cols = this.cols, count = this.count;
  if (x0 < 0 || y0 < 0 || x1 >= this.width || y1 >= this.height) return false;
  var c0 = Math.floor(x0 / COVER_BLOCK), c1 = Math.floor(x1 / COVER_BLOCK);
  for (var r = Math.floor(y0 / COVER_BLOCK), r1 = Math.floor(y1 / COVER_BLOCK); r <= r1; r++) {
    for (var c = c0; c <= c1; c++) {
      if (count[r * cols + c] !== full) return false;
    }
  }
  return true;
};

// Lays the sprite under what the buffer (words of premultiplied RGBA, `width` x
// `height`) holds, with its top left at (left, top): each byte becomes the
// buffer's plus the sprite's faded by what of it still shows (255 - the
// buffer's alpha). Stamping a view's circles last first this way gives what
// stamping them in order over one another gives, to a unit of rounding, and a
// covered pixel (COVERED_ALPHA) takes no more work. Pixels that become covered
// are counted in `cover`; a sprite whose pixels are all covered already is left
// out. Returns whether it was laid.
export function stampUnder(words, width, height, sprite, left, top, cover) {
  // Of the sprite, only what falls in the buffer is drawn.
  var x0 = Math.max(0, left + sprite.left), y0 = Math.max(0, top + sprite.top);
  var x1 = Math.min(width - 1, left + sprite.right), y1 = Math.min(height - 1, top + sprite.bottom);
  if (x1 < x0 || y1 < y0 || cover.covers(x0, y0, x1, y1)) return false;
  var dx = sprite.dx, dy = sprite.dy, word = sprite.word, n = dx.length, count = cover.count, cols = cover.cols;
  var inside = left >= 0 && top >= 0 && left + sprite.size <= width && top + sprite.size <= height;
  var at = inside ? offsetsIn(sprite, width) : null, base = top * width + left;
  for (var p = 0; p < n; p++) {
    var k;
    if (inside) {
      k = base + at[p];
    } else {
      var x = left + dx[p], y = top + dy[p];
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      k = y * width + x;
    }
    var over = words[k], a = alphaOf(over);
    if (a >= COVERED_ALPHA) continue;
    var laid = over === 0 ? word[p] : over + faded(word[p], 255 - a);
    words[k] = laid;
    if (alphaOf(laid) >= COVERED_ALPHA) {
      var row = Math.floor(k / width);
      count[Math.floor(row / COVER_BLOCK) * cols + Math.floor((k - row * width) / COVER_BLOCK)]++;
    }
  }
  return true;
}

// Turns the premultiplied buffer (an ImageData's pixels) into the straight
// colours an ImageData holds; clear and opaque pixels stay as they are.
export function unpremultiply(buffer) {
  var words = wordsOf(buffer, buffer.length >> 2);
  for (var w = 0; w < words.length; w++) {
    var word = words[w];
    if (word === 0) continue;
    var a = LITTLE_ENDIAN ? word >>> 24 : word & 255;
    if (a === 0 || a === 255) continue;
    var k = w << 2;
    buffer[k] = buffer[k] * 255 / a;
    buffer[k + 1] = buffer[k + 1] * 255 / a;
    buffer[k + 2] = buffer[k + 2] * 255 / a;
  }
}
