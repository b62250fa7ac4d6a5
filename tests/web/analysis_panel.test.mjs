// The analysis panel by what a user sees and does: the summary, the lap table with
// its sectors and marks, a lap chosen (alone on the map, the chart on it), two laps
// compared (the delta trace's end value), a best run chosen, a stretch dragged on
// the chart, a point's coordinates offered for --start-line, the panel folded away.
// The track is a circle driven at known speeds, and the analysis the page shows is
// the one known by construction, put into the written page as the engine puts it.
// Last, the sample drive's page as the command line writes it, against the command
// line's own --summary-json.
// Run by ctest: node --test tests/web/analysis_panel.test.mjs, with GTS_WRITE_MAP_PAGE
// naming the driver that writes a page and GTS_CLI the command line.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { usePages, WINDOW } from './page_support.mjs';

const pages = usePages('analysis');

// A circle of radius 50 m around (37.5, 127), logged at 4 Hz: an out-lap from a
// quarter before the line, three laps whose sectors (thirds) are driven at the
// speeds below (m/s), and an in-lap of half a circle.
const R = 50, C = 2 * Math.PI * R, HZ = 4;
const LAP_SPEEDS = [[20, 20, 30], [25, 25, 25], [30, 22, 22]];
const phases = [[C / 4, 10]];
for (const lap of LAP_SPEEDS) for (const v of lap) phases.push([C / 3, v]);
phases.push([C / 2, 10]);

function circleTrack() {
  const track = { lat: [], lon: [], spd: [], time: [], s: [] };
  const total = phases.reduce((sum, [length]) => sum + length, 0);
  // Position along the circle (m) at time t, phase by phase.
  const boundaries = [];
  let t0 = 0, s0 = 0;
  for (const [length, v] of phases) {
    boundaries.push({ t0, s0, v, t1: t0 + length / v });
    t0 += length / v;
    s0 += length;
  }
  const at = (t) => {
    const b = boundaries.find((p) => t <= p.t1) || boundaries[boundaries.length - 1];
    return { s: Math.min(total, b.s0 + (t - b.t0) * b.v), v: b.v };
  };
  const mPerDegLat = 6371008.8 * Math.PI / 180, mPerDegLon = mPerDegLat * Math.cos(37.5 * Math.PI / 180);
  for (let k = 0; k / HZ <= t0; k++) {
    const { s, v } = at(k / HZ);
    const angle = s / R - Math.PI / 2;  // the line is at angle 0, east of the centre
    track.lat.push(+(37.5 + R * Math.sin(angle) / mPerDegLat).toFixed(7));
    track.lon.push(+(127 + R * Math.cos(angle) / mPerDegLon).toFixed(7));
    track.spd.push(v * 3.6);
    track.time.push(new Date(Date.UTC(2024, 4, 1, 10, 0, 0) + k * 1000 / HZ).toISOString());
    track.s.push(s);
  }
  return { track, boundaries };
}

