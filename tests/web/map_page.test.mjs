// Opens written speed map pages in headless Chromium and checks what a user sees and
// does: stretch and circle colours read back from the canvas, tooltips and popups
// opened with the pointer, labels that never overlap, the fit control, pins,
// legend, scale.
// Run by ctest: node --test tests/web/map_page.test.mjs, with GTS_WRITE_MAP_PAGE
// naming the driver that writes a page from given arrays and options.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { usePages } from './page_support.mjs';

const OSM_URL = 'https://tile.openstreetmap.org/{z}/{x}/{y}.png';
const LABEL_STYLE = ['display:inline-block', 'padding:2px 6px', 'border-radius:6px',
  'background:rgba(255,255,255,0.75)', 'border:1px solid rgba(0,0,0,0.25)',
  'box-shadow: 0 1px 2px rgba(0,0,0,0.15)', 'font-size:12px', 'font-weight:700'];

const pages = usePages('map');
const writePage = pages.write;
const openPage = pages.open;

// What the page shows outside the canvas: labels as the user sees them, the pins,
// tile layer, legend and scale, read through the DOM and Leaflet's public API.
async function inspect(page) {
  return page.evaluate(() => {
    const map = window.__speedMap.map;
    const out = { pins: [], tiles: [] };
    const ll = (p) => [p.lat, p.lng];
    map.eachLayer((layer) => {
      if (layer instanceof L.Marker && layer.options.icon instanceof L.Icon.Default) {
        out.pins.push({
          at: ll(layer.getLatLng()), tooltip: layer.getTooltip()?.getContent(),
          isDefaultPin: true, src: layer.getElement().src,
        });
      } else if (layer instanceof L.TileLayer) {
        out.tiles.push({ url: layer._url, attribution: layer.getAttribution() });
      }
    });
    out.labels = [...document.querySelectorAll('.leaflet-marker-pane div.leaflet-marker-icon')].map((icon) => {
      const box = icon.firstElementChild;
      const anchor = icon.getBoundingClientRect();
      return {
        anchor: { x: anchor.left, y: anchor.top },
        className: icon.className.replace(/leaflet-\S+/g, '').trim(),
        iconBackground: getComputedStyle(icon).backgroundColor, iconBorder: getComputedStyle(icon).borderStyle,
        style: box.getAttribute('style'), text: box.textContent, boxes: icon.children.length,
      };
    });
    const legend = document.getElementById('legend');
    // The tick naming the red speed is checked on its own (page_scale.test.mjs).
    const tick = legend.querySelector('.legend-tick');
    out.legend = {
      style: legend.getAttribute('style'),
      blocks: [...legend.children].filter((b) => b !== tick).map((b) => ({ text: b.textContent, style: b.getAttribute('style') })),
      spans: [...legend.querySelectorAll('span')].filter((s) => !tick?.contains(s)).map((s) => s.textContent),
      tick: tick?.textContent ?? null,
      followsMap: !!(document.getElementById('map').compareDocumentPosition(legend) & Node.DOCUMENT_POSITION_FOLLOWING),
    };
    out.scale = !!document.querySelector('.leaflet-control-scale');
    out.attribution = document.querySelector('.leaflet-control-attribution')?.textContent;
    out.centre = ll(map.getCenter());
    out.zoom = map.getZoom();
    out.charset = document.characterSet;
    // The map fills the window, less the speed chart panel where the page has one.
    const panel = document.getElementById('speed-chart');
    out.mapFillsWindow = map.getSize().x === innerWidth &&
      map.getSize().y + (panel ? panel.getBoundingClientRect().height : 0) === innerHeight;
    out.globals = Object.keys(window);
    return out;
  });
}

// Where point i is on the screen, in page pixels (null for a point without a position).
async function screenPoint(page, i) {
  return page.evaluate((i) => {
    const ll = window.__speedMap.latLngAt(i);
    if (!ll) return null;
    const p = window.__speedMap.map.latLngToContainerPoint(ll);
    const box = window.__speedMap.map.getContainer().getBoundingClientRect();
    return { x: box.left + p.x, y: box.top + p.y };
  }, i);
}

// The track canvas's colour at a page pixel, as [r, g, b, a].
async function canvasPixel(page, x, y) {
  return page.evaluate(({ x, y }) => {
    const canvas = document.querySelector('.leaflet-overlay-pane canvas');
    const box = canvas.getBoundingClientRect(), ratio = canvas.width / box.width;
    const data = canvas.getContext('2d').getImageData(Math.floor((x - box.left) * ratio), Math.floor((y - box.top) * ratio), 1, 1).data;
    return [...data];
  }, { x, y });
}

const rgbOf = (hex) => [1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16));
function assertColour(actual, hex, alpha, what) {
  const [r, g, b] = rgbOf(hex);
  const close = Math.abs(actual[0] - r) <= 3 && Math.abs(actual[1] - g) <= 3 && Math.abs(actual[2] - b) <= 3 &&
    Math.abs(actual[3] - alpha) <= 3;
  assert.ok(close, `${what}: pixel ${actual} is not ${hex} at alpha ${alpha}`);
}

