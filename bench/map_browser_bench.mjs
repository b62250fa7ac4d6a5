// Opens the pages written by map_write_bench in headless Chromium (1280 x 800), the
// speed chart open under the map, and prints, as medians of three fresh browsers,
// how long each takes from navigation until the map's first frame is painted and
// until the frame with the chart and the analysis panel too, the renderer's script heap, the time until the frame is painted after the fit
// control, after pans and after zoom steps, and how the speed chart follows the
// pointer (frames per second) and zooms to a dragged range, and how long a switch
// of the speed unit takes until labels, chart and panel are painted again.
//
// Each page is opened in a browser that has started and settled: a freshly launched
// Chromium spends its first seconds on its own start-up work (preloading its
// omnibox popup, among others), which on two cores would be counted against the
// page, while a user's browser is already running when they open one. So every
// fresh browser first shows about:blank for a few seconds before the page opens.
//
// The pages of other track shapes (a wander, a 10 Hz drive, many days in one region)
// get the same figures without the chart and unit switch, and the zoom steps in
// from the fitted view, each to a zoom level not yet shown.
//
//   node bench/map_browser_bench.mjs [DIR] [PAGE...]   (default: <tmp>/gts-map-bench, every page)
// GTS_BENCH_RUNS=1 takes one browser a page instead of three, for a quick look.
// GTS_BENCH_LOOK_MS=N waits N ms after the page is complete before the fit, pans and
// zoom steps, as a user looks at the page before using it (the page readies the
// whole track's view while idle); by default they follow at once, the worst case.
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
const only = process.argv.slice(3);
const runsWanted = Number(process.env.GTS_BENCH_RUNS) || 0;
const lookMs = Number(process.env.GTS_BENCH_LOOK_MS) || 0;

const SETTLE_MS = 3000;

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
    const blank = context.pages()[0] || await context.newPage();
    await blank.goto('about:blank');
    await blank.waitForTimeout(SETTLE_MS);
    return await fn(context);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Resolves with performance.now() once the frame after the current task is painted.
const NEXT_PAINT = () => new Promise((resolve) =>
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

// The page's script builds the map in one run while the page is parsed, so the
// first frame with the map's canvas is the first with the whole map painted
// ("painted"). The speed chart and the analysis panel may come in a later frame;
// the frame after the page's ready event shows them too ("complete").
// Tiles are refused as on a machine without network, so that name lookups don't
// add noise (the 'load' event is not waited for).
async function openPage(context, file, mapVariable) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('crash', () => errors.push('the tab crashed'));
  await page.route(/^https?:/, (route) => route.abort('internetdisconnected'));
  await page.addInitScript(() => {
    // The page keeps no global; its map's handle comes with its ready event.
    document.addEventListener('speedmapready', (e) => {
      window.__benchMap = e.detail.speedMap;
      requestAnimationFrame(() => setTimeout(() => { window.__benchComplete = performance.now(); }, 0));
    });
    // Every frame from the start looks for the map's canvas; the first frame that has
    // it shows the whole map (the page builds it in one script run).
    const watch = () => requestAnimationFrame(() => {
      if (!document.querySelector('#map canvas')) return watch();
      window.__benchLayersOnMap = performance.now();
      setTimeout(() => { window.__benchPainted = performance.now(); }, 0);
    });
    watch();
  });
  const url = 'file://' + path.join(dir, file);
  try {
    await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 600_000 });
    await page.waitForFunction(() => window.__benchPainted !== undefined && window.__benchComplete !== undefined,
      null, { timeout: 600_000, polling: 100 });
    const times = await page.evaluate(`(() => {
      let layers = 0;
      ${mapVariable}.eachLayer(() => layers++);
      const heap = performance.memory ? performance.memory.usedJSHeapSize / 1e6 : NaN;
      return { layersOnMap: window.__benchLayersOnMap, painted: window.__benchPainted, complete: window.__benchComplete,
        layers, heap };
    })()`);
    return { page, times, errors };
  } catch (e) {
    errors.push(String(e.message || e).split('\n')[0]);
    return { page, times: null, errors };
  }
}