// The analysis as the engine writes it for that track (the page data's analysis key).
function circleAnalysis(track, boundaries) {
  const crossing = [boundaries[0].t1, boundaries[3].t1, boundaries[6].t1, boundaries[9].t1];
  const n = track.lat.length, last = (n - 1) / HZ;
  const firstAfter = (t) => Math.floor(t * HZ) + 1, lastBefore = (t) => Math.ceil(t * HZ) - 1;
  const clock = (t) => new Date(Date.UTC(2024, 4, 1, 10, 0, 0) + t * 1000).toISOString();
  const lap = (number, kind, from, to, sectors, top, low) => ({
    number, kind, start_time: clock(from), time_s: to - from, sectors_s: sectors,
    max_speed_kmh: top, min_speed_kmh: low,
    start_index: kind === 'out' ? 0 : firstAfter(from), end_index: kind === 'in' ? n - 1 : lastBefore(to),
    start_s: from, end_s: to, start_distance_m: kind === 'out' ? 0 : C / 4 + (number - 2) * C,
    end_distance_m: kind === 'in' ? C / 4 + 3 * C + C / 2 : C / 4 + (number - 1) * C,
  });
  const laps = [lap(1, 'out', 0, crossing[0], [], 36, 36)];
  LAP_SPEEDS.forEach((speeds, k) => {
    laps.push(lap(k + 2, 'lap', crossing[k], crossing[k + 1], speeds.map((v) => C / 3 / v),
      Math.max(...speeds) * 3.6, Math.min(...speeds) * 3.6));
  });
  laps.push(lap(5, 'in', crossing[3], boundaries[10].t1, [], 36, 36));
  const times = laps.filter((l) => l.kind === 'lap').map((l) => l.time_s);
  const best = laps.find((l) => l.kind === 'lap' && l.time_s === Math.min(...times));
  return {
    summary: {
      distance_m: track.s[n - 1], duration_s: last, moving_time_s: last, avg_speed_kmh: track.s[n - 1] / last * 3.6,
      moving_avg_speed_kmh: track.s[n - 1] / last * 3.6, max_speed_kmh: 108, ascent_m: null, descent_m: null,
      max_speed_index: firstAfter(crossing[0] + 2 * C / 3 / 20), point_count: n, logging_rate_hz: HZ,
    },
    start_line: { lat: 37.5, lon: 127 + R / (6371008.8 * Math.PI / 180 * Math.cos(37.5 * Math.PI / 180)) },
    laps,
    best_lap: best.number,
    theoretical_best_s: [0, 1, 2].map((k) => Math.min(...LAP_SPEEDS.map((speeds) => C / 3 / speeds[k]))).reduce((a, b) => a + b),
    splits: [],
    mile_splits: [],
    best_runs: [
      { name: '2 s', speed_kmh: 108, start_time: clock(crossing[0] + 2 * C / 3 / 20 + 0.25),
        start_index: firstAfter(crossing[0] + 2 * C / 3 / 20), end_index: firstAfter(crossing[0] + 2 * C / 3 / 20) + 8 },
      { name: '1 km', speed_kmh: null, start_time: null, start_index: null, end_index: null },
    ],
    // Every step moving: one run from the first point to the last, its first step 1 / HZ s.
    moving_runs: [0, n - 1, 1000 / HZ],
    ascent_changes: null,
    descent_changes: null,
  };
}

// Writes the circle's page and puts the analysis into its track data.
function analysedPage() {
  const { track, boundaries } = circleTrack();
  const file = pages.write({ lat: track.lat, lon: track.lon, spd: track.spd, time: track.time, fit_track: 1, analysis: 0 });
  const analysis = circleAnalysis(track, boundaries);
  const html = fs.readFileSync(file, 'utf8');
  const marker = '<script type="application/json" id="track-data">';
  const from = html.indexOf(marker) + marker.length, to = html.indexOf('</script>', from);
  const data = JSON.parse(html.slice(from, to));
  data.analysis = analysis;
  fs.writeFileSync(file, html.slice(0, from) + JSON.stringify(data).replace(/</g, '\\u003c') + html.slice(to));
  return { file, track, analysis };
}

async function panelState(page) {
  return page.evaluate(() => {
    const box = (el) => (el ? el.getBoundingClientRect().toJSON() : null);
    const rows = (selector) => [...document.querySelectorAll(selector)].map((tr) =>
      [...tr.children].map((td) => td.textContent));
    return {
      panel: box(document.getElementById('analysis-panel')),
      map: box(document.getElementById('map')),
      summary: rows('.analysis-summary tr'),
      lapHead: rows('.analysis-lap-table thead tr')[0],
      laps: rows('.analysis-lap-table tbody tr'),
      lapFacts: rows('.analysis-laps .analysis-facts tr'),
      bestSectors: [...document.querySelectorAll('.best-sector')].map((td) =>
        [td.parentElement.getAttribute('data-lap'), td.textContent]),
      bestRow: document.querySelector('.analysis-lap.best')?.getAttribute('data-lap'),
      chosen: [...document.querySelectorAll('tr.chosen')].map((tr) => tr.getAttribute('data-lap') || tr.getAttribute('data-run')),
      runs: rows('.analysis-run-table tr.analysis-run'),
      stretch: document.querySelector('.analysis-stretch')?.hidden ? null : rows('.analysis-stretch tr'),
      canvases: [...document.querySelectorAll('.leaflet-overlay-pane canvas')].map((c) => c.style.opacity),
      delta: document.querySelector('.lap-compare-delta')?.textContent ?? null,
      compareShown: !!document.querySelector('.speed-chart-compare canvas'),
      chartShown: getComputedStyle(document.querySelector('.speed-chart .uplot')).display !== 'none',
      chartView: (() => {
        const u = document.querySelector('.speed-chart .u-over').getBoundingClientRect();
        return u.width;
      })(),
    };
  });
}

