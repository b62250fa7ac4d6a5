// What the engine writes into a page against what the page reads, both against
// the one description of the page data, docs/PAGE_DATA.md: every key a written
// page carries is listed there with the type it has, every key listed as always
// written is there, and every key the page's decoder reads is listed.
// Run by ctest: node --test tests/web/page_data_contract.test.mjs, with
// GTS_WRITE_MAP_PAGE naming the driver that writes a page.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodeChartData, decodeTrackData } from '../../web/src/page_data.js';

const here = path.dirname(fileURLToPath(import.meta.url));

// The tables of docs/PAGE_DATA.md: element id -> key path -> {types, always}.
function documentedKeys() {
  const text = fs.readFileSync(path.join(here, '../../docs/PAGE_DATA.md'), 'utf8');
  const tables = {};
  let current = null;
  for (const line of text.split('\n')) {
    const heading = line.match(/^## (\S+)/);
    if (heading) {
      current = tables[heading[1]] = new Map();
      continue;
    }
    const row = line.match(/^\| `([^`]+)` \| ([^|]+) \| ([^|]+) \|/);
    if (row && current) {
      const types = row[2].trim().split(' or ');
      current.set(row[1], { types, always: row[3].trim() === 'always' });
    }
  }
  return tables;
}

function typeOf(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) {
    const kinds = new Set(value.filter((v) => v !== null).map(typeOf));
    if (kinds.size === 0) return 'array';
    if (kinds.size === 2 && kinds.has('integer') && kinds.has('number')) return 'number[]';
    return kinds.size === 1 ? [...kinds][0] + '[]' : 'mixed[]';
  }
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'number';
  return typeof value;
}

function fits(value, types) {
  const type = typeOf(value);
  if (types.includes(type)) return true;
  if (type === 'integer' && types.includes('number')) return true;
  if (type === 'integer[]' && types.includes('number[]')) return true;
  // An empty array fits any array type.
  return type === 'array' && types.some((t) => t.endsWith('[]'));
}

// Every key path of a JSON value: objects' keys joined by dots, arrays of
// objects as name[].key.
function keyPaths(value, prefix, out) {
  if (Array.isArray(value)) {
    for (const item of value) {
      if (item && typeof item === 'object' && !Array.isArray(item)) keyPaths(item, prefix + '[]', out);
    }
  } else if (value && typeof value === 'object') {
    for (const [key, item] of Object.entries(value)) {
      const at = prefix ? prefix + '.' + key : key;
      out.push([at, item]);
      keyPaths(item, at, out);
    }
  }
  return out;
}

// The key paths a decoder reads, recorded through proxies around the JSON.
function keysRead(decode, json) {
  const read = new Set();
  const wrap = (value, prefix) => {
    if (!value || typeof value !== 'object') return value;
    return new Proxy(value, {
      get(target, key, receiver) {
        const item = Reflect.get(target, key, receiver);
        if (typeof key === 'symbol') return item;
        if (Array.isArray(target)) {
          return /^\d+$/.test(key) ? wrap(item, prefix + '[]') : item;
        }
        const at = prefix ? prefix + '.' + key : key;
        read.add(at);
        return wrap(item, at);
      },
    });
  };
  decode(wrap(json, ''));
  return read;
}

function pageJson(html, id) {
  const match = html.match(new RegExp(`<script type="application/json" id="${id}">(.*?)</script>`, 's'));
  return match ? JSON.parse(match[1]) : null;
}

function writePage(options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gts-contract-'));
  const out = path.join(dir, 'page.html');
  const args = [out];
  for (const [option, value] of Object.entries(options)) args.push('--' + option, Array.isArray(value) ? value.join(',') : String(value));
  execFileSync(process.env.GTS_WRITE_MAP_PAGE, args);
  const html = fs.readFileSync(out, 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  return html;
}

// A short loop driven three times with times and elevations, and the same without
// times or elevations: between them (and the straight below) every key the engine
// writes for some track.
const loop = { lat: [], lon: [], spd: [], time: [], ele: [] };
for (let k = 0; k <= 120; k++) {
  const angle = (k % 40) / 40 * 2 * Math.PI;
  loop.lat.push(+(37.5 + 0.001 * Math.sin(angle)).toFixed(7));
  loop.lon.push(+(127 + 0.00126 * Math.cos(angle)).toFixed(7));
  loop.spd.push(40 + (k % 7));
  loop.time.push(new Date(Date.UTC(2024, 4, 1, 10, 0, 0) + k * 1000).toISOString());
  loop.ele.push(10 + (k % 5));
}
// And a straight with times, which doesn't loop: splits instead of laps.
const straight = { lat: [], lon: [], spd: [], time: [] };
for (let k = 0; k <= 100; k++) {
  straight.lat.push(+(37.5 + k * 0.0002).toFixed(7));
  straight.lon.push(127);
  straight.spd.push(80);
  straight.time.push(new Date(Date.UTC(2024, 4, 1, 10, 0, 0) + k * 1000).toISOString());
}
const pages = [
  { name: 'a looped track with times and elevations', options: { ...loop, analysis: 1 } },
  { name: 'a straight with times', options: { ...straight, analysis: 1 } },
  { name: 'a track without times or elevations', options: { lat: loop.lat, lon: loop.lon, spd: loop.spd, analysis: 1 } },
  { name: 'a page written without the analysis', options: { ...loop, analysis: 0 } },
];

describe('the page data: what the engine writes, what the page reads, what docs/PAGE_DATA.md lists', () => {
  const documented = documentedKeys();
  const decoders = { 'track-data': decodeTrackData, 'chart-data': decodeChartData };

  for (const { name, options } of pages) {
    test(name, () => {
      assert.ok(process.env.GTS_WRITE_MAP_PAGE, 'GTS_WRITE_MAP_PAGE must name the page-writing driver');
      const html = writePage(options);
      for (const id of ['track-data', 'chart-data']) {
        const table = documented[id];
        assert.ok(table && table.size > 0, `docs/PAGE_DATA.md has a table for ${id}`);
        const json = pageJson(html, id);
        assert.ok(json, `the page carries ${id}`);
        const written = keyPaths(json, '', []);
        for (const [key, value] of written) {
          assert.ok(table.has(key), `${id}: ${key} is written but not documented`);
          assert.ok(fits(value, table.get(key).types),
            `${id}: ${key} is ${typeOf(value)}, documented as ${table.get(key).types.join(' or ')}`);
        }
        const writtenKeys = new Set(written.map(([key]) => key));
        for (const [key, { always }] of table) {
          if (always) assert.ok(writtenKeys.has(key), `${id}: ${key} is documented as always written`);
        }
        for (const key of keysRead(decoders[id], json)) {
          assert.ok(table.has(key), `${id}: the page reads ${key}, which is not documented`);
        }
      }
    });
  }
});

// The texts the page rebuilds from the compact speeds are the engine's own, which
// round each speed's binary value (to_chars): ties of binary fractions to even, a
// final 5 of the hundredths either way, negative zeros, and texts that aren't
// plain decimals.
describe('speed texts and positions read back as the engine wrote them', () => {
  test('a table of speeds', () => {
    const cases = [
      // [speed as the file gives it, one decimal, two decimals]
      ['0', '0.0', '0.00'], ['0.25', '0.2', '0.25'], ['0.15', '0.1', '0.15'], ['0.05', '0.1', '0.05'],
      ['12.35', '12.3', '12.35'], ['12.45', '12.4', '12.45'], ['0.125', '0.1', '0.12'], ['0.375', '0.4', '0.38'],
      ['2.675', '2.7', '2.67'], ['1.005', '1.0', '1.00'], ['-0.04', '-0.0', '-0.04'], ['-0.001', '-0.0', '-0.00'],
      ['-12.75', '-12.8', '-12.75'], ['nan', 'nan', 'nan'], ['inf', 'inf', 'inf'], ['-inf', '-inf', '-inf'],
      ['9999999999999.99', '10000000000000.0', '9999999999999.99'], ['1e13', '10000000000000.0', '10000000000000.00'],
      ['1e14', '100000000000000.0', '100000000000000.00'], ['299.995', '300.0', '300.00'], ['7', '7.0', '7.00'],
    ];
    const n = cases.length;
    const track = {
      lat: cases.map((_, k) => (k === 3 ? 'nan' : (37.5 + k * 1e-4).toFixed(7))),
      lon: cases.map((_, k) => (k % 2 ? 179.9999 : -179.9999).toFixed(7)),
      spd: cases.map((c) => c[0]),
    };
    const data = decodeTrackData(pageJson(writePage(track), 'track-data'));
    assert.equal(data.count, n);
    for (let k = 0; k < n; k++) {
      const [given, one, two] = cases[k];
      assert.equal(data.speedText1(k), one, `${given} with one decimal`);
      assert.equal(data.speedText2(k), two, `${given} with two decimals`);
      assert.ok(Object.is(data.speed[k], parseFloat(two)), `${given} as a number`);
    }
    // Positions across the 180° meridian come back unwrapped around the centre; the
    // point without a position stays without.
    assert.ok(Number.isNaN(data.lat[3]) && Number.isNaN(data.lng[3]));
    for (let k = 0; k < n; k++) {
      if (k === 3) continue;
      assert.equal(data.lat[k].toFixed(7), (37.5 + k * 1e-4).toFixed(7));
      const turn = (lng) => (((lng % 360) + 360) % 360).toFixed(4);
      assert.equal(turn(data.lng[k]), turn(k % 2 ? 179.9999 : -179.9999), `point ${k}'s longitude`);
      if (k > 0 && k !== 4) assert.ok(Math.abs(data.lng[k] - data.lng[k - 1]) < 1, `point ${k} unwrapped`);
    }
  });
});
