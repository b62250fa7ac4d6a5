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
// the pixels with any ink as offsets from the top left, with premultiplied colour.
export function makeSprite(rgba, size) {
  var dx = [], dy = [], colour = [];
  for (var y = 0; y < size; y++) {
    for (var x = 0; x < size; x++) {
      var k = (y * size + x) * 4, a = rgba[k + 3];
      if (!a) continue;
      dx.push(x);
      dy.push(y);
      colour.push(Math.round(rgba[k] * a / 255), Math.round(rgba[k + 1] * a / 255), Math.round(rgba[k + 2] * a / 255), a);
    }
  }
  return {size: size, dx: Int32Array.from(dx), dy: Int32Array.from(dy), colour: Uint8Array.from(colour)};
}

// Lays the sprite source-over into the buffer (premultiplied RGBA, `width` x
// `height`) with its top left at (left, top); what falls outside is cut off.
// Integer arithmetic, x / 255 rounded as ((x + 128) * 257) >> 16.
export function stamp(buffer, width, height, sprite, left, top) {
  var dx = sprite.dx, dy = sprite.dy, colour = sprite.colour, n = dx.length;
  var inside = left >= 0 && top >= 0 && left + sprite.size <= width && top + sprite.size <= height;
  for (var p = 0, c = 0; p < n; p++, c += 4) {
    var x = left + dx[p], y = top + dy[p];
    if (!inside && (x < 0 || y < 0 || x >= width || y >= height)) continue;
    var k = (y * width + x) << 2, keep = 255 - colour[c + 3];
    if (keep === 0) {
      buffer[k] = colour[c];
      buffer[k + 1] = colour[c + 1];
      buffer[k + 2] = colour[c + 2];
      buffer[k + 3] = 255;
    } else {
      buffer[k] = colour[c] + (((buffer[k] * keep + 128) * 257) >> 16);
      buffer[k + 1] = colour[c + 1] + (((buffer[k + 1] * keep + 128) * 257) >> 16);
      buffer[k + 2] = colour[c + 2] + (((buffer[k + 2] * keep + 128) * 257) >> 16);
      buffer[k + 3] = colour[c + 3] + (((buffer[k + 3] * keep + 128) * 257) >> 16);
    }
  }
}

// Turns the premultiplied buffer into the straight colours an ImageData holds.
export function unpremultiply(buffer) {
  for (var k = 0; k < buffer.length; k += 4) {
    var a = buffer[k + 3];
    if (a === 0 || a === 255) continue;
    buffer[k] = buffer[k] * 255 / a;
    buffer[k + 1] = buffer[k + 1] * 255 / a;
    buffer[k + 2] = buffer[k + 2] * 255 / a;
  }
}
