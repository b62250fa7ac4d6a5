// The page's plain functions, run in Node without a browser: decoding the page
// data, sampling the chart, placing labels, the texts of numbers, a dragged
// stretch's summary, two laps compared, the track projected chunk by chunk (and
// from fixed-point pixels) and its circles stamped from sprites.
// Run by ctest: node --test tests/web/page_modules.test.mjs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { decodeAnalysis, decodePositions, decodeVarints, gappedSeries, joinedTexts, steadySeries } from '../../web/src/page_data.js';
import { lowerBound, nearestPoint, sampleRange } from '../../web/src/chart_sampling.js';
import { PixelSet, ZoomPlacement, extremeReach, placementOrder } from '../../web/src/label_placement.js';
import { elapsedText, gapText, lapTimeText, sectorTimeText } from '../../web/src/text_format.js';
import { summariseStretch } from '../../web/src/stretch_summary.js';
import { compareLaps, lapTrace, timeAt } from '../../web/src/lap_compare.js';
import { COVER_BLOCK, Cover, faded, makeSprite, stamp, stampUnder, unpremultiply } from '../../web/src/circle_stamp.js';
import { BLOCK, FIXED_BITS, NO_EDGE, blockColours, fixedCoordinates, projectChunk } from '../../web/src/track_projection.js';
import { MASK_REACH, StampTarget, makeMasks, maskOf, stampColour, stampStretch } from '../../web/src/stretch_stamp.js';
import { lastOfEachKey, stretchKey, stretchKeys } from '../../web/src/cell_culling.js';

const plain = (xs) => Array.from(xs);

describe('page data', () => {
  test('positions: differences in 1e-7 degrees, points in gaps stay NaN', () => {
    const cases = [
      { count: 2, gaps: [], positions: [375000000, 1270000000, 10, -20], lat: [37.5, 37.500001], lng: [127, 126.999998] },
      { count: 3, gaps: [0, 2], positions: [-5, 7], lat: [NaN, -5e-7, NaN], lng: [NaN, 7e-7, NaN] },
      { count: 3, gaps: [1], positions: [1, 1, 2, 2], lat: [1e-7, NaN, 3e-7], lng: [1e-7, NaN, 3e-7] },
    ];
    for (const c of cases) {
      const got = decodePositions(c.count, c.gaps, c.positions);
      assert.deepEqual(plain(got.lat).map((v) => +v.toFixed(9)), c.lat.map((v) => +v.toFixed(9)));
      assert.deepEqual(plain(got.lng).map((v) => +v.toFixed(9)), c.lng.map((v) => +v.toFixed(9)));
    }
  });

  test('joined texts cut out each point, empty ones and the last included', () => {
    const text = joinedTexts('10.5,,nan,-inf,3', 5);
    assert.deepEqual([0, 1, 2, 3, 4].map(text), ['10.5', '', 'nan', '-inf', '3']);
    assert.deepEqual([0].map(joinedTexts('7.25', 1)), ['7.25']);
  });

  test('varints: zigzag, seven bits a byte, exact up to 2^53', () => {
    const cases = [
      { bytes: [], values: [] },
      { bytes: [0, 1, 2, 3, 127], values: [0, -1, 1, -2, -64] },
      { bytes: [0x80, 0x01, 0xff, 0x7f], values: [64, -8192] },
      // 2 * 1,270,000,000 needs more than 31 bits; 2^53 - 2 is the largest even zigzag.
      { bytes: [0x80, 0xa6, 0x95, 0xbb, 0x09], values: [1270000000] },
      { bytes: [0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f], values: [2 ** 52 - 1] },
    ];
    for (const c of cases) {
      assert.deepEqual(plain(decodeVarints(Buffer.from(c.bytes).toString('base64'))), c.values, c.bytes.join(' '));
    }
  });

  test('step changes add up twice; differences with gaps add up once', () => {
    // Steps 10, 10, 12, 12: changes 10, 0, 2, 0 (scale 10 gives metres).
    assert.deepEqual(plain(steadySeries([0, 10, 0, 2, 0], 5, 10)), [0, 1, 2, 3.2, 4.4]);
    assert.deepEqual(plain(steadySeries([0, 1500, -500], 3, 1)), [0, 1500, 2500]);
    assert.deepEqual(plain(gappedSeries([100, 3, -13], [1], 4, 10)), [10, NaN, 10.3, 9]);
    assert.deepEqual(plain(gappedSeries([5, 5], null, 2, 1)), [5, 10]);
  });
});