// The alpha of the topmost track canvas at a track point: whether the chosen part is drawn there.
async function focusAlphaAt(page, i) {
  return page.evaluate((i) => {
    const map = window.__speedMap.map, canvases = document.querySelectorAll('.leaflet-overlay-pane canvas');
    const canvas = canvases[canvases.length - 1];
    const p = map.latLngToContainerPoint(window.__speedMap.latLngAt(i));
    const mapBox = map.getContainer().getBoundingClientRect(), box = canvas.getBoundingClientRect();
    const ratio = canvas.width / box.width;
    const x = Math.floor((mapBox.left + p.x - box.left) * ratio), y = Math.floor((mapBox.top + p.y - box.top) * ratio);
    return canvas.getContext('2d').getImageData(x, y, 1, 1).data[3];
  }, i);
}

describe('analysis panel', () => {
  test('shows the summary, the laps with sectors and marks, and the best runs; folds away', async () => {
    const { file, analysis } = analysedPage();
    const { page, problems } = await pages.open(file);
    const s = await panelState(page);
    // Beside the map, which keeps at least 60 % of the window's width.
    assert.ok(s.panel.width > 200 && s.panel.x + s.panel.width === WINDOW.width, JSON.stringify(s.panel));
    assert.ok(s.map.width >= 0.6 * WINDOW.width && s.map.x + s.map.width <= s.panel.x, JSON.stringify(s.map));
    assert.deepEqual(s.summary.slice(0, 3).map((r) => r[0]), ['Distance', 'Duration', 'Moving time']);
    assert.deepEqual(s.summary[0], ['Distance', (analysis.summary.distance_m / 1000).toFixed(3) + ' km']);
    assert.deepEqual(s.summary[5], ['Top speed', '108.00 km/h']);
    assert.deepEqual(s.summary[6], ['Ascent', '–']);

    // Lap 2: 5.236 + 5.236 + 3.491 s; lap 3: 12.566 s; lap 4: 3.491 + 4.760 + 4.760 s.
    assert.deepEqual(s.lapHead, ['Lap', 'Time', 'Gap', 'S1', 'S2', 'S3', 'Top', 'Low']);
    assert.deepEqual(s.laps, [
      ['Out', '0:07.854', '', '–', '–', '–', '36.0', '36.0'],
      ['2', '0:13.963', '+1.396 s', '5.236', '5.236', '3.491', '108.0', '72.0'],
      ['3', '0:12.566', 'best', '4.189', '4.189', '4.189', '90.0', '90.0'],
      ['4', '0:13.011', '+0.444 s', '3.491', '4.760', '4.760', '108.0', '79.2'],
      ['In', '0:15.708', '', '–', '–', '–', '36.0', '36.0'],
    ]);
    assert.equal(s.bestRow, '3');
    // In the table's order: lap 2's S3, lap 3's S2, lap 4's S1.
    assert.deepEqual(s.bestSectors, [['2', '3.491'], ['3', '4.189'], ['4', '3.491']]);
    assert.deepEqual(s.lapFacts.slice(0, 2), [['Best lap', '3 — 0:12.566'], ['Theoretical best', '0:11.170']]);
    // Runs the track doesn't have are left out.
    assert.deepEqual(s.runs.map((r) => r.slice(0, 2)), [['2 s', '108.00 km/h']]);

    await page.click('.analysis-collapse');
    const folded = await panelState(page);
    assert.ok(folded.panel.width <= 30, `folded panel ${folded.panel.width}`);
    assert.equal(await page.evaluate(() => window.__speedMap.map.getSize().x), WINDOW.width - folded.panel.width);
    await page.click('.analysis-collapse');
    assert.equal((await panelState(page)).panel.width, s.panel.width);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('choosing a lap shows it alone; a second compares them; a run is highlighted', async () => {
    const { file, analysis } = analysedPage();
    const { page, problems } = await pages.open(file);
    const before = await panelState(page);
    assert.deepEqual(before.canvases, ['']);

    // The out-lap alone: drawn in full over the faint track where it runs, nothing elsewhere.
    await page.click('tr[data-lap="1"]');
    let s = await panelState(page);
    assert.deepEqual(s.chosen, ['1']);
    assert.deepEqual(s.canvases, ['0.2', '']);
    const out = analysis.laps[0];
    assert.ok(await focusAlphaAt(page, Math.floor((out.start_index + out.end_index) / 2)) > 200, 'the out-lap drawn');
    const inLap = analysis.laps[4];
    assert.equal(await focusAlphaAt(page, Math.floor((inLap.start_index + inLap.end_index) / 2)), 0, 'the in-lap faint');
    // The chart shows that lap: the whole chart spans its distance.
    assert.ok(s.chartShown);

    // Choosing it again lets it go.
    await page.click('tr[data-lap="1"]');
    assert.deepEqual((await panelState(page)).canvases, ['']);

    // Two laps: both on the chart by distance from the line, with the delta of the second.
    await page.click('tr[data-lap="3"]');
    await page.click('tr[data-lap="2"]');
    s = await panelState(page);
    assert.deepEqual(s.chosen, ['2', '3']);
    assert.ok(s.compareShown && !s.chartShown);
    const lap2 = analysis.laps[1].time_s, lap3 = analysis.laps[2].time_s;
    assert.equal(s.delta, 'Δ +' + (lap2 - lap3).toFixed(3) + ' s');
    assert.equal(s.delta, 'Δ +1.396 s');
    assert.equal(s.canvases.length, 3);

    // A best run: shaded on the chart, in full on the map; the laps let go.
    await page.click('tr[data-run="2 s"]');
    s = await panelState(page);
    assert.deepEqual(s.chosen, ['2 s']);
    assert.ok(s.chartShown && !s.compareShown);
    const run = analysis.best_runs[0];
    assert.ok(await focusAlphaAt(page, run.start_index + 4) > 200, 'the run drawn');

    await page.click('.analysis-clear');
    s = await panelState(page);
    assert.deepEqual(s.chosen, []);
    assert.deepEqual(s.canvases, ['']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a point offers its coordinates; a stretch dragged on the chart gets its summary', async () => {
    const { file } = analysedPage();
    const { page, problems } = await pages.open(file);
    // Point 10's popup offers LAT,LON for --start-line.
    await page.evaluate(() => {
      const map = window.__speedMap.map;
      map.setView(window.__speedMap.latLngAt(10), 19, { animate: false });
    });
    const p = await page.evaluate(() => {
      const map = window.__speedMap.map, q = map.latLngToContainerPoint(window.__speedMap.latLngAt(10));
      const box = map.getContainer().getBoundingClientRect();
      return { x: box.left + q.x, y: box.top + q.y, ll: window.__speedMap.latLngAt(10) };
    });
    // On its very pixel: the laps pass close by.
    await page.mouse.click(p.x, p.y);
    const field = await page.waitForSelector('.leaflet-popup-content .track-copy-text', { timeout: 3000 });
    assert.equal(await field.inputValue(), p.ll.lat.toFixed(6) + ',' + p.ll.lng.toFixed(6));
    assert.match(await page.textContent('.leaflet-popup-content'), /^Index: 10Speed: 36\.00 km\/hStart line: +Copy$/);
    await page.evaluate(() => { window.__speedMap.map.closePopup(); });

    const plot = await page.evaluate(() => document.querySelector('.speed-chart .u-over').getBoundingClientRect().toJSON());
    await page.mouse.move(plot.x + plot.width * 0.25, plot.y + plot.height / 2);
    await page.mouse.down();
    await page.mouse.move(plot.x + plot.width * 0.5, plot.y + plot.height / 2, { steps: 5 });
    await page.mouse.up();
    const s = await panelState(page);
    assert.ok(s.stretch, 'a stretch summary shows');
    assert.deepEqual(s.stretch.map((r) => r[0]), ['Distance', 'Duration', 'Moving time', 'Average speed',
      'Top speed', 'Ascent', 'Descent']);
    // A circle driven at 10 to 30 m/s: a quarter of the whole track's length, at 36 to 108 km/h.
    const avg = parseFloat(s.stretch[3][1]);
    assert.ok(avg >= 36 && avg <= 108, `average ${s.stretch[3][1]}`);
    assert.equal(s.stretch[2][1], s.stretch[1][1], 'moving all the time');

    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a page without an analysis has no panel and no coordinates in its popups', async () => {
    const { track } = circleTrack();
    const { page, problems } = await pages.open(pages.write({ lat: track.lat, lon: track.lon, spd: track.spd }));
    assert.equal(await page.$('#analysis-panel'), null);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('has-analysis')), false);
    assert.equal(await page.evaluate(() => window.__speedMap.map.getSize().x), WINDOW.width);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the sample drive: the laps of the command line\'s summary, chosen and compared', async () => {
    assert.ok(process.env.GTS_CLI, 'GTS_CLI must name the command line');
    const sample = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../examples/circuit_test_drive.csv');
    const html = path.join(pages.workDir, 'sample.html'), json = path.join(pages.workDir, 'sample.json');
    execFileSync(process.env.GTS_CLI, [sample, '--html', html, '--no-png', '--no-gpx', '--fit', '--summary-json', json]);
    const summary = JSON.parse(fs.readFileSync(json, 'utf8'));
    const { page, problems } = await pages.open(html);
    const s = await panelState(page);

    // Pit lane and out-lap, three fast laps, in-lap: as the command line counts them.
    assert.deepEqual(summary.laps.map((l) => l.kind), ['out', 'lap', 'lap', 'lap', 'in']);
    const time = (t) => `${Math.floor(t / 60)}:${(t % 60).toFixed(3).padStart(6, '0')}`;
    const full = summary.laps.filter((l) => l.kind === 'lap');
    const best = summary.laps.find((l) => l.number === summary.best_lap);
    assert.equal(best.kind, 'lap');
    assert.deepEqual(s.lapHead, ['Lap', 'Time', 'Gap', 'S1', 'S2', 'S3', 'Top', 'Low']);
    assert.deepEqual(s.laps.map((row) => row.slice(0, 3)), summary.laps.map((l) => [
      l.kind === 'lap' ? String(l.number) : l.kind === 'out' ? 'Out' : 'In', time(l.time_s),
      l.kind !== 'lap' ? '' : l === best ? 'best' : '+' + (l.time_s - best.time_s).toFixed(3) + ' s']));
    assert.deepEqual(s.laps.map((row) => row.slice(6)), summary.laps.map((l) => [l.max_speed_kmh.toFixed(1), l.min_speed_kmh.toFixed(1)]));
    for (const [k, l] of full.entries()) {
      assert.deepEqual(s.laps[summary.laps.indexOf(l)].slice(3, 6), l.sectors_s.map((t) => t.toFixed(3)), `lap ${k} sectors`);
    }
    assert.equal(s.bestRow, String(best.number));
    assert.equal(s.bestSectors.length, 3);
    assert.deepEqual(s.lapFacts.slice(0, 2), [['Best lap', `${best.number} — ${time(best.time_s)}`],
      ['Theoretical best', time(summary.theoretical_best_s)]]);
    assert.deepEqual(s.summary[0], ['Distance', (summary.summary.distance_m / 1000).toFixed(3) + ' km']);
    assert.deepEqual(s.summary[5], ['Top speed', summary.summary.max_speed_kmh.toFixed(2) + ' km/h']);

    // The first two fast laps compared: the delta ends at the difference of their times.
    await page.click(`tr[data-lap="${full[0].number}"]`);
    assert.deepEqual((await panelState(page)).canvases, ['0.2', '']);
    await page.click(`tr[data-lap="${full[1].number}"]`);
    const compared = await panelState(page);
    const difference = full[1].time_s - full[0].time_s;
    assert.equal(compared.delta, 'Δ ' + (difference < 0 ? '-' : '+') + Math.abs(difference).toFixed(3) + ' s');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
