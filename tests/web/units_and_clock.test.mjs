// The page's speed units and clock texts (web/src/units.js, web/src/clock.js), run
// in Node without a browser.
// Run by ctest: node --test tests/web/units_and_clock.test.mjs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { availableUnits, currentUnit, formatSpeed, paceSuits, setUnit, speedWithUnit, unitLabel }
  from '../../web/src/units.js';
import { clockTextIn, offsetText } from '../../web/src/clock.js';

describe('speed units', () => {
  test('a speed in km/h in each unit, with and without its name', () => {
    const cases = [
      // unit, km/h, decimals, number text, with the unit's name
      ['km/h', 12.345, 1, '12.3', '12.3 km/h'],
      ['km/h', 318.5, 2, '318.50', '318.50 km/h'],
      ['mph', 100, 1, '62.1', '62.1 mph'],
      ['mph', 160.9344, 2, '100.00', '100.00 mph'],
      ['kn', 37.04, 1, '20.0', '20.0 kn'],
      ['kn', 1.852, 2, '1.00', '1.00 kn'],
      ['m/s', 36, 1, '10.0', '10.0 m/s'],
      ['m/s', -3.6, 2, '-1.00', '-1.00 m/s'],
      // Pace: m:ss per km, to the second; none below 1 km/h.
      ['pace', 12, 1, '5:00', '5:00 min/km'],
      ['pace', 13.1, 2, '4:35', '4:35 min/km'],
      ['pace', 59.9, 1, '1:00', '1:00 min/km'],
      ['pace', 1, 1, '60:00', '60:00 min/km'],
      ['pace', 0.99, 1, '–', '–'],
      ['pace', 0, 1, '–', '–'],
      ['pace', Infinity, 1, '–', '–'],
      // No speed is no number, in any unit.
      ['mph', NaN, 1, '–', '–'],
      ['km/h', null, 2, '–', '–'],
      ['kn', Infinity, 1, '–', '–'],
    ];
    for (const [unit, kmh, decimals, text, withName] of cases) {
      assert.equal(formatSpeed(kmh, decimals, unit), text, `${kmh} km/h in ${unit}`);
      assert.equal(speedWithUnit(kmh, decimals, unit), withName, `${kmh} km/h in ${unit} with its name`);
    }
  });

  test('the current unit: set by id, unknown ids ignored, one event per change', () => {
    const seen = [];
    const listener = (e) => seen.push(e.detail.unit);
    globalThis.document = new EventTarget();
    try {
      document.addEventListener('speedunitchange', listener);
      assert.equal(currentUnit(), 'km/h');
      setUnit('kn');
      setUnit('kn');
      setUnit('furlongs per fortnight');
      assert.equal(currentUnit(), 'kn');
      assert.equal(unitLabel(), 'kn');
      assert.equal(formatSpeed(18.52), '10.0');
      setUnit('pace');
      assert.equal(unitLabel(), 'min/km');
      setUnit('km/h');
      assert.deepEqual(seen, ['kn', 'pace', 'km/h']);
    } finally {
      delete globalThis.document;
    }
  });

  test('pace is offered where 99.5 % of the speeds are under 25 km/h', () => {
    const run = (n, fast, fastSpeed = 40) => Float64Array.from({ length: n }, (_, i) => (i < fast ? fastSpeed : 11));
    const cases = [
      ['a run', run(1000, 0), true],
      ['a run with five GPS spikes in 1000 points', run(1000, 5), true],
      ['six spikes are too many', run(1000, 6), false],
      ['25 km/h itself is fast', run(100, 1, 25), false],
      ['a ride', Float64Array.from([20, 30, 42.6, 35]), false],
      ['speeds that are no numbers are left out', Float64Array.from([NaN, Infinity, 10]), true],
      ['no speed at all', Float64Array.from([NaN]), false],
    ];
    for (const [name, speeds, suits] of cases) assert.equal(paceSuits(speeds), suits, name);
    assert.deepEqual(availableUnits(true), ['km/h', 'mph', 'kn', 'm/s', 'pace']);
    assert.deepEqual(availableUnits(false), ['km/h', 'mph', 'kn', 'm/s']);
  });
});

describe('clock texts', () => {
  test('zoned times in local time with the offset or in UTC; zoneless as written, marked', () => {
    const ms = Date.UTC(2024, 5, 15, 12, 53, 58);
    const cases = [
      ['local', 120, '2024-06-15 14:53:58 +02:00'],
      ['local', -420, '2024-06-15 05:53:58 -07:00'],
      ['local', 330, '2024-06-15 18:23:58 +05:30'],
      ['local', -690, '2024-06-15 01:23:58 -11:30'],
      ['local', 720, '2024-06-16 00:53:58 +12:00'],
      ['utc', undefined, '2024-06-15 12:53:58 UTC'],
      ['unzoned', undefined, '2024-06-15 12:53:58 (no zone)'],
    ];
    for (const [how, offset, text] of cases) assert.equal(clockTextIn(ms, how, offset), text, `${how} ${offset}`);
    assert.equal(clockTextIn(ms + 250, 'utc'), '2024-06-15 12:53:58.250 UTC');
    assert.equal(clockTextIn(NaN, 'utc'), '');
    assert.equal(clockTextIn(null, 'local', 60), '');
    assert.deepEqual([0, 60, -90, 765].map(offsetText), ['+00:00', '+01:00', '-01:30', '+12:45']);
  });
});