describe('chart sampling', () => {
  test('lower bound and nearest point, ties to the earlier point', () => {
    const xs = [0, 10, 10, 20, 40];
    const cases = [[-5, 0, 0], [0, 0, 0], [5, 1, 0], [10, 1, 1], [15, 3, 2], [30, 4, 3], [31, 4, 4], [99, 5, 4]];
    for (const [v, lower, nearest] of cases) {
      assert.equal(lowerBound(xs, v), lower, `lowerBound ${v}`);
      assert.equal(nearestPoint(xs, v), nearest, `nearestPoint ${v}`);
    }
  });

  test('few points are all drawn, with the point beyond each end of the view', () => {
    const xs = [0, 1, 2, 3, 4, 5], speed = [1, 2, NaN, 4, 5, 6];
    const got = sampleRange(xs, speed, { min: 1.5, max: 3.5 }, 100);
    assert.deepEqual(got.index, [1, 2, 3, 4]);
    assert.deepEqual(got.y, [2, null, 4, 5]);
  });

  test('many points keep each column\'s peak, dip and first break, in track order', () => {
    const n = 1000, xs = [], speed = [];
    for (let i = 0; i < n; i++) {
      xs.push(i);
      speed.push(50);
    }
    speed[123] = 90;   // a peak
    speed[456] = 3;    // a dip
    speed[789] = NaN;  // a break
    const got = sampleRange(xs, speed, { min: 0, max: n - 1 }, 10);
    assert.ok(got.index.length <= 3 * 11);
    for (const i of [123, 456, 789]) assert.ok(got.index.includes(i), `point ${i} drawn`);
    assert.deepEqual(got.index, [...got.index].sort((a, b) => a - b));
    assert.equal(got.y[got.index.indexOf(789)], null);
  });
});

describe('label placement', () => {
  test('extremes come first, the one reigning longest first, then track order', () => {
    // 1 at index 3 and 9 at 5 are the extremes of the whole track; 5 at 1 stays the
    // fastest for 4 points, 3 at 0 and 8 at 6 the slowest for 2; 2 and 4 are neither.
    const speeds = [3, 5, 2, 1, 4, 9, 8];
    assert.deepEqual(plain(extremeReach(speeds)), [2, 4, 1, Infinity, 1, Infinity, 2]);
    assert.deepEqual(plain(placementOrder(speeds)), [3, 5, 1, 0, 6, 2, 4]);
  });

  test('a box is free until one placed meets it, across cells and regions', () => {
    const placement = new ZoomPlacement(1), region = [];
    assert.ok(placement.free(1000, 1000, 40, 20));
    placement.add(7, region, 1000, 1000, 40, 20);
    assert.deepEqual(region, [7]);
    const cases = [
      [1030, 1010, 40, 20, false],   // overlaps
      [1040, 1000, 40, 20, true],    // touches on the right edge
      [1000, 1020, 40, 20, true],    // touches below
      [990, 990, 11, 11, false],     // one pixel over the corner
      [1020, 1019, 200, 200, false], // reaches into the next region's cells too
    ];
    for (const [x, y, w, h, free] of cases) assert.equal(placement.free(x, y, w, h), free, `${x},${y} ${w}x${h}`);
  });

  test('the set of spent pixels holds what was added, through collisions, up to its capacity, until cleared', () => {
    const set = new PixelSet(100), size = set.keys.length;
    // Keys that land on one slot (a multiple of the table's size apart), the
    // largest key and 0, and keys spread over the whole range.
    const keys = [5, 5 + size, 5 + 2 * size, 0, 0x7FFFFFFE, ...Array.from({ length: 95 }, (_, k) => (k * 22605091) % 0x7FFFFFFF)];
    const unique = [...new Set(keys)];
    assert.ok(set.capacity >= unique.length);
    for (const key of unique) {
      assert.equal(set.has(key), false, `${key} before`);
      assert.equal(set.add(key), false, `${key} added`);
      assert.equal(set.add(key), true, `${key} again`);
    }
    for (const key of unique) assert.ok(set.has(key), `${key} kept`);
    for (const key of [6, 5 + 3 * size, 1, 0x7FFFFFFD]) assert.equal(set.has(key), false, `${key} never added`);
    set.clear();
    for (const key of unique) assert.equal(set.has(key), false, `${key} cleared`);
  });
});

describe('texts of numbers', () => {
  test('lap times, gaps and elapsed times', () => {
    const cases = [
      [lapTimeText(83.4567), '1:23.457'], [lapTimeText(0.5), '0:00.500'], [lapTimeText(3725.25), '1:02:05.250'],
      [lapTimeText(null), '–'], [gapText(0.4121), '+0.412 s'], [gapText(-1.5), '-1.500 s'], [gapText(0), '+0.000 s'],
      [sectorTimeText(28.1234), '28.123'], [sectorTimeText(59.9996), '1:00.000'], [sectorTimeText(75), '1:15.000'],
      [elapsedText(61500, true), '1:01.500'], [elapsedText(61000, true), '1:01'], [elapsedText(-2000, false), '-0:02'],
    ];
    for (const [got, want] of cases) assert.equal(got, want);
  });
});

