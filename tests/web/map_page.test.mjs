// Opens written speed map pages in headless Chromium and checks what Leaflet holds:
// lines, circles with their tooltip and popup texts, labels, pins, legend, scale.
// Run by ctest: node --test tests/web/map_page.test.mjs, with GTS_WRITE_MAP_PAGE
// naming the driver that writes a page from given arrays and options.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const DRIVER = process.env.GTS_WRITE_MAP_PAGE;
const OSM_URL = 'https://tile.openstreetmap.org/{z}/{x}/{y}.png';
const LABEL_STYLE = ['display:inline-block', 'padding:2px 6px', 'border-radius:6px',
  'background:rgba(255,255,255,0.75)', 'border:1px solid rgba(0,0,0,0.25)',
  'box-shadow: 0 1px 2px rgba(0,0,0,0.15)', 'font-size:12px', 'font-weight:700'];

let context;
let workDir;

before(async () => {
  assert.ok(DRIVER, 'GTS_WRITE_MAP_PAGE must name the page-writing driver');
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'gts-map-test-'));
  context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(workDir, 'profile-')), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  await context?.close();
  fs.rmSync(workDir, { recursive: true, force: true });
});

let pageCount = 0;
function writePage(options) {
  const out = path.join(workDir, `map${pageCount++}.html`);
  const args = [out];
  for (const [name, value] of Object.entries(options)) {
    args.push('--' + name, Array.isArray(value) ? value.join(',') : String(value));
  }
  execFileSync(DRIVER, args);
  return out;
}

// Remote requests are refused, as on a machine without network; they are recorded
// so that a test can check they were all tile requests. Any other failure (a script
// error, a file looked for beside the page) is a problem.
async function openPage(file) {
  const page = await context.newPage();
  const problems = [];
  const remote = [];
  const isRemote = (url) => /^https?:/.test(url);
  page.on('pageerror', (e) => problems.push('script error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !isRemote(m.location().url)) problems.push('console: ' + m.text());
  });
  page.on('requestfailed', (r) => {
    if (!isRemote(r.url())) problems.push('request failed: ' + r.url());
  });
  await page.route(isRemote, (route) => {
    remote.push(route.request().url());
    return route.abort('internetdisconnected');
  });
  await page.goto('file://' + file, { waitUntil: 'load' });
  return { page, problems, remote };
}

