// Short stretches stamped from masks into a pixel buffer instead of stroked one
// by one on the canvas.
import {faded} from './circle_stamp.js';
//
// At far zoom levels a view holds tens of thousands of stretches a few pixels
// long, and next to each other they mostly differ in colour, so each is a path
// and a stroke of its own: on a canvas without a GPU a stroke costs microseconds
// however short it is, more where it lies over many others. Every stretch begins and ends on a whole pixel, so the
// canvas's own pixels of a stretch from (0, 0) to (dx, dy), read back once as a
// coverage mask, are the pixels of every stretch with those ends' difference.
// A stamp lays the mask's coverage of the stretch's colour source-over into a
// buffer of premultiplied RGBA, the way the canvas lays a stroke. Stretches
// stroked as one path by the canvas (consecutive ones of one colour) cover each
// pixel once, at the highest coverage any of them has there; a stamp of the same
// run keeps that rule by laying its colour again over the pixel as it was before
// the run.

// How far (pixels, each way) the ends of a stretch with a mask of its own lie
// apart; a longer one is stamped as pieces of at most this length, whose ends
// are rounded to whole pixels (its edges move by up to a pixel).
export var MASK_REACH = 8;

// The masks from the canvas's pixels (RGBA as getImageData gives them) of a grid
// of (2 * MASK_REACH + 1)^2 cells, `cell` pixels a side, `across` cells a row,
// each holding one stretch drawn opaque from the point (origin, origin) of its
// cell to (origin + dx * ratio, origin + dy * ratio), the cell of (dx, dy) at
// row dy + MASK_REACH, column dx + MASK_REACH. Each mask keeps its pixels with any
// coverage as offsets from the stretch's start.
export function makeMasks(rgba, across, cell, origin) {
  var side = 2 * MASK_REACH + 1, masks = new Array(side * side), width = across * cell;
  for (var m = 0; m < masks.length; m++) {
    var left = (m % side) * cell, top = Math.floor(m / side) * cell, xs = [], ys = [], cover = [];
    for (var y = 0; y < cell; y++) {
      for (var x = 0; x < cell; x++) {
        var a = rgba[((top + y) * width + left + x) * 4 + 3];
        if (!a) continue;
        xs.push(x - origin);
        ys.push(y - origin);
        cover.push(a);
      }
    }
    masks[m] = {x: Int32Array.from(xs), y: Int32Array.from(ys), cover: Uint8Array.from(cover),
      left: Math.min.apply(null, xs), top: Math.min.apply(null, ys), right: Math.max.apply(null, xs), bottom: Math.max.apply(null, ys)};
  }
  return masks;
}

// The mask of a stretch whose end lies (dx, dy) from its start, both within MASK_REACH.
export function maskOf(masks, dx, dy) {
  return masks[(dy + MASK_REACH) * (2 * MASK_REACH + 1) + dx + MASK_REACH];
}

// A buffer of premultiplied RGBA to stamp into, with what a run of stamps needs
// to know of each pixel; kept from one draw to the next, as runs are never
// numbered twice.
export function StampTarget() {
  this.runs = 0;
  this.room = 0;
}

// Stamps into `data` (an ImageData's pixels, `width` x `height`, clear) from now on.
StampTarget.prototype.begin = function (data, width, height) {
  this.words = new Uint32Array(data.buffer, data.byteOffset, width * height);
  this.width = width;
  this.height = height;
  if (this.room < width * height) {
    this.room = width * height;
    // Of each pixel, the run that last stamped it and the coverage it laid there
    // (run * 256 + coverage), and the pixel as it was before that run.
    this.tag = new Int32Array(this.room).fill(-1);
    this.before = new Uint32Array(this.room);
  }
};

// Starts the next run: stamps of one run cover a pixel once. Run numbers go
// round after 2^23 runs, when every pixel's tag is cleared.
StampTarget.prototype.nextRun = function () {
  if (this.runs === 1 << 23) {
    this.runs = 0;
    this.tag.fill(-1);
  }
  return this.runs++;
};

// A colour (#rrggbb) at an opacity as a stamp lays it at each coverage c: the
// premultiplied pixel (four bytes in one word, in the byte order of the target's
// words) at word[c], and what of the pixel under it shows through at keep[c].
export function stampColour(hex, opacity) {
  var a = Math.round(opacity * 255), v = parseInt(hex.slice(1), 16), table = new Uint8Array(256 * 4);
  var keep = new Uint8Array(256);
  var r = ((((v >> 16) & 255) * a + 128) * 257) >> 16, g = ((((v >> 8) & 255) * a + 128) * 257) >> 16;
  var b = (((v & 255) * a + 128) * 257) >> 16;
  for (var c = 0, t = 0; c < 256; c++, t += 4) {
    table[t] = ((r * c + 128) * 257) >> 16;
    table[t + 1] = ((g * c + 128) * 257) >> 16;
    table[t + 2] = ((b * c + 128) * 257) >> 16;
    table[t + 3] = ((a * c + 128) * 257) >> 16;
    keep[c] = 255 - table[t + 3];
  }
  return {word: new Uint32Array(table.buffer), keep: keep};
}

// Lays a mask of the colour (stampColour) source-over into the target with the
// stretch's start at (x, y) (device pixels); what falls outside is cut off.
// Integer arithmetic, x / 255 rounded as ((x + 128) * 257) >> 16 (faded in
// circle_stamp.js).
export function stampMask(target, mask, x, y, colour, run) {
  var mx = mask.x, my = mask.y, mc = mask.cover, n = mx.length, width = target.width, height = target.height;
  var words = target.words, tag = target.tag, before = target.before, mine = run << 8;
  var word = colour.word, keep = colour.keep;
  var inside = x + mask.left >= 0 && y + mask.top >= 0 && x + mask.right < width && y + mask.bottom < height;
  for (var p = 0; p < n; p++) {
    var px = x + mx[p], py = y + my[p];
    if (!inside && (px < 0 || py < 0 || px >= width || py >= height)) continue;
    var k = py * width + px, c = mc[p], was = tag[k], under;
    if ((was & ~255) === mine) {
      if (c <= (was & 255)) continue;
      under = before[k];
    } else {
      under = before[k] = words[k];
    }
    tag[k] = mine | c;
    var kc = keep[c];
    words[k] = kc === 0 || under === 0 ? word[c] : word[c] + faded(under, kc);
  }
}

// Stamps the stretch from (ax, ay) to (bx, by) (device pixels, steps of `ratio`
// device pixels), a long one as pieces along it, all in one run.
export function stampStretch(target, masks, ratio, ax, ay, bx, by, colour, run) {
  var dx = (bx - ax) / ratio, dy = (by - ay) / ratio, steps = Math.ceil(Math.max(Math.abs(dx), Math.abs(dy)) / MASK_REACH);
  if (steps <= 1) {
    stampMask(target, maskOf(masks, dx, dy), ax, ay, colour, run);
    return;
  }
  var x = 0, y = 0;
  for (var s = 1; s <= steps; s++) {
    var nx = Math.round(dx * s / steps), ny = Math.round(dy * s / steps);
    stampMask(target, maskOf(masks, nx - x, ny - y), ax + x * ratio, ay + y * ratio, colour, run);
    x = nx;
    y = ny;
  }
}