describe('a dragged stretch', () => {
  const series = { distance: [0, 10, 30, 60, 100], time: [0, 1000, 2000, 4000, 5000] };
  const speeds = [36, 72, 54, 144, NaN];
  // The analysis as the engine writes it into the page, around its stretch series.
  const analysed = (moving_runs, ascent_changes, descent_changes) => decodeAnalysis({
    summary: {}, start_line: null, laps: [], best_lap: null, theoretical_best_s: null, splits: [], mile_splits: [], best_runs: [],
    moving_runs, ascent_changes, descent_changes,
  });
  // Steps 1, 2 and 4 moving; ascent 0.5 m at point 1 and 1.5 m at 3; descent 1 m at 2 and 0.5 m at 4.
  const analysis = analysed([0, 2, 1000, 1, 1, 1000], [1, 5, 2, 15], [2, 10, 2, 5]);
  test('distance, times and speeds from the per-point series, moving time and climb from the analysis', () => {
    const s = summariseStretch(series, speeds, analysis, 1, 3);
    assert.deepEqual(s, {
      points: 3, distance: 50, duration: 3, movingTime: 1, avgSpeed: 60,
      maxSpeed: 144, maxSpeedIndex: 3, ascent: 1.5, descent: 1,
    });
  });
  test('moving time and climb of stretches across the runs and changes', () => {
    const cases = [
      [0, 4, 3, 2, 1.5], [0, 1, 1, 0.5, 0], [2, 3, 0, 1.5, 0], [3, 4, 1, 0, 0.5], [2, 2, 0, 0, 0], [1, 2, 1, 0, 1],
    ];
    for (const [from, to, moving, ascent, descent] of cases) {
      const s = summariseStretch(series, speeds, analysis, from, to);
      assert.deepEqual([s.movingTime, s.ascent, s.descent], [moving, ascent, descent], `${from}..${to}`);
    }
  });
  test("a run's first step takes the engine's time where the clock stepped back before it", () => {
    // The clock steps back 500 ms at point 3: the engine holds it at 2 s, so the step
    // to point 4 (2.5 s) lasts 500 ms, not the chart's 1000 ms.
    const time = [0, 1000, 2000, 1500, 2500, 3500];
    const held = analysed([0, 2, 1000, 1, 2, 500], null, null);
    const cases = [[0, 5, 3.5], [3, 5, 1.5], [4, 5, 1], [3, 4, 0.5], [1, 3, 1]];
    for (const [from, to, moving] of cases) {
      assert.equal(summariseStretch({ distance: [0, 1, 2, 3, 4, 5], time }, speeds, held, from, to).movingTime, moving,
        `${from}..${to}`);
    }
  });
  test('without times or elevations those values are null', () => {
    const s = summariseStretch({ distance: series.distance, time: null }, speeds, analysed(null, null, null), 0, 4);
    assert.equal(s.distance, 100);
    for (const key of ['duration', 'movingTime', 'avgSpeed', 'ascent', 'descent']) assert.equal(s[key], null, key);
    assert.equal(s.maxSpeed, 144);
  });
});

describe('two laps compared', () => {
  // A 100 m lap driven at a steady 10 m/s (10 s), then one at 8 m/s over 102 m
  // (a wider line, 12.75 s); fixes every second, crossings between fixes.
  function lap(startS, metresPerS, length) {
    const distance = [], time = [], speeds = [];
    const startDistance = 1000, firstFix = Math.ceil(startS);
    for (let t = firstFix; t < startS + length / metresPerS; t++) {
      distance.push(startDistance + (t - startS) * metresPerS);
      time.push(t * 1000);
      speeds.push(metresPerS * 3.6);
    }
    return {
      series: { distance, time, speeds },
      lap: { startIndex: 0, endIndex: distance.length - 1, startS, endS: startS + length / metresPerS,
        startDistance, endDistance: startDistance + length },
    };
  }
  const a = lap(0.25, 10, 100), b = lap(40.6, 8, 102);
  const traceA = lapTrace(a.series.distance, a.series.time, a.series.speeds, a.lap);
  const traceB = lapTrace(b.series.distance, b.series.time, b.series.speeds, b.lap);

  test('a lap runs from its crossing to the next: distance and time from zero to the lap\'s', () => {
    assert.equal(traceA.d[0], 0);
    assert.equal(traceA.t[0], 0);
    assert.equal(traceA.length, 100);
    assert.equal(traceA.time, 10);
    assert.ok(Math.abs(timeAt(traceA, 47.5) - 4.75) < 1e-9);
    assert.equal(traceB.time, 12.75);
  });

  test('the delta starts at zero and ends at the difference of the lap times', () => {
    const both = compareLaps(traceA, traceB);
    assert.equal(both.delta[0], 0);
    assert.ok(Math.abs(both.delta[both.delta.length - 1] - 2.75) < 1e-9);
    assert.equal(both.end, 2.75);
    assert.equal(both.x[both.x.length - 1], 100);
    // Halfway along, the second lap (scaled to the first's length) is 1.375 s behind.
    const half = both.x.findIndex((x) => x >= 50);
    const expected = (both.x[half] / 100) * 12.75 - both.x[half] / 10;
    assert.ok(Math.abs(both.delta[half] - expected) < 1e-9);
  });
});