// After the page is painted: the whole track brought into view with the fit control,
// pans at several zoom levels and zoom steps, each from the call until the redrawn
// frame is painted.
async function viewTimes(page) {
  return page.evaluate(`(async () => {
    const map = window.__benchMap.map;
    const nextPaint = ${NEXT_PAINT};
    const timed = async (action) => {
      const start = performance.now();
      action();
      return (await nextPaint()) - start;
    };
    const out = { pan: [], zoom: [] };
    const centre = map.getCenter(), startZoom = map.getZoom();
    out.fit = await timed(() => document.querySelector('a[title="전체 보기"]').click());
    out.fitLabels = document.querySelectorAll('.leaflet-marker-pane div.leaflet-marker-icon').length;
    out.fitZoom = map.getZoom();
    for (const zoom of [out.fitZoom, 12, 15, startZoom, 19]) {
      map.setView(centre, zoom, { animate: false });
      await nextPaint();
      out.pan.push(await timed(() => map.panBy([300, 200], { animate: false })));
      out.pan.push(await timed(() => map.panBy([-300, -200], { animate: false })));
    }
    for (const [from, to] of [[startZoom, startZoom - 1], [startZoom - 1, startZoom], [out.fitZoom + 1, out.fitZoom],
      [out.fitZoom, out.fitZoom + 1], [19, 18]]) {
      map.setView(centre, from, { animate: false });
      await nextPaint();
      out.zoom.push(await timed(() => map.setZoom(to, { animate: false })));
    }
    // From the fitted view inwards, each level seen for the first time.
    out.zoomIn = [];
    document.querySelector('a[title="전체 보기"]').click();
    await nextPaint();
    for (let k = 0; k < 4 && map.getZoom() < map.getMaxZoom(); k++) {
      out.zoomIn.push(await timed(() => map.setZoom(map.getZoom() + 1, { animate: false })));
    }
    out.heapAfter = performance.memory ? performance.memory.usedJSHeapSize / 1e6 : NaN;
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

// The unit box switched through knots, mph, m/s and back to km/h, each from the
// change until the frame with the new labels, chart and panel is painted; at the
// view the page opens with and with the whole track in view. The slowest switch.
async function unitTimes(page) {
  return page.evaluate(`(async () => {
    const nextPaint = ${NEXT_PAINT};
    const select = document.querySelector('.leaflet-control-units select');
    if (!select) return null;
    const map = window.__benchMap.map;
    const out = [];
    const views = [[map.getCenter(), map.getZoom()]];
    document.querySelector('a[title="전체 보기"]').click();
    views.push([map.getCenter(), map.getZoom()]);
    for (const [centre, zoom] of views) {
      map.setView(centre, zoom, { animate: false });
      await nextPaint();
      for (const unit of ['kn', 'mph', 'm/s', 'km/h']) {
        const start = performance.now();
        select.value = unit;
        select.dispatchEvent(new Event('change', { bubbles: true }));
        out.push((await nextPaint()) - start);
      }
    }
    return Math.max(...out);
  })()`);
}

const fmt = (ms) => (ms / 1000).toFixed(2) + ' s';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(file, mapVariable, runs, withViews, withChart = true) {
  if (only.length && !only.includes(file)) return;
  const path_ = path.join(dir, file);
  if (!fs.existsSync(path_)) {
    console.log(`${file}: not written (map_write_bench${file.includes('10m') ? ' DIR --10m' : ''})`);
    return;
  }
  const size = fs.statSync(path_).size;
  const painted = [], completes = [], heaps = [], fits = [], pans = [], zooms = [], zoomIns = [], heapsAfter = [], fps = [], drags = [], units = [], notes = [];
  if (runsWanted) runs = Math.min(runs, runsWanted);
  for (let run = 0; run < runs; run++) {
    // A fresh browser for each run, so that one page's memory doesn't slow the next.
    await withBrowser(async (context) => {
      const { page, times, errors } = await openPage(context, file, mapVariable);
      if (!times) {
        notes.push(`did not open: ${errors.join('; ')}`);
        return;
      }
      painted.push(times.painted);
      completes.push(times.complete);
      heaps.push(times.heap);
      if (withViews) {
        if (lookMs) await page.waitForTimeout(lookMs);
        const v = await viewTimes(page);
        fits.push(v.fit);
        pans.push(Math.max(...v.pan));
        zooms.push(Math.max(...v.zoom));
        zoomIns.push(Math.max(...v.zoomIn));
        heapsAfter.push(v.heapAfter);
        notes.push(`fit: zoom ${v.fitZoom}, ${v.fitLabels} labels${lookMs ? `, after ${lookMs} ms looking` : ''}`);
        if (withChart) {
          const chart = await chartTimes(page);
          if (chart) {
            fps.push(chart.fps);
            drags.push(chart.drag);
          } else {
            notes.push('no chart on the page');
          }
          const unit = await unitTimes(page);
          if (unit !== null) units.push(unit);
        }
      }
      if (errors.length) notes.push(`errors: ${errors.join('; ')}`);
      await page.close();
    });
  }
  if (!painted.length) {
    console.log(`${file} (${(size / 1e6).toFixed(1)} MB): ${notes.join('; ')}`);
    return;
  }
  let line = `${file} (${(size / 1e6).toFixed(1)} MB), median of ${painted.length}: painted ${fmt(median(painted))}, ` +
    `complete ${fmt(median(completes))}, ` +
    `JS heap ${median(heaps).toFixed(0)} MB`;
  if (withViews) {
    line += `; fit painted ${fmt(median(fits))}; slowest pan (zoom fit, 12, 15, start, 19) ${fmt(median(pans))}; ` +
      `slowest zoom step ${fmt(median(zooms))}`;
    if (!withChart) {
      line += `; slowest zoom step in from the fit ${fmt(median(zoomIns))}; JS heap after ${median(heapsAfter).toFixed(0)} MB`;
    }
    if (fps.length) {
      line += `; chart cursor ${median(fps).toFixed(0)} frames/s, dragged range zoomed in ${fmt(median(drags))}`;
    }
    if (units.length) line += `; slowest unit switch ${fmt(median(units))}`;
  }
  console.log(line + (notes.length ? ` [${[...new Set(notes)].join('; ')}]` : ''));
}

await measure('map_100k.html', '__benchMap.map', 3, true);
await measure('map_1m.html', '__benchMap.map', 3, true);
await measure('map_10m.html', '__benchMap.map', 1, false);
await measure('map_drive10hz.html', '__benchMap.map', 3, true, false);
await measure('map_wander_1m.html', '__benchMap.map', 3, true, false);
await measure('map_days_1m.html', '__benchMap.map', 3, true, false);