// Everything the map holds, read through Leaflet's own objects.
async function inspect(page) {
  return page.evaluate(() => {
    const map = window.speedMap.map;
    const out = { lines: [], circles: [], labels: [], pins: [], tiles: [], groups: 0 };
    const ll = (p) => [p.lat, p.lng];
    map.eachLayer((layer) => {
      if (layer instanceof L.CircleMarker) {
        out.circles.push({
          at: ll(layer.getLatLng()), radius: layer.getRadius(), color: layer.options.color,
          weight: layer.options.weight, fill: layer.options.fill, fillColor: layer.options.fillColor,
          fillOpacity: layer.options.fillOpacity, layer,
        });
      } else if (layer instanceof L.Polyline) {
        out.lines.push({
          points: layer.getLatLngs().map(ll), color: layer.options.color,
          weight: layer.options.weight, opacity: layer.options.opacity,
        });
      } else if (layer instanceof L.Marker && layer.options.icon instanceof L.DivIcon) {
        const icon = layer.getElement();
        const box = icon.firstElementChild;
        out.labels.push({
          at: ll(layer.getLatLng()), className: layer.options.icon.options.className,
          iconBackground: getComputedStyle(icon).backgroundColor, iconBorder: getComputedStyle(icon).borderStyle,
          style: box.getAttribute('style'), text: box.textContent, boxes: icon.children.length,
        });
      } else if (layer instanceof L.Marker) {
        out.pins.push({
          at: ll(layer.getLatLng()), tooltip: layer.getTooltip()?.getContent(),
          isDefaultPin: layer.options.icon instanceof L.Icon.Default, src: layer.getElement().src,
        });
      } else if (layer instanceof L.TileLayer) {
        out.tiles.push({ url: layer._url, attribution: layer.getAttribution() });
      } else if (layer instanceof L.LayerGroup) {
        out.groups++;
        if (layer.getPopup && layer.getPopup()) out.popupMaxWidth = layer.getPopup().options.maxWidth;
      }
    });
    // Each circle's tooltip and popup, opened the way the pointer opens them.
    for (const c of out.circles) {
      const circle = c.layer;
      delete c.layer;
      circle.fire('mouseover', { latlng: circle.getLatLng() }, true);
      const tooltip = document.querySelector('.leaflet-tooltip');
      c.tooltip = tooltip ? tooltip.innerHTML : null;
      circle.fire('mouseout', {}, true);
      circle.fire('click', { latlng: circle.getLatLng() }, true);
      const popup = document.querySelector('.leaflet-popup-content');
      c.popup = popup ? popup.innerHTML : null;
      map.closePopup();
    }
    const legend = document.getElementById('legend');
    out.legend = {
      style: legend.getAttribute('style'),
      blocks: [...legend.children].map((b) => ({ text: b.textContent, style: b.getAttribute('style') })),
      spans: [...legend.querySelectorAll('span')].map((s) => s.textContent),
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

// Seven points a few metres apart near Seoul, all in view at zoom 18.
const TRACK = {
  lat: [37.5665, 37.56652, 37.56655, 37.56659, 37.56662, 37.56664, 37.56668],
  lon: [126.978, 126.97803, 126.97805, 126.97809, 126.97811, 126.97815, 126.97818],
  spd: [0.25, 12.34, 2.675, 1.005, 100, 200, 0.15],
};
const TEXT1 = ['0.2', '12.3', '2.7', '1.0', '100.0', '200.0', '0.1'];
const TEXT2 = ['0.25', '12.34', '2.67', '1.00', '100.00', '200.00', '0.15'];
const at = (i, t = TRACK) => [t.lat[i], t.lon[i]];

describe('speed map page', () => {
  test('a small track: every line, circle, label, pin and the legend as written', async () => {
    const { page, problems, remote } = await openPage(writePage(TRACK));
    const m = await inspect(page);
    const n = 7;

    assert.equal(m.lines.length, n - 1);
    m.lines.forEach((line, i) => {
      assert.equal(line.points.length, 2);
      assertAt(line.points[0], at(i), `line ${i} start`);
      assertAt(line.points[1], at(i + 1), `line ${i} end`);
      assert.equal(line.color, speedToHex((TRACK.spd[i] + TRACK.spd[i + 1]) / 2.0), `line ${i} colour`);
      assert.equal(line.weight, 5);
      assert.equal(line.opacity, 0.9);
    });
    // Speeds 100 and 200: the stretch between them has the colour of 150 km/h.
    assert.equal(m.lines[4].color, speedToHex(150));
    assert.equal(m.popupMaxWidth, 260);

    assert.equal(m.circles.length, n);
    m.circles.forEach((c, i) => {
      assertAt(c.at, at(i), `circle ${i}`);
      const colour = speedToHex(TRACK.spd[i]);
      assert.deepEqual([c.radius, c.color, c.weight, c.fill, c.fillColor, c.fillOpacity],
        [4, colour, 1, true, colour, 0.9], `circle ${i} style`);
      assert.equal(c.tooltip, `${TEXT1[i]} km/h`);
      assert.equal(c.popup, `<b>Index</b>: ${i}<br><b>Speed</b>: ${TEXT2[i]} km/h`);
    });

    // With the default label_step 5, seven points have labels at 0 and 5 only.
    assert.deepEqual(m.labels.map((l) => l.text), [TEXT1[0], TEXT1[5]]);
    [0, 5].forEach((i, k) => {
      const label = m.labels[k];
      assertAt(label.at, at(i), `label ${i}`);
      assert.equal(label.className, '');
      assert.equal(label.iconBackground, 'rgba(0, 0, 0, 0)');
      assert.equal(label.iconBorder, 'none');
      assert.equal(label.boxes, 1);
      const declarations = label.style.split(';').map((d) => d.trim());
      assert.deepEqual(declarations, [...LABEL_STYLE, 'color:' + speedToHex(TRACK.spd[i]),
        'white-space:nowrap', 'transform: translate(10px, -10px)']);
    });

    assert.equal(m.pins.length, 2);
    assertAt(m.pins[0].at, at(0), 'START');
    assertAt(m.pins[1].at, at(n - 1), 'END');
    assert.deepEqual(m.pins.map((p) => p.tooltip), ['START', 'END']);
    for (const pin of m.pins) {
      assert.ok(pin.isDefaultPin);
      assert.match(pin.src, /^data:image\/png;base64,/);
    }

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
      'height:12px; border-radius:6px; background: linear-gradient(to right, #0000FF, #FF0000, #000000);',
      'display:flex; justify-content:space-between; margin-top:6px;', 'margin-top:6px; color:#444;']);
    assert.deepEqual(m.legend.spans, ['0', '300']);

    // Beyond Leaflet's own globals (L, leaflet, its window listeners) the page adds only the map.
    const blankFile = path.join(workDir, 'blank.html');
    fs.writeFileSync(blankFile, '<!DOCTYPE html><title>blank</title>');
    const blank = await context.newPage();
    await blank.goto('file://' + blankFile);
    const ownGlobals = new Set(await blank.evaluate(() => Object.keys(window)));
    await blank.close();
    assert.deepEqual(m.globals.filter((g) => !ownGlobals.has(g)).sort(),
      ['L', 'L_DISABLE_3D', '_leaflet_events', 'leaflet', 'speedMap']);

    // Without network only tiles are missing: every remote request was for an OSM tile.
    assert.ok(remote.length > 0);
    for (const url of remote) assert.match(url, /^https:\/\/tile\.openstreetmap\.org\/18\/\d+\/\d+\.png$/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  const cases = [
    { name: 'two points', options: { lat: [37.5, 37.50001], lon: [127, 127.00001], spd: [10, 30] },
      lines: 1, circles: [0, 1], labels: [0], legendStep: '5', vmaxText: '300' },
    { name: 'point_step and label_step 0', options: { point_step: 0, label_step: 0 },
      circles: [0, 1, 2, 3, 4, 5, 6], labels: [0, 1, 2, 3, 4, 5, 6], legendStep: '1' },
    { name: 'negative steps', options: { point_step: -3, label_step: -1 },
      circles: [0, 1, 2, 3, 4, 5, 6], labels: [0, 1, 2, 3, 4, 5, 6], legendStep: '1' },
    { name: 'fractional steps', options: { point_step: 2.7, label_step: 3.9 },
      circles: [0, 2, 4, 6], labels: [0, 3, 6], legendStep: '3' },
    { name: 'weight 5.9', options: { weight: 5.9 }, weight: 5 },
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

      assert.equal(m.lines.length, c.lines ?? n - 1);
      for (const [i, line] of m.lines.entries()) {
        assert.equal(line.weight, c.weight ?? 5);
        assert.equal(line.color, speedToHex((track.spd[i] + track.spd[i + 1]) / 2.0, vmax, threshold));
      }
      const circles = c.circles ?? [...Array(n).keys()];
      assert.equal(m.circles.length, circles.length);
      circles.forEach((i, k) => {
        assertAt(m.circles[k].at, at(i, track), `circle ${k}`);
        assert.equal(m.circles[k].color, speedToHex(track.spd[i], vmax, threshold));
        assert.match(m.circles[k].popup, new RegExp(`^<b>Index</b>: ${i}<br>`));
      });
      const labels = c.labels ?? [0, 5].filter((i) => i < n);
      assert.deepEqual(m.labels.map((l) => l.at), labels.map((i) => at(i, track)));
      assertAt(m.pins[1].at, at(n - 1, track), 'END');
      assert.equal(m.legend.blocks[4].text, `점 옆 숫자 표시 (label_step=${c.legendStep ?? '5'})`);
      assert.deepEqual(m.legend.spans, ['0', c.vmaxText ?? '300']);
      const meanLon = track.lon.slice(0, n).reduce((a, b) => a + b) / n;
      assert.ok(Math.abs(m.centre[1] - meanLon) < 1e-7, `centre lon ${m.centre[1]} vs ${meanLon}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('labels exist for exactly the points in view, also after the view moves', async () => {
    // 400 points 20 m apart along a meridian: at zoom 18 only a few dozen are in view.
    const lat = [...Array(400).keys()].map((i) => 37.5 + i * 0.00018);
    const track = { lat, lon: lat.map(() => 127), spd: lat.map((_, i) => i % 250), label_step: 1 };
    const { page, problems } = await openPage(writePage(track));
    const check = () => page.evaluate(() => {
      const map = window.speedMap.map, view = map.getBounds();
      let inView = 0, labelled = 0, missing = 0;
      const labelledAt = new Set();
      map.eachLayer((l) => {
        if (l instanceof L.Marker && l.options.icon instanceof L.DivIcon) labelledAt.add(l.getLatLng().lat.toFixed(7));
      });
      map.eachLayer((l) => {
        if (!(l instanceof L.CircleMarker) || !view.contains(l.getLatLng())) return;
        inView++;
        if (labelledAt.has(l.getLatLng().lat.toFixed(7))) labelled++; else missing++;
      });
      return { inView, labelled, missing, labels: labelledAt.size };
    });
    const first = await check();
    assert.ok(first.inView > 5 && first.missing === 0, JSON.stringify(first));
    assert.ok(first.labels < 200, `labels are made for the view, not the whole track: ${first.labels}`);

    await page.evaluate(() => new Promise((resolve) => {
      window.speedMap.map.once('moveend', () => resolve());
      window.speedMap.map.setView([37.5 + 380 * 0.00018, 127], 18, { animate: false });
    }));
    const moved = await check();
    assert.ok(moved.inView > 5 && moved.missing === 0, JSON.stringify(moved));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a real pointer shows the tooltip on hover and the popup on click', async () => {
    // Points 15 m apart, so that neither a neighbour nor a pin covers point 2.
    const track = { lat: [37.5, 37.50013, 37.50026, 37.50039, 37.50052], lon: [127, 127.0001, 127.0002, 127.0003, 127.0004],
      spd: [10, 20, 1.005, 40, 50] };
    const { page, problems } = await openPage(writePage(track));
    const spot = await page.evaluate(() => {
      const map = window.speedMap.map;
      let found;
      map.eachLayer((l) => { if (l instanceof L.CircleMarker && l.pointIndex === 2) found = l; });
      const p = map.latLngToContainerPoint(found.getLatLng());
      const box = map.getContainer().getBoundingClientRect();
      return { x: box.left + p.x, y: box.top + p.y };
    });
    await page.mouse.move(spot.x, spot.y);
    await page.waitForSelector('.leaflet-tooltip');
    assert.equal(await page.textContent('.leaflet-tooltip'), '1.0 km/h');
    await page.mouse.click(spot.x, spot.y);
    await page.waitForSelector('.leaflet-popup-content');
    assert.equal(await page.innerHTML('.leaflet-popup-content'), '<b>Index</b>: 2<br><b>Speed</b>: 1.00 km/h');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('points without a usable position are left off; the rest still shows', async () => {
    const track = { lat: [37.5, 'nan', 37.50002, 37.50003], lon: [127, 127.00001, 'inf', 127.00003],
      spd: [10, 20, 'nan', 40] };
    const { page, problems } = await openPage(writePage(track));
    const m = await inspect(page);
    assert.equal(m.lines.length, 0);  // every stretch touches point 1 or 2
    assert.equal(m.circles.length, 2);
    assertAt(m.circles[1].at, [37.50003, 127.00003], 'circle 3');
    assert.equal(m.circles[1].tooltip, '40.0 km/h');
    assert.equal(m.pins.length, 2);
    assertAt(m.centre, [37.500015, 127.000015], 'centre of the placed points');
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
});