describe('circle stamps', () => {
  // A 2 x 2 sprite from straight RGBA: [r, g, b, a] for each pixel, row by row.
  const sprite = (pixels) => makeSprite(Uint8ClampedArray.from(pixels.flat()), 2);
  // Source-over of straight colours, in floating point: the canvas's own rule.
  const over = (top, under) => {
    const a = top[3] / 255, b = under[3] / 255, out = a + b * (1 - a);
    if (!out) return [0, 0, 0, 0];
    return [0, 1, 2].map((c) => (top[c] * a + under[c] * b * (1 - a)) / out).concat(out * 255);
  };
  const pixel = (buffer, width, x, y) => Array.from(buffer.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));

  test('a sprite keeps the inked pixels only, premultiplied', () => {
    const s = sprite([[255, 0, 0, 255], [0, 0, 0, 0], [10, 200, 40, 0], [200, 100, 50, 128]]);
    assert.deepEqual(plain(s.dx), [0, 1]);
    assert.deepEqual(plain(s.dy), [0, 1]);
    assert.deepEqual(plain(s.colour), [255, 0, 0, 255, 100, 50, 25, 128]);
  });

  test('stamps lay later ones on top, as the canvas does, to a unit of rounding', () => {
    const red = [230, 20, 20, 230], blue = [20, 40, 240, 255], faint = [90, 200, 60, 40];
    for (const layers of [[red], [red, blue], [blue, red], [red, faint, red], [faint, faint, faint]]) {
      const buffer = new Uint8ClampedArray(4);
      let expected = [0, 0, 0, 0];
      for (const colour of layers) {
        stamp(buffer, 1, 1, makeSprite(Uint8ClampedArray.from(colour), 1), 0, 0);
        expected = over(colour, expected);
      }
      unpremultiply(buffer);
      const got = Array.from(buffer);
      // Premultiplied at eight bits, a faint pixel's colour is coarse: compare premultiplied.
      const pre = (p) => [p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255, p[3]];
      pre(got).forEach((v, c) => assert.ok(Math.abs(v - pre(expected)[c]) <= 2,
        `${JSON.stringify(layers)}: ${got} against ${expected.map(Math.round)}`));
    }
  });

  test('a pixel faded as one word is each of its bytes faded and rounded on its own', () => {
    const bytes = [0, 1, 2, 127, 128, 129, 200, 254, 255];
    const word = (b) => new Uint32Array(Uint8Array.from(b).buffer)[0];
    for (let keep = 0; keep <= 255; keep++) {
      for (const b of [[0, 0, 0, 0], [255, 255, 255, 255], [255, 0, 255, 0], [0, 255, 0, 255], [1, 128, 254, 129]].concat(
        bytes.map((v, k) => [v, bytes[(k + 3) % 9], bytes[(k + 5) % 9], bytes[(k + 7) % 9]]))) {
        const got = Array.from(new Uint8Array(Uint32Array.of(faded(word(b), keep)).buffer));
        assert.deepEqual(got, b.map((v) => ((v * keep + 128) * 257) >> 16), `bytes ${b}, keep ${keep}`);
      }
    }
  });

  test('stamped last first, each under the ones before, circles make what stamping them in order makes', () => {
    // 3 x 3 sprites of one colour each, laid at offsets over a 6 x 6 buffer, some over its edges.
    const inks = { red: [230, 20, 20, 230], ring: [20, 40, 240, 255], faint: [90, 200, 60, 40] };
    const square = (colour) => makeSprite(Uint8ClampedArray.from(Array(9).fill(colour).flat()), 3);
    for (const layers of [
      [['red', 0, 0]], [['red', 0, 0], ['ring', 1, 1]], [['ring', 1, 1], ['red', 0, 0], ['faint', 2, 0]],
      [['faint', -1, -1], ['faint', 0, 0], ['red', 1, 0], ['red', 2, 1], ['red', 1, 1], ['faint', 4, 4]],
    ]) {
      const over = new Uint8ClampedArray(6 * 6 * 4), under = new Uint8ClampedArray(6 * 6 * 4), cover = new Cover(6, 6);
      for (const [colour, left, top] of layers) stamp(over, 6, 6, square(inks[colour]), left, top);
      const words = new Uint32Array(under.buffer);
      for (const [colour, left, top] of [...layers].reverse()) stampUnder(words, 6, 6, square(inks[colour]), left, top, cover);
      over.forEach((v, k) => assert.ok(Math.abs(v - under[k]) <= 2, `${JSON.stringify(layers)}: byte ${k} ${under[k]}, not ${v}`));
    }
  });

  test('a circle under blocks already covered is left out, one under any gap is laid', () => {
    const opaque = makeSprite(Uint8ClampedArray.from(Array(16).fill([0, 0, 255, 255]).flat()), 4);
    const inside = makeSprite(Uint8ClampedArray.from(Array(16).fill([255, 0, 0, 230]).flat()), 4);
    // An 8 x 8 buffer whose top left 4 x 4 pixels are opaque.
    const fresh = () => {
      const words = new Uint32Array(64), cover = new Cover(8, 8);
      stampUnder(words, 8, 8, opaque, 0, 0, cover);
      return { words, cover };
    };
    for (const [left, top, laid] of [[0, 0, false], [1, 0, true], [0, -2, false], [-2, -2, false], [6, 6, true]]) {
      const { words, cover } = fresh(), before = Array.from(words);
      assert.equal(stampUnder(words, 8, 8, inside, left, top, cover), laid, `at ${left}, ${top}`);
      // Laid or not, the opaque pixels keep their colour.
      for (let y = 0; y < 4; y++) for (let x = 0; x < 4; x++) assert.equal(words[y * 8 + x], before[y * 8 + x]);
    }
    // Two insides make a pixel covered; a block cut by the buffer's edge never is.
    const { words, cover } = fresh();
    assert.equal(cover.covers(0, 0, 3, 3), true);
    assert.equal(cover.covers(0, 0, 4, 3), false);
    stampUnder(words, 8, 8, inside, 4, 4, cover);
    assert.equal(cover.covers(4, 4, 7, 7), false);
    stampUnder(words, 8, 8, inside, 4, 4, cover);
    assert.equal(cover.covers(4, 4, 7, 7), true);
    assert.equal(cover.covers(4, 4, 8, 7), false, 'past the edge');
    // One clear pixel leaves its block uncovered.
    const holed = new Cover(8, 8), holedWords = new Uint32Array(64);
    const ink = Array(16).fill([0, 0, 255, 255]);
    ink[5] = [0, 0, 0, 0];
    stampUnder(holedWords, 8, 8, makeSprite(Uint8ClampedArray.from(ink.flat()), 4), 0, 0, holed);
    assert.equal(holed.covers(0, 0, 3, 3), false, 'a hole');
    assert.equal(holed.covers(2, 2, 3, 3) && holed.covers(2, 0, 3, 1), COVER_BLOCK <= 2, 'beside the hole');
    const odd = new Cover(7, 7), oddWords = new Uint32Array(49);
    stampUnder(oddWords, 7, 7, opaque, 4, 4, odd);
    assert.equal(odd.covers(6, 6, 6, 6), COVER_BLOCK === 1, 'a block cut by the edge');
  });

  test('a stamp over an edge of the buffer is cut off there, not wrapped to the next row', () => {
    const ink = [[9, 9, 9, 255], [9, 9, 9, 255], [9, 9, 9, 255], [9, 9, 9, 255]];
    for (const [left, top, inked] of [
      [-1, 0, [[0, 0], [0, 1]]],
      [2, 1, [[2, 1], [2, 2]]],
      [1, -1, [[1, 0], [2, 0]]],
      [0, 2, [[0, 2], [1, 2]]],
      [-2, 0, []],
      [3, 3, []],
    ]) {
      const buffer = new Uint8ClampedArray(3 * 3 * 4);
      stamp(buffer, 3, 3, sprite(ink), left, top);
      for (let y = 0; y < 3; y++) {
        for (let x = 0; x < 3; x++) {
          const want = inked.some(([ix, iy]) => ix === x && iy === y) ? 255 : 0;
          assert.equal(pixel(buffer, 3, x, y)[3], want, `stamp at ${left}, ${top}: pixel ${x}, ${y}`);
        }
      }
    }
  });
});