// Colours laid over one another on a clear canvas, each [hex, opacity]: what the
// middle of a circle shows over the stretches that meet there.
function composite(layers) {
  let rgb = [0, 0, 0], a = 0;
  for (const [hex, alpha] of layers) {
    const c = rgbOf(hex), outA = alpha + a * (1 - alpha);
    rgb = rgb.map((v, k) => (c[k] * alpha + v * a * (1 - alpha)) / outA);
    a = outA;
  }
  return { hex: '#' + rgb.map((v) => Math.round(v).toString(16).padStart(2, '0')).join(''), alpha: Math.round(a * 255) };
}

// Moves the pointer onto point i (by default just below its pixel, clear of a pin's
// tip) and returns the tooltip's text, or null when none opens.
// A tooltip that should show is waited for generously (a busy machine's first hover
// builds the pointer grid); one that should not is given half a second to appear.
async function hoverText(page, i, below = 2, wait = 3000) {
  const p = await screenPoint(page, i);
  await page.mouse.move(1, 1);
  await page.mouse.move(p.x, p.y + below);
  const tooltip = await page.waitForSelector('.leaflet-tooltip', { timeout: wait }).catch(() => null);
  return tooltip ? tooltip.textContent() : null;
}

async function clickPopup(page, i) {
  const p = await screenPoint(page, i);
  await page.mouse.click(p.x, p.y + 2);
  const popup = await page.waitForSelector('.leaflet-popup-content', { timeout: 3000 }).catch(() => null);
  const html = popup ? await popup.innerHTML() : null;
  await page.evaluate(() => { window.__speedMap.map.closePopup(); });
  return html;
}

// The middle of the stretch from point i to i + 1, on the screen.
async function stretchMiddle(page, i) {
  const a = await screenPoint(page, i), b = await screenPoint(page, i + 1);
  return { x: Math.round((a.x + b.x) / 2), y: Math.round((a.y + b.y) / 2), a, b };
}

// Each shown label's box, in page pixels.
async function labelBoxes(page) {
  return page.evaluate(() => [...document.querySelectorAll('.leaflet-marker-pane div.leaflet-marker-icon > div')]
    .map((d) => {
      const r = d.getBoundingClientRect();
      return { text: d.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }));
}
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
function assertNoOverlap(boxes, what) {
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      assert.ok(!overlap(boxes[i], boxes[j]), `${what}: labels ${JSON.stringify(boxes[i])} and ${JSON.stringify(boxes[j])} overlap`);
    }
  }
}

// Moves the map and waits until it has settled.
async function moveMap(page, action) {
  await page.evaluate((action) => new Promise((resolve) => {
    const map = window.__speedMap.map;
    map.once('moveend', () => resolve());
    if (action.fit) document.querySelector('a[title="전체 보기"]').click();
    else if (action.panBy) map.panBy(action.panBy, { animate: false });
    else map.setView(action.center, action.zoom, { animate: false });
  }), action);
}

// Whether every placed point of the track lies inside the map, at least `margin` pixels from its edges.
async function wholeTrackInView(page, margin = 0) {
  return page.evaluate((margin) => {
    const { map, count, latLngAt } = window.__speedMap, size = map.getSize();
    for (let i = 0; i < count; i++) {
      const ll = latLngAt(i);
      if (!ll) continue;
      const p = map.latLngToContainerPoint(ll);
      if (p.x < margin || p.y < margin || p.x > size.x - margin || p.y > size.y - margin) return false;
    }
    return true;
  }, margin);
}

// The colour scale as the engine computes it, for the expected colours.
function speedToHex(speed, vmax = 300, threshold = 0.9) {
  if (!(vmax > 0) || !Number.isFinite(vmax)) vmax = 300;
  const s = Number.isNaN(speed) ? 0 : Math.max(0, Math.min(speed, vmax));
  let cut = vmax * threshold;
  if (Number.isNaN(cut) || cut <= 0) cut = vmax;
  const round = (x) => {
    const lower = Math.floor(x), frac = x - lower;
    return frac > 0.5 ? lower + 1 : frac < 0.5 ? lower : (lower % 2 === 0 ? lower : lower + 1);
  };
  const hex = (v) => round(v).toString(16).toUpperCase().padStart(2, '0');
  if (s <= cut) {
    const t = s / cut;
    return '#' + hex(255 * t) + '00' + hex(255 * (1.0 - t));
  }
  return '#' + hex(255 * (1.0 - (s - cut) / (vmax - cut))) + '0000';
}

const near = (a, b) => Math.abs(a - b) < 1e-9;
function assertAt(actual, expected, what) {
  assert.ok(near(actual[0], expected[0]) && near(actual[1], expected[1]),
    `${what}: ${actual} is not ${expected}`);
}

// Seven points about 25 m apart near Seoul, all in view at zoom 18, far enough apart
// that a stretch's middle and each circle show clear of their neighbours.
const TRACK = {
  lat: [37.5665, 37.5667, 37.56688, 37.5671, 37.5673, 37.56748, 37.5677],
  lon: [126.978, 126.97825, 126.9785, 126.97872, 126.979, 126.97925, 126.9795],
  spd: [0.25, 12.34, 2.675, 1.005, 100, 200, 0.15],
};
const TEXT1 = ['0.2', '12.3', '2.7', '1.0', '100.0', '200.0', '0.1'];
const TEXT2 = ['0.25', '12.34', '2.67', '1.00', '100.00', '200.00', '0.15'];
const at = (i, t = TRACK) => [t.lat[i], t.lon[i]];

