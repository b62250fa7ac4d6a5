// Opens the pages written by map_write_bench in headless Chromium and prints how
// long each takes from navigation until every layer is on the map and the first
// frame is painted (speed chart included), how long a zoom takes to redraw, the
// renderer's script heap, and how the speed chart under the map follows the pointer.
//
//   node bench/map_browser_bench.mjs [DIR]     (default: <tmp>/gts-map-bench)
// Needs web/node_modules (npm ci in web/) and /usr/bin/chromium.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../web/package.json'));
const { chromium } = require('playwright-core');

const dir = process.argv[2] || path.join(os.tmpdir(), 'gts-map-bench');

async function withBrowser(fn) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gts-bench-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    return await fn(context);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Resolves with performance.now() once the frame after the current task is painted.
const NEXT_PAINT = () => new Promise((resolve) =>
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

// The page's scripts run while it is parsed, so when DOMContentLoaded fires every
// layer is on the map; the frame after that is the first with the whole map painted.
// Tiles are refused as on a machine without network, so that name lookups don't
// add noise (the 'load' event is not waited for).
async function openPage(context, file, mapVariable) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('crash', () => errors.push('the tab crashed'));
  await page.route(/^https?:/, (route) => route.abort('internetdisconnected'));
  await page.addInitScript(() => {
    document.addEventListener('DOMContentLoaded', () => {
      window.__benchLayersOnMap = performance.now();
      requestAnimationFrame(() => setTimeout(() => { window.__benchPainted = performance.now(); }, 0));
    });
  });
  const url = 'file://' + path.join(dir, file);
  try {
    await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 600_000 });
    await page.waitForFunction(() => window.__benchPainted !== undefined, null, { timeout: 600_000, polling: 100 });
    const times = await page.evaluate(`(() => {
      let layers = 0;
      (${mapVariable}.map || ${mapVariable}).eachLayer(() => layers++);
      const heap = performance.memory ? performance.memory.usedJSHeapSize / 1e6 : NaN;
      return { layersOnMap: window.__benchLayersOnMap, painted: window.__benchPainted, layers, heap };
    })()`);
    return { page, times, errors };
  } catch (e) {
    errors.push(String(e.message || e).split('\n')[0]);
    return { page, times: null, errors };
  }
}

// Zoom steps without animation: the time from the call until the redrawn frame is
// painted; then one step the way the zoom buttons make it.
async function zoomTimes(page, mapVariable) {
  return page.evaluate(`(async () => {
    const theMap = ${mapVariable}.map || ${mapVariable};
    const nextPaint = ${NEXT_PAINT};
    const out = [];
    for (const delta of [-1, 1, -2, 2]) {
      const start = performance.now();
      theMap.setZoom(theMap.getZoom() + delta, { animate: false });
      out.push((await nextPaint()) - start);
    }
    // As the zoom buttons do it (Leaflet animates only when 3-D transforms are on,
    // which the speed map page turns off to keep its labels fast).
    const start = performance.now();
    await new Promise((resolve) => {
      theMap.once('zoomend', () => resolve());
      theMap.zoomOut(1, { animate: true });
    });
    out.push((await nextPaint()) - start);
    return out;
  })()`);
}

// The speed chart under the map: pointer moves over the chart, one per frame, as
// frames per second (each move updates the chart cursor, the readout and the map's
// cursor ring); then a dragged range until the zoomed chart and map are painted.
async function chartTimes(page) {
  return page.evaluate(`(async () => {
    const nextPaint = ${NEXT_PAINT};
    const over = document.querySelector('.speed-chart .u-over');
    if (!over) return null;
    const box = over.getBoundingClientRect();
    const at = (type, fraction) => over.dispatchEvent(new MouseEvent(type, {
      bubbles: true, button: 0, clientX: box.left + fraction * box.width, clientY: box.top + box.height / 2 }));
    at('mouseenter', 0);
    const moves = 120;
    const start = performance.now();
    for (let k = 0; k < moves; k++) {
      at('mousemove', (k + 0.5) / moves);
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    const fps = moves / ((performance.now() - start) / 1000);
    const dragStart = performance.now();
    at('mousedown', 0.4);
    at('mousemove', 0.45);
    at('mousemove', 0.5);
    document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0,
      clientX: box.left + 0.5 * box.width, clientY: box.top + box.height / 2 }));
    const drag = (await nextPaint()) - dragStart;
    return { fps, drag };
  })()`);
}

function fmt(s) { return (s / 1000).toFixed(2) + ' s'; }

async function measure(context, file, mapVariable, withZoom) {
  const size = fs.statSync(path.join(dir, file)).size;
  const { page, times, errors } = await openPage(context, file, mapVariable);
  if (!times) {
    console.log(`${file} (${(size / 1e6).toFixed(1)} MB): did not open: ${errors.join('; ')}`);
    await page.close().catch(() => {});
    return;
  }
  let line = `${file} (${(size / 1e6).toFixed(1)} MB): all ${times.layers} layers on map ${fmt(times.layersOnMap)}, ` +
    `first frame painted ${fmt(times.painted)}, JS heap ${times.heap.toFixed(0)} MB`;
  if (withZoom) {
    const zooms = await zoomTimes(page, mapVariable);
    line += `; zoom -1/+1/-2/+2 redrawn in ${zooms.slice(0, 4).map(fmt).join(' / ')}, ` +
      `zoom button -1 done in ${fmt(zooms[4])}`;
  }
  if (mapVariable === 'speedMap') {
    const chart = await chartTimes(page);
    line += chart ? `; chart open: cursor ${chart.fps.toFixed(0)} frames/s, dragged range zoomed in ${fmt(chart.drag)}`
      : '; no chart on the page';
  }
  if (errors.length) line += `; errors: ${errors.join('; ')}`;
  console.log(line);
  await page.close();
}

for (const [file, mapVariable, withZoom] of [
  ['map_100k.html', 'speedMap', true],
  ['naive_100k.html', 'map', true],
  ['map_1m.html', 'speedMap', true],
]) {
  // A fresh browser for each page, so that one page's memory doesn't slow the next.
  await withBrowser((context) => measure(context, file, mapVariable, withZoom));
}