describe('stretch stamps', () => {
  // Masks of a grid where every stretch is the two pixels of its ends at full
  // coverage and, for a stretch of more than one pixel, its middle pixel at 100.
  function toyMasks() {
    const side = 2 * MASK_REACH + 1, cell = 2 * MASK_REACH + 3, origin = MASK_REACH + 1;
    const rgba = new Uint8ClampedArray(side * cell * side * cell * 4);
    const ink = (m, x, y, a) => {
      const left = (m % side) * cell, top = Math.floor(m / side) * cell;
      rgba[((top + origin + y) * side * cell + left + origin + x) * 4 + 3] = a;
    };
    for (let dy = -MASK_REACH; dy <= MASK_REACH; dy++) {
      for (let dx = -MASK_REACH; dx <= MASK_REACH; dx++) {
        const m = (dy + MASK_REACH) * side + dx + MASK_REACH;
        if (Math.abs(dx) + Math.abs(dy) > 1) ink(m, Math.trunc(dx / 2), Math.trunc(dy / 2), 100);
        ink(m, 0, 0, 255);
        ink(m, dx, dy, 255);
      }
    }
    return makeMasks(rgba, side, cell, origin);
  }
  const masks = toyMasks();
  // A 4 x 4 buffer stamped with [ax, ay, bx, by, colour, run] in order; its pixels' alpha.
  function alphas(stamps) {
    const data = new Uint8ClampedArray(4 * 4 * 4), target = new StampTarget();
    target.begin(data, 4, 4);
    const colours = { red: stampColour('#ff0000', 0.9), blue: stampColour('#0000ff', 0.5) };
    const runs = {};
    for (const [ax, ay, bx, by, colour, run] of stamps) {
      if (!(run in runs)) runs[run] = target.nextRun();
      stampStretch(target, masks, 1, ax, ay, bx, by, colours[colour], runs[run]);
    }
    return { alpha: Array.from({ length: 16 }, (_, k) => data[k * 4 + 3]), data };
  }

  test('masks keep the inked pixels as offsets from the start, and their reach', () => {
    const m = maskOf(masks, 2, -2);
    // Row by row: the end, the middle, the start.
    assert.deepEqual([plain(m.x), plain(m.y), plain(m.cover)], [[2, 1, 0], [-2, -1, 0], [255, 100, 255]]);
    assert.deepEqual([m.left, m.top, m.right, m.bottom], [0, -2, 2, 0]);
  });

  test('stamps of one run cover a pixel once, at their highest coverage; runs lay over one another', () => {
    const a = 230, twice = 230 + Math.round(230 * 25 / 255), faint = Math.round(230 * 100 / 255);
    const cases = [
      { name: 'one stretch', stamps: [[0, 0, 2, 0, 'red', 1]], at: { 0: a, 1: faint, 2: a } },
      { name: 'two of one run meeting', stamps: [[0, 0, 2, 0, 'red', 1], [2, 0, 3, 0, 'red', 1]], at: { 0: a, 1: faint, 2: a, 3: a } },
      { name: 'a faint pixel, then a full one of the same run', stamps: [[0, 0, 2, 0, 'red', 1], [1, 0, 1, 1, 'red', 1]],
        at: { 0: a, 1: a, 2: a, 5: a } },
      { name: 'a full pixel, then a faint one of the same run', stamps: [[1, 0, 1, 1, 'red', 1], [0, 0, 2, 0, 'red', 1]],
        at: { 0: a, 1: a, 2: a, 5: a } },
      { name: 'two runs meeting', stamps: [[0, 0, 2, 0, 'red', 1], [2, 0, 3, 0, 'red', 2]], at: { 0: a, 1: faint, 2: twice, 3: a } },
      { name: 'cut off at the edges', stamps: [[-1, 3, 1, 3, 'red', 1], [3, 2, 5, 2, 'red', 2]], at: { 12: faint, 13: a, 11: a } },
    ];
    for (const c of cases) {
      const { alpha } = alphas(c.stamps);
      const want = Array(16).fill(0);
      for (const [k, v] of Object.entries(c.at)) want[k] = v;
      alpha.forEach((v, k) => assert.ok(Math.abs(v - want[k]) <= 1, `${c.name}: pixel ${k} alpha ${v}, not ${want[k]}`));
    }
    // Colours stay premultiplied: half-opaque blue is (0, 0, 128) at alpha 128.
    const { data } = alphas([[0, 0, 1, 0, 'blue', 1]]);
    assert.deepEqual(Array.from(data.subarray(0, 4)), [0, 0, 128, 128]);
  });

  test('a stretch longer than a mask reaches is stamped in pieces that end where it ends', () => {
    for (const [dx, dy] of [[MASK_REACH + 1, 0], [-3 * MASK_REACH, 5], [7, -2 * MASK_REACH - 1]]) {
      const data = new Uint8ClampedArray(80 * 80 * 4), target = new StampTarget();
      target.begin(data, 80, 80);
      stampStretch(target, masks, 1, 40, 40, 40 + dx, 40 + dy, stampColour('#ff0000', 1), target.nextRun());
      const alpha = (x, y) => data[(y * 80 + x) * 4 + 3];
      assert.equal(alpha(40, 40), 255, `${dx}, ${dy}: start`);
      assert.equal(alpha(40 + dx, 40 + dy), 255, `${dx}, ${dy}: end`);
      let inked = 0;
      for (let k = 3; k < data.length; k += 4) inked += data[k] === 255;
      assert.equal(inked, Math.ceil(Math.max(Math.abs(dx), Math.abs(dy)) / MASK_REACH) + 1, `${dx}, ${dy}: piece ends`);
    }
  });
});