// Label anchors sit on their points' pixels.
async function assertLabelsAt(page, labels, points, track) {
  assert.equal(labels.length, points.length, `labels at ${points}: ${labels.map((l) => l.text)}`);
  const sorted = [...labels].sort((a, b) => a.anchor.y - b.anchor.y || a.anchor.x - b.anchor.x);
  const expected = [];
  for (const i of points) expected.push({ i, p: await screenPoint(page, i) });
  expected.sort((a, b) => a.p.y - b.p.y || a.p.x - b.p.x);
  expected.forEach(({ i, p }, k) => {
    assert.ok(Math.abs(sorted[k].anchor.x - p.x) <= 0.5 && Math.abs(sorted[k].anchor.y - p.y) <= 0.5,
      `label of point ${i} at ${JSON.stringify(sorted[k].anchor)}, point at ${JSON.stringify(p)}`);
    if (track.text1) assert.equal(sorted[k].text, track.text1[i], `label of point ${i}`);
  });
}

describe('speed map page', () => {
  test('a small track: stretches, circles with tooltip and popup, labels, pins and the legend', async () => {
    const { page, problems, remote } = await openPage(writePage(TRACK));
    const m = await inspect(page);
    const n = 7;
    const events = [];
    await page.evaluate(() => {
      const map = window.__speedMap.map;
      window.__events = [];
      for (const type of ['trackpointhover', 'trackpointout', 'trackpointclick']) {
        map.on(type, (e) => window.__events.push(type + (e.index === undefined ? '' : ' ' + e.index)));
      }
      map.on('popupopen', (e) => window.__events.push('maxWidth ' + e.popup.options.maxWidth));
    });

    // Each stretch, in its middle, in the colour of the mean of its end speeds, at opacity 0.9.
    for (let i = 0; i + 1 < n; i++) {
      const mid = await stretchMiddle(page, i);
      assertColour(await canvasPixel(page, mid.x, mid.y), speedToHex((TRACK.spd[i] + TRACK.spd[i + 1]) / 2.0), 230,
        `stretch ${i}`);
    }
    // Each circle, in its middle: its colour at fill opacity 0.9 over the stretches meeting there.
    for (let i = 0; i < n; i++) {
      const p = await screenPoint(page, i);
      const layers = [];
      if (i > 0) layers.push([speedToHex((TRACK.spd[i - 1] + TRACK.spd[i]) / 2.0), 0.9]);
      if (i + 1 < n) layers.push([speedToHex((TRACK.spd[i] + TRACK.spd[i + 1]) / 2.0), 0.9]);
      layers.push([speedToHex(TRACK.spd[i]), 0.9]);
      const expected = composite(layers);
      assertColour(await canvasPixel(page, p.x, p.y), expected.hex, expected.alpha, `circle ${i}`);
    }
    // The pointer on a circle shows its speed; a click opens its index and speed.
    for (let i = 0; i < n; i++) {
      assert.equal(await hoverText(page, i), `${TEXT1[i]} km/h`, `tooltip ${i}`);
      assert.equal(await clickPopup(page, i), `<b>Index</b>: ${i}<br><b>Speed</b>: ${TEXT2[i]} km/h`, `popup ${i}`);
    }
    const seen = await page.evaluate(() => window.__events);
    assert.deepEqual(seen.slice(0, 4), ['trackpointhover 0', 'maxWidth 260', 'trackpointclick 0', 'trackpointout']);
    assert.ok(seen.includes('trackpointhover 6') && seen.includes('trackpointclick 6'));
    // One shared tooltip: never two on the page.
    assert.ok((await page.$$('.leaflet-tooltip')).length <= 1);

    // With the default label_step 5, seven points have labels at 0 and 5 only.
    await assertLabelsAt(page, m.labels, [0, 5], { text1: TEXT1 });
    for (const label of m.labels) {
      const i = label.text === TEXT1[0] ? 0 : 5;
      assert.equal(label.className, '');
      assert.equal(label.iconBackground, 'rgba(0, 0, 0, 0)');
      assert.equal(label.iconBorder, 'none');
      assert.equal(label.boxes, 1);
      const declarations = label.style.split(';').map((d) => d.trim());
      assert.deepEqual(declarations, [...LABEL_STYLE, 'color:' + speedToHex(TRACK.spd[i]),
        'white-space:nowrap', 'transform: translate(10px, -10px)']);
    }

    assert.equal(m.pins.length, 2);
    assertAt(m.pins[0].at, at(0), 'START');
    assertAt(m.pins[1].at, at(n - 1), 'END');
    assert.deepEqual(m.pins.map((p) => p.tooltip), ['START', 'END']);
    for (const pin of m.pins) assert.match(pin.src, /^data:image\/png;base64,/);

    const meanLat = TRACK.lat.reduce((a, b) => a + b) / n, meanLon = TRACK.lon.reduce((a, b) => a + b) / n;
    assert.ok(Math.abs(m.centre[0] - meanLat) < 1e-7 && Math.abs(m.centre[1] - meanLon) < 1e-7, `centre ${m.centre}`);
    assert.equal(m.zoom, 18);
    assert.deepEqual(m.tiles.map((t) => t.url), [OSM_URL]);
    assert.match(m.attribution, /OpenStreetMap contributors/);
    assert.ok(m.scale, 'scale control');
    assert.equal(m.charset, 'UTF-8');
    assert.ok(m.mapFillsWindow, 'map fills the window');

    assert.ok(m.legend.followsMap);
    assert.deepEqual(m.legend.style.split(';').map((d) => d.trim()).filter(Boolean), ['position: fixed', 'bottom: 30px',
      'left: 30px', 'width: 300px', 'z-index:9999', 'background: rgba(255,255,255,0.92)', 'border: 2px solid #333',
      'border-radius: 8px', 'padding: 10px', 'font-size: 12px']);
    assert.deepEqual(m.legend.blocks.map((b) => b.text),
      ['KESTRAVO  Track 분석기', 'Speed (km/h)', '', '0300', '점 옆 숫자 표시 (label_step=5)']);
    assert.deepEqual(m.legend.blocks.map((b) => b.style), ['font-weight:900; margin-bottom:4px;',
      'font-weight:700; margin-bottom:6px;',
      'height:12px; border-radius:6px; background: linear-gradient(to right, #0000FF, #FF0000 90%, #000000);',
      'display:flex; justify-content:space-between; margin-top:6px;', 'margin-top:6px; color:#444;']);
    assert.deepEqual(m.legend.spans, ['0', '300']);
    assert.equal(m.legend.tick, '270');

    // Beyond Leaflet's own globals (L, leaflet, its window listeners) the page adds nothing
    // (__speedMap is the tests' own handle on the map).
    const blankFile = path.join(pages.workDir, 'blank.html');
    fs.writeFileSync(blankFile, '<!DOCTYPE html><title>blank</title>');
    const blank = await pages.context.newPage();
    await blank.goto('file://' + blankFile);
    const ownGlobals = new Set(await blank.evaluate(() => Object.keys(window)));
    await blank.close();
    assert.deepEqual(m.globals.filter((g) => !ownGlobals.has(g) && g !== '__events' && g !== '__speedMap').sort(),
      ['L', 'L_DISABLE_3D', '_leaflet_events', 'leaflet']);

    // Without network only tiles are missing: every remote request was for an OSM tile.
    assert.ok(remote.length > 0);
    for (const url of remote) assert.match(url, /^https:\/\/tile\.openstreetmap\.org\/18\/\d+\/\d+\.png$/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  const cases = [
    { name: 'two points', options: { lat: [37.5, 37.5002], lon: [127, 127.0002], spd: [10, 30] },
      circles: [0, 1], labels: [0], legendStep: '5', vmaxText: '300' },
    { name: 'point_step and label_step 0', options: { point_step: 0, label_step: 0 },
      circles: [0, 1, 2, 3, 4, 5, 6], labels: [0, 1, 2, 3, 4, 5, 6], legendStep: '1' },
    { name: 'negative steps', options: { point_step: -3, label_step: -1 },
      circles: [0, 1, 2, 3, 4, 5, 6], labels: [0, 1, 2, 3, 4, 5, 6], legendStep: '1' },
    { name: 'fractional steps', options: { point_step: 2.7, label_step: 3.9 },
      circles: [0, 2, 4, 6], labels: [0, 3, 6], legendStep: '3' },
    { name: 'weight 5.9', options: { weight: 5.9 }, weight: 5 },
    { name: 'weight 12', options: { weight: 12 }, weight: 12 },
    { name: 'vmax 0', options: { vmax: 0 }, vmax: 300, vmaxText: '0' },
    { name: 'vmax 250.9 and threshold 0.5', options: { vmax: 250.9, threshold: 0.5 }, vmax: 250.9, threshold: 0.5,
      vmaxText: '250' },
    { name: 'longer lon than lat', options: { lon: [...TRACK.lon, 150.0, 151.0] } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const track = { ...TRACK, ...c.options };
      const { page, problems } = await openPage(writePage(track));
      const m = await inspect(page);
      const n = Math.min(track.lat.length, track.lon.length, track.spd.length);
      const vmax = c.vmax ?? 300, threshold = c.threshold ?? 0.9;

      for (let i = 0; i + 1 < n; i++) {
        const mid = await stretchMiddle(page, i);
        assertColour(await canvasPixel(page, mid.x, mid.y),
          speedToHex((track.spd[i] + track.spd[i + 1]) / 2.0, vmax, threshold), 230, `stretch ${i}`);
        if (i === 0) {
          // The line's width, measured across it at its middle.
          const dx = mid.b.x - mid.a.x, dy = mid.b.y - mid.a.y, len = Math.hypot(dx, dy);
          let inked = 0;
          for (let t = -15; t <= 15; t++) {
            const px = await canvasPixel(page, Math.round(mid.x - dy / len * t), Math.round(mid.y + dx / len * t));
            if (px[3] > 115) inked++;
          }
          assert.ok(Math.abs(inked - (c.weight ?? 5)) <= 1.5, `stretch width ${inked} px`);
        }
      }
      const circles = c.circles ?? [...Array(n).keys()];
      for (let i = 0; i < n; i++) {
        const text = await hoverText(page, i, 2, circles.includes(i) ? 3000 : 500);
        if (circles.includes(i)) {
          const speedText = track.spd === TRACK.spd ? TEXT1[i] : track.spd[i].toFixed(1);
          assert.equal(text, `${speedText} km/h`, `tooltip ${i}`);
          assert.match(await clickPopup(page, i), new RegExp(`^<b>Index</b>: ${i}<br>`));
          const p = await screenPoint(page, i);
          const px = await canvasPixel(page, p.x + 3, p.y);
          assert.ok(px[3] > 0, `circle ${i} drawn`);
        } else {
          assert.equal(text, null, `no circle at point ${i}`);
        }
      }
      await assertLabelsAt(page, m.labels, c.labels ?? [0, 5].filter((i) => i < n), {});
      assert.equal(m.labels.every((l) => /^-?[\d.]+$/.test(l.text)), true);
      assertAt(m.pins[1].at, at(n - 1, track), 'END');
      assert.equal(m.legend.blocks[4].text, `점 옆 숫자 표시 (label_step=${c.legendStep ?? '5'})`);
      assert.deepEqual(m.legend.spans, ['0', c.vmaxText ?? '300']);
      const meanLon = track.lon.slice(0, n).reduce((a, b) => a + b) / n;
      assert.ok(Math.abs(m.centre[1] - meanLon) < 1e-7, `centre lon ${m.centre[1]} vs ${meanLon}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('points without a usable position are left off; the rest still shows', async () => {
    const track = { lat: [37.5, 'nan', 37.5004, 37.5006], lon: [127, 127.0002, 'inf', 127.0006],
      spd: [10, 20, 'nan', 40] };
    const { page, problems } = await openPage(writePage(track));
    const m = await inspect(page);
    // Every stretch touches point 1 or 2: between points 0 and 3 the canvas stays clear.
    const a = await screenPoint(page, 0), b = await screenPoint(page, 3);
    assert.deepEqual(await canvasPixel(page, Math.round((a.x + b.x) / 2), Math.round((a.y + b.y) / 2)), [0, 0, 0, 0]);
    assert.equal(await screenPoint(page, 1), null);
    assert.equal(await hoverText(page, 3), '40.0 km/h');
    assert.equal(await hoverText(page, 0), '10.0 km/h');
    assert.equal(m.pins.length, 2);
    assertAt(m.centre, [37.5003, 127.0003], 'centre of the placed points');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a tile URL with quotes and a closing script tag reaches Leaflet unchanged', async () => {
    const tiles = 'https://tiles.example/{z}/{x}/{y}.png?q="\'</script><script>window.hacked=1</script>\\&\u2028';
    const { page, problems, remote } = await openPage(writePage({ ...TRACK, tiles }));
    const m = await inspect(page);
    assert.deepEqual(m.tiles.map((t) => t.url), [tiles]);
    assert.equal(await page.evaluate(() => window.hacked), undefined);
    assert.ok(remote.length > 0 && remote.every((url) => url.startsWith('https://tiles.example/18/')));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a track across the 180° meridian opens on it, in one piece', async () => {
    const track = { lat: [-17.7, -17.7001, -17.7002, -17.7003], lon: [179.9997, 179.9999, -179.9999, -179.9998],
      spd: [10, 60, 120, 200] };
    const { page, problems } = await openPage(writePage(track));
    const m = await inspect(page);
    assert.ok(Math.abs(m.centre[1] - 179.999975) < 1e-7, `centre ${m.centre}`);
    assert.ok(await wholeTrackInView(page, 20), 'every point near the centre');
    const mid = await stretchMiddle(page, 1);
    assert.ok(Math.hypot(mid.b.x - mid.a.x, mid.b.y - mid.a.y) < 100, 'the crossing stretch is short');
    assertColour(await canvasPixel(page, mid.x, mid.y), speedToHex(90), 230, 'the crossing stretch');
    assert.equal(await hoverText(page, 2), '120.0 km/h');
    assert.deepEqual(problems, []);
    await page.close();
  });

  // Forty points a metre apart, between a lead-in and a lead-out a kilometre and
  // more away, fall on a pixel or two at zoom 12: the one circle drawn for the last
  // of them stands for its run's extreme, so a short peak or dip still shows.
  for (const c of [
    { name: 'a peak among slow points', base: 10, odd: 300, text: '300.0 km/h', shows: ([r, g, b]) => r < 60 && g < 60 && b < 60 },
    { name: 'a dip among fast points', base: 250, odd: 0, text: '0.0 km/h', shows: ([r, g, b]) => r < 60 && g < 60 && b > 200 },
  ]) {
    test(`at a far zoom ${c.name} still shows`, async () => {
      const track = { lat: [37.5], lon: [126.98], spd: [c.base] };
      for (let k = 0; k < 40; k++) {
        track.lat.push(+(37.5 + k * 1e-5).toFixed(6));
        track.lon.push(127);
        track.spd.push(k === 39 ? c.odd : c.base);
      }
      track.lat.push(37.5004);
      track.lon.push(127.02);
      track.spd.push(c.base);
      const odd = 40;
      const { page, problems } = await openPage(writePage(track));
      await moveMap(page, { center: [37.5002, 127], zoom: 12 });
      const p = await screenPoint(page, odd), pixel = await canvasPixel(page, p.x, p.y);
      assert.ok(c.shows(pixel) && pixel[3] === 255, `pixel ${pixel} at the odd point`);
      assert.equal(await hoverText(page, odd, 0), c.text);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // A circuit of 2,400 points, three laps a few metres apart, speed rising on the
  // straights and falling into the corners, every point a label candidate.
  function circuit() {
    const lat = [], lon = [], spd = [];
    for (let i = 0; i < 2400; i++) {
      const t = (i / 800) * 2 * Math.PI, lap = Math.floor(i / 800);
      lat.push(+(37.5 + 0.004 * Math.sin(t) + lap * 0.00003).toFixed(7));
      lon.push(+(127 + 0.006 * Math.cos(t) * (1 + 0.3 * Math.cos(2 * t))).toFixed(7));
      spd.push(+(90 + 70 * Math.cos(4 * t) + ((i * 7919) % 13) / 4).toFixed(2));
    }
    return { lat, lon, spd, label_step: 1 };
  }

  // Rows 3 pixels apart at zoom 14, 49,000 points 2.5 pixels apart along them, the
  // speed changing at every point: a far view of tens of thousands of distinct
  // stretches, which the page stamps rather than strokes; the rows reach past
  // both sides of the view, so that a pan sideways brings stretches into view,
  // and few circles cover them (or, a circle every other point, circles cover
  // most of them but not all, and the stretches wholly under circles are left out).
  function rows(pointStep = 1000) {
    const lat = [], lon = [], spd = [];
    for (let r = 0; r < 70; r++) {
      for (let k = 0; k < 700; k++) {
        lat.push(+(37.5 + r * 0.000204).toFixed(7));
        lon.push(+(127 + (r % 2 ? 699 - k : k) * 0.000216).toFixed(7));
        spd.push((k * 7 + r * 13) % 250);
      }
    }
    return { lat, lon, spd, point_step: pointStep };
  }

  // Out along a line and back over it in one colour, with a loop of other colours
  // between them in the middle of the view, at zoom 17 a pixel or more between
  // points: the loop's points are one block of 256, which starts and ends in the
  // line's colour, so the way out and the way back are two paths (drawn darker
  // where they lie over each other), also in a strip a pan draws far from the loop.
  function outAndBack() {
    const lat = [], lon = [], spd = [], lonPerPixel = 360 / 256 / 2 ** 17, latPerPixel = lonPerPixel * 0.79;
    const at = (x, y, speed) => {
      lat.push(+(37.5 + y * latPerPixel).toFixed(7));
      lon.push(+(127 + x * lonPerPixel).toFixed(7));
      spd.push(speed);
    };
    const line = [];
    for (let k = 0; k < 256; k++) line.push(-1200 + k * 4.3);
    for (let k = 0; k < 10; k++) line.push(-100 + k * 5);
    for (const x of line) at(x, 0, 50);
    for (let k = 0; k < 236; k++) {
      const t = (2 * Math.PI * k) / 236;
      at(-10 + 40 * Math.sin(t), -45 + 40 * Math.cos(t), 150 + 60 * Math.sin(3 * t));
    }
    for (const x of line.reverse()) at(x, 0, 50);
    return { lat, lon, spd, point_step: 1000, weight: 12 };
  }

  // A pan moves the pixels already drawn and draws only what comes into view: the
  // result is the picture a fresh draw of the same view makes, up to antialiasing
  // (at zoom 17, where the laps cross every edge of the view; at zoom 14 over rows
  // of stamped stretches, with few circles and with circles over all of them).
  for (const c of [
    { name: '', track: circuit, center: [37.5, 127], zoom: 17, pans: [[160, 90], [-137, -111], [60, -35], [-1, 1]] },
    { name: ' of a line out and back', track: outAndBack, center: [37.5, 127], zoom: 17, pans: [[-160, 0], [-150, 20]] },
    { name: ' of stamped stretches', track: rows, center: [37.50714, 127.0756], zoom: 14, stretches: 30000,
      pans: [[120, 60], [-97, -71], [40, -25], [-1, 1]] },
    { name: ' of stamped stretches under circles', track: () => rows(2), center: [37.50714, 127.0756], zoom: 14,
      stretches: 30000, pans: [[120, 60], [-97, -71], [40, -25], [-1, 1]] },
  ]) {
    test(`after pans the track canvas shows what a fresh draw of the view${c.name} shows`, async () => {
      const { page, problems } = await openPage(writePage(c.track()));
      await moveMap(page, { center: c.center, zoom: c.zoom });
      if (c.stretches) {
        const drawn = await page.evaluate(() => {
          let stretches = 0;
          window.__speedMap.map.eachLayer((layer) => { if (layer._counts) stretches = Math.max(stretches, layer._counts.stretches); });
          return stretches;
        });
        assert.ok(drawn >= c.stretches, `${drawn} stretches drawn`);
      }
      for (const panBy of c.pans) await moveMap(page, { panBy });
      await page.evaluate(() => {
        const canvas = document.querySelector('.leaflet-overlay-pane canvas');
        window.__panned = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      });
      const centre = await page.evaluate(() => window.__speedMap.map.getCenter());
      await moveMap(page, { center: centre, zoom: c.zoom + 1 });
      await moveMap(page, { center: centre, zoom: c.zoom });
      const { drawn, differ } = await page.evaluate(() => {
        const canvas = document.querySelector('.leaflet-overlay-pane canvas');
        const fresh = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data, panned = window.__panned;
        let drawn = 0, differ = 0;
        for (let k = 0; k < fresh.length; k += 4) {
          if (fresh[k + 3]) drawn++;
          // Premultiplied, so that the colour of an all but clear pixel weighs nothing.
          const a = fresh[k + 3], b = panned[k + 3];
          for (let c = 0; c < 4; c++) {
            const f = c < 3 ? (fresh[k + c] * a) / 255 : a, p = c < 3 ? (panned[k + c] * b) / 255 : b;
            if (Math.abs(f - p) > 16) {
              differ++;
              break;
            }
          }
        }
        return { drawn, differ };
      });
      assert.ok(drawn > 10000, `${drawn} pixels drawn`);
      assert.equal(differ, 0, `${differ} of ${drawn} drawn pixels differ`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // In its first idle moments the page runs a view's work once on a sample of the
  // track, out of sight. Run here at once, at the level shown and at levels not
  // yet shown: the canvas and the labels stay as they are, and the pan and the
  // zoom step after it show what a page where it never ran shows.
  test('running a view\'s work on a sample changes nothing shown, now or later', async () => {
    const file = writePage(rows(2));
    const shown = (page) => page.evaluate(() => {
      const canvas = document.querySelector('.leaflet-overlay-pane canvas');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let hash = 2166136261, drawn = 0;
      for (let k = 0; k < data.length; k++) {
        hash = Math.imul(hash ^ data[k], 16777619);
        if (k % 4 === 3 && data[k]) drawn++;
      }
      const labels = [...document.querySelectorAll('.leaflet-marker-pane div.leaflet-marker-icon')]
        .map((d) => `${d.textContent}@${d.style.transform}`).sort();
      return { hash: hash >>> 0, drawn, labels };
    });
    const views = async (page, warm) => {
      await moveMap(page, { center: [37.50714, 127.0756], zoom: 14 });
      const first = await shown(page);
      if (warm) {
        await page.evaluate(() => window.__speedMap.map.eachLayer((layer) => {
          if (layer.warmUp) for (const zoom of [12, 14, 15]) layer.warmUp(zoom);
        }));
        assert.deepEqual(await shown(page), first, 'right after the sample');
      }
      await moveMap(page, { panBy: [120, 60] });
      const panned = await shown(page);
      await moveMap(page, { center: [37.50714, 127.0756], zoom: 15 });
      return { first, panned, zoomed: await shown(page) };
    };
    const warmed = await openPage(file), plain = await openPage(file);
    const a = await views(warmed.page, true), b = await views(plain.page, false);
    assert.ok(a.first.drawn > 10000 && a.first.labels.length > 0, `${a.first.drawn} pixels, ${a.first.labels.length} labels`);
    assert.deepEqual(a, b);
    assert.deepEqual([...warmed.problems, ...plain.problems], []);
    await warmed.page.close();
    await plain.page.close();
  });

  test('labels never overlap, stay few, and stay put while the map pans', async () => {
    const track = circuit();
    const { page, problems } = await openPage(writePage(track));
    assertNoOverlap(await labelBoxes(page), 'at the initial view');

    await moveMap(page, { fit: true });
    const fitted = await labelBoxes(page);
    assertNoOverlap(fitted, 'fitted');
    assert.ok(fitted.length >= 10 && fitted.length <= 300, `${fitted.length} labels after a fit`);
    // The fastest and the slowest point of the track are labelled first.
    const texts = new Set(fitted.map((b) => b.text));
    assert.ok(texts.has(Math.max(...track.spd).toFixed(1)) && texts.has(Math.min(...track.spd).toFixed(1)),
      [...texts].join(' '));

    for (const zoom of [13, 15, 17]) {
      await moveMap(page, { center: [37.5 + 0.004, 127], zoom });
      const before = await labelBoxes(page);
      assertNoOverlap(before, `zoom ${zoom}`);
      await moveMap(page, { panBy: [160, 90] });
      const after = await labelBoxes(page);
      assertNoOverlap(after, `zoom ${zoom} panned`);
      // Where the views before and after overlap, the labels are the same, moved with the map.
      const size = await page.evaluate(() => window.__speedMap.map.getSize());
      const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= size.x - 160 && b.bottom <= size.y - 90;
      const key = (b) => `${b.text}@${Math.round(b.left)},${Math.round(b.top)}`;
      const kept = before.map((b) => ({ ...b, left: b.left - 160, right: b.right - 160, top: b.top - 90, bottom: b.bottom - 90 }))
        .filter(inside).map(key).sort();
      assert.deepEqual(after.filter(inside).map(key).sort(), kept, `zoom ${zoom}: labels moved with the map`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('at the highest zoom every label in view that fits is shown', async () => {
    const track = circuit();
    const { page, problems } = await openPage(writePage(track));
    await moveMap(page, { center: [37.5, 127.0078], zoom: 19 });
    const shown = await labelBoxes(page);
    assertNoOverlap(shown, 'zoom 19');
    // Each candidate in view without a label would overlap a shown one: measured with a
    // box made the way a label is made.
    const missing = await page.evaluate((shown) => {
      const { map, count, latLngAt } = window.__speedMap, size = map.getSize();
      const shownAt = new Set(shown.map((b) => `${Math.round(b.left)},${Math.round(b.top)}`));
      const labelOf = document.querySelector('.leaflet-marker-pane div.leaflet-marker-icon > div');
      const probe = labelOf.parentElement.cloneNode(true);
      labelOf.parentElement.parentElement.appendChild(probe);
      const out = [];
      for (let i = 0; i < count; i++) {
        const p = map.latLngToContainerPoint(latLngAt(i));
        if (p.x < 0 || p.y < 0 || p.x > size.x || p.y > size.y) continue;
        L.DomUtil.setPosition(probe, map.latLngToLayerPoint(latLngAt(i)).round());
        const r = probe.firstElementChild.getBoundingClientRect();
        const box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        if (shownAt.has(`${Math.round(r.left)},${Math.round(r.top)}`)) continue;
        const blocked = shown.some((b) => box.left < b.right && b.left < box.right && box.top < b.bottom && b.top < box.bottom);
        if (!blocked) out.push(i);
      }
      probe.remove();
      return out;
    }, shown);
    assert.deepEqual(missing, []);
    assert.ok(shown.length > 3);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the fit control under the zoom buttons shows the whole track; --fit opens that way', async () => {
    const track = circuit();
    const { page, problems } = await openPage(writePage(track));
    assert.equal(await wholeTrackInView(page), false, 'zoom 18 shows part of the circuit');
    const layout = await page.evaluate(() => {
      const zoom = document.querySelector('.leaflet-control-zoom').getBoundingClientRect();
      const fit = document.querySelector('a[title="전체 보기"]').getBoundingClientRect();
      return { zoomBottom: zoom.bottom, zoomLeft: zoom.left, fitTop: fit.top, fitLeft: fit.left };
    });
    assert.ok(layout.fitTop >= layout.zoomBottom && Math.abs(layout.fitLeft - layout.zoomLeft) <= 2, JSON.stringify(layout));
    // The page projects the whole-track view while it is idle; once it has, the fit
    // shows it as a page opened fitted shows it (compared below).
    await page.evaluate(() => new Promise((resolve) => requestIdleCallback(() => requestIdleCallback(resolve))));
    await moveMap(page, { fit: true });
    assert.ok(await wholeTrackInView(page, 10), 'the whole track, clear of the edges');
    const fittedZoom = await page.evaluate(() => window.__speedMap.map.getZoom());
    const picture = async (p) => ({ labels: (await labelBoxes(p)).map((b) => `${b.text}@${b.left},${b.top}`).sort(),
      canvas: await p.evaluate(() => {
        const canvas = document.querySelector('.leaflet-overlay-pane canvas');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let hash = 0;
        for (let k = 0; k < data.length; k++) hash = (hash * 31 + data[k]) | 0;
        return hash;
      }) });
    const byButton = await picture(page);
    // The closest such view: one zoom level more no longer holds the whole track.
    await moveMap(page, { center: await page.evaluate(() => window.__speedMap.map.getCenter()), zoom: fittedZoom + 1 });
    assert.equal(await wholeTrackInView(page), false);
    await page.close();

    const fitted = await openPage(writePage({ ...track, fit_track: 1 }));
    assert.ok(await wholeTrackInView(fitted.page, 10), 'opens fitted');
    assert.equal(await fitted.page.evaluate(() => window.__speedMap.map.getZoom()), fittedZoom);
    assert.ok((await labelBoxes(fitted.page)).length <= 300);
    assert.deepEqual(await picture(fitted.page), byButton, 'the same labels and track as the fit control shows');
    assert.deepEqual([...problems, ...fitted.problems], []);
    await fitted.page.close();
  });

  // Flights: a few points thousands of kilometres apart. The labels' work is bounded
  // by the screen, so the page opens at once with its chart, at zoom 18 on the mean
  // position (mid-ocean, say) as fitted, and a label still shows where the track is.
  const FLIGHTS = [
    { name: 'Paris to Sydney', lat: [49.0097, -33.9399], lon: [2.5479, 151.1753] },
    { name: 'Seoul to Anchorage to New York', lat: [37.4602, 61.1743, 40.6413], lon: [126.4407, -149.9982, -73.7781] },
    { name: 'Lisbon to Beijing in five points', lat: [38.7742, 41.2753, 41.2995, 43.3521, 40.0799],
      lon: [-9.1342, 28.7519, 69.2401, 77.0405, 116.6031] },
  ];
  for (const flight of FLIGHTS) {
    for (const fit of [0, 1]) {
      test(`a flight, ${flight.name}${fit ? ', fitted,' : ''} opens at once with its chart`, async () => {
        const file = writePage({ lat: flight.lat, lon: flight.lon, spd: flight.lat.map(() => 850), fit_track: fit });
        const { page, problems } = await openPage(file);
        await page.waitForSelector('#speed-chart .u-over');
        // From the start of the navigation to the chart drawn, in the page's own clock.
        const seconds = (await page.evaluate(() => performance.now())) / 1000;
        console.log(`# ${flight.name}${fit ? ' (fit)' : ''}: open with its chart in ${seconds.toFixed(2)} s`);
        assert.ok(seconds < 10, `opened in ${seconds} s`);
        assert.equal(await wholeTrackInView(page), !!fit);
        // The start, where the page puts it (a track across the 180° meridian stays in one piece).
        await moveMap(page, { center: await page.evaluate(() => window.__speedMap.latLngAt(0)), zoom: 18 });
        assert.deepEqual((await labelBoxes(page)).map((b) => b.text), ['850.0'], 'the label at the start');
        assert.deepEqual(problems, []);
        await page.close();
      });
    }
  }

  test('a panel added below the map takes its height from the map', async () => {
    // The page alone, without the speed chart that already sits below the map.
    const { page, problems } = await openPage(writePage({ ...TRACK, chart: 0 }));
    const heights = await page.evaluate(() => {
      const panel = document.createElement('div');
      panel.style.height = '200px';
      document.getElementById('map').after(panel);
      window.__speedMap.map.invalidateSize();
      return { map: document.getElementById('map').getBoundingClientRect().height, window: innerHeight };
    });
    assert.equal(heights.map, heights.window - 200);
    assert.equal(await page.evaluate(() => window.__speedMap.count), 7);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