describe('the track projected chunk by chunk', () => {
  // A track that wanders back over itself, with points without a position, on
  // zoom-0 pixels of one small region.
  function wander(n, step) {
    const worldX = new Float64Array(n), worldY = new Float64Array(n), speed = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      const t = i / 40;
      worldX[i] = i % 97 === 50 || i % 331 < 3 ? NaN : 128 + 0.01 * Math.sin(t) * (1 + 0.3 * Math.sin(t / 7));
      worldY[i] = worldX[i] === worldX[i] ? 100 + 0.01 * Math.cos(1.3 * t) : NaN;
      speed[i] = i % 53 === 0 ? NaN : 30 + 25 * Math.sin(i / 9);
    }
    return { count: n, worldX, worldY, speed, lineColour: Uint16Array.from(speed, (s, i) => i % 40), pointStep: step };
  }
  // Chunks' vertices and edges joined as the layer draws them, and their circles.
  function joined(track, scale, shift, size) {
    const out = { vertices: [], circles: [] };
    for (let start = 0; start < track.count; start += size) {
      const c = projectChunk(track, scale, shift, start, Math.min(track.count, start + size));
      for (let k = 0; k < c.vertices; k++) out.vertices.push([c.vx[k], c.vy[k], c.edge[k]]);
      for (let k = 0; k < c.circles; k++) out.circles.push([c.cx[k], c.cy[k], c.point[k]]);
    }
    return out;
  }

  test('chunks together hold what one pass over the whole track holds', () => {
    for (const [scale, shift, step] of [[2 ** 12, 1, 1], [2 ** 15, 1, 3], [2 ** 18, 0, 1], [2 ** 9, 1, 2]]) {
      const track = wander(5000, step), whole = joined(track, scale, shift, track.count);
      assert.ok(whole.vertices.length > 20 && whole.circles.length > 20);
      for (const size of [1, 7, 256, 1000]) {
        const chunked = joined(track, scale, shift, size);
        // A chunk's last vertex ends its last edge; the next chunk starts from the same vertex.
        const vertices = chunked.vertices.filter((v, k, all) => !(k + 1 < all.length && v[2] === 0xFFFF &&
          all[k + 1][0] === v[0] && all[k + 1][1] === v[1] && k > 0 && all[k - 1][2] !== 0xFFFF));
        assert.deepEqual(chunked.circles, whole.circles, `circles, scale ${scale}, chunks of ${size}`);
        assert.deepEqual(vertices.filter((v) => v[2] !== 0xFFFF), whole.vertices.filter((v) => v[2] !== 0xFFFF),
          `edges, scale ${scale}, chunks of ${size}`);
      }
    }
  });

  test("each block's edge colours: first, last and whether they change, pieces' ends left out", () => {
    const N = NO_EDGE, run = (n, c) => new Array(n).fill(c);
    // Each block holds BLOCK edges; the last vertex of all has none.
    const cases = [
      { name: 'one colour', edge: [...run(10, 4), N], want: [4, 4, 0] },
      { name: 'a change', edge: [4, 4, 7, N], want: [4, 7, 1] },
      { name: "a piece's end between two of one colour", edge: [4, N, 4, N], want: [4, 4, 0] },
      { name: 'back to the first colour', edge: [4, 7, 4, N], want: [4, 4, 1] },
      { name: 'no edges', edge: [N, N, N], want: [N, N, 0] },
      { name: 'one vertex', edge: [N], want: [N, N, 0] },
      // The edge leaving a block's last vertex is the next block's first.
      { name: 'two blocks', edge: [...run(BLOCK, 2), 9, N], want: [2, 2, 0, 9, 9, 0] },
      { name: 'a change at the border', edge: [...run(BLOCK - 1, 2), 3, ...run(5, 3), N], want: [2, 3, 1, 3, 3, 0] },
    ];
    for (const c of cases) {
      assert.deepEqual(plain(blockColours(Uint16Array.from(c.edge), c.edge.length)), c.want, c.name);
    }
    // As projectChunk hands them out, over a track that wanders back over itself.
    const track = wander(5000, 1), chunk = projectChunk(track, 2 ** 15, 1, 0, track.count);
    assert.deepEqual(plain(chunk.vertexColours), plain(blockColours(chunk.edge, chunk.vertices)));
    assert.equal(chunk.vertexColours.length, (chunk.vertexBlocks.length / 4) * 3);
  });
});

describe('the track projected from fixed-point pixels', () => {
  // Points across the whole world and at its edges, with a few without a position.
  function spread(n) {
    const worldX = new Float64Array(n), worldY = new Float64Array(n), speed = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      const t = i / n;
      worldX[i] = i % 101 === 7 ? NaN : i === 1 ? 0 : i === 2 ? 256 - 2 ** -40 : 255.9 * t + 1e-3 * Math.sin(i);
      worldY[i] = worldX[i] === worldX[i] ? 128 + 127.9 * Math.sin(7 * t) : NaN;
      speed[i] = 20 + 10 * Math.sin(i / 3);
    }
    return { count: n, worldX, worldY, speed, lineColour: Uint16Array.from(speed, (s, i) => i % 50), pointStep: 2 };
  }

  test('the pixels of a zoom level from fixed point are those Math.round gives, at every level and past the deepest', () => {
    const plainTrack = spread(4000), fixed = Object.assign({}, plainTrack, fixedCoordinates(plainTrack.worldX, plainTrack.worldY));
    // Whole levels from the fixed pixels; a level between two, and levels too deep for them, the plain way.
    for (const zoom of [0, 1, 5, 11, 16, 17, 19, FIXED_BITS - 1, FIXED_BITS, FIXED_BITS + 3, 12.5, 17.25]) {
      for (const shift of [0, 1]) {
        for (let start = 0; start < plainTrack.count; start += 1000) {
          const want = projectChunk(plainTrack, 2 ** zoom, shift, start, start + 1000);
          const got = projectChunk(fixed, 2 ** zoom, shift, start, start + 1000);
          for (const key of ['vx', 'vy', 'edge', 'cx', 'cy', 'point']) {
            assert.deepEqual(plain(got[key]), plain(want[key]), `zoom ${zoom}, cells of ${2 ** shift}, from ${start}: ${key}`);
          }
        }
      }
    }
  });
});

describe('what of a view can still show', () => {
  test('a stretch between neighbouring cells has one key either way; longer ones and ones off the grid none', () => {
    // Cells of 2 pixels; a grid of 10 x 10 cells from cell (5, 5), that is pixels 10 to 29.
    const key = (ax, ay, bx, by) => stretchKey(ax, ay, bx, by, 1, 5, 5, 10, 10);
    const pairs = [
      [10, 10, 11, 11], [10, 10, 12, 10], [10, 10, 12, 12], [12, 10, 10, 12], [10, 10, 10, 12],
      [28, 28, 29, 29], [28, 28, 26, 29], [20, 20, 22, 22],
    ];
    const keys = pairs.map(([ax, ay, bx, by]) => key(ax, ay, bx, by));
    pairs.forEach(([ax, ay, bx, by], k) => {
      assert.equal(key(bx, by, ax, ay), keys[k], `reversed ${pairs[k]}`);
      assert.ok(keys[k] >= 0 && keys[k] < stretchKeys(10, 10), `${pairs[k]} in range`);
    });
    assert.equal(new Set(keys).size, keys.length, 'different pairs of cells, different keys');
    // Other pixels of the same cells share the key.
    assert.equal(key(11, 10, 13, 11), keys[1]);
    for (const [ax, ay, bx, by] of [[10, 10, 14, 10], [10, 10, 10, 15], [8, 10, 10, 10], [10, 30, 10, 31], [30, 28, 32, 28]]) {
      assert.equal(key(ax, ay, bx, by), -1, `${[ax, ay, bx, by]}`);
    }
    // Cells of 1 pixel: one pixel apart are neighbours, two are not.
    assert.ok(stretchKey(3, 3, 4, 4, 0, 0, 0, 8, 8) >= 0);
    assert.equal(stretchKey(3, 3, 5, 4, 0, 0, 0, 8, 8), -1);
  });

  test('of the items drawn on one place only the last is kept; items without a place all are', () => {
    for (const [keys, kept] of [
      [[3, 3, 3], [2]],
      [[3, -1, 7, 3, -1, 7, 0], [1, 3, 4, 5, 6]],
      [[-1, -1], [0, 1]],
      [[5], [0]],
    ]) {
      // A key map left over from an earlier view: its old entries must not count.
      const owner = new Int32Array(8).fill(1);
      const drawn = lastOfEachKey(Int32Array.from(keys), keys.length, owner);
      assert.deepEqual(keys.map((_, i) => i).filter(drawn), kept, `keys ${keys}`);
    }
  });
});
