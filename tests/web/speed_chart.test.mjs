// The speed chart panel under the map, in headless Chromium: what it shows, and
// its links to the map both ways (pointer over the chart, points on the map, a
// dragged range, a double click). Pages are written by the GTS_WRITE_MAP_PAGE
// driver. Run by ctest: node --test tests/web/speed_chart.test.mjs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { pointOnMap, usePages, WINDOW } from './page_support.mjs';

// Times that name their zone show in the viewer's zone: UTC here, whatever the machine's.
const pages = usePages('chart', { timezoneId: 'UTC' });
const writePage = pages.write;
const openPage = pages.open;

// A track along a meridian with evenly spaced points: the distance from the start
// grows with the index, so point i sits at i / (n - 1) of the chart's width.
function meridianTrack(n, spacingDeg, speedAt, extra = {}) {
  const lat = [...Array(n).keys()].map((i) => +(37.5 + i * spacingDeg).toFixed(7));
  return { lat, lon: lat.map(() => 127), spd: lat.map((_, i) => speedAt(i)), ...extra };
}

// Seven points 15 m apart, with times and elevations.
const SEVEN = meridianTrack(7, 0.000135, (i) => [0.25, 12.34, 2.675, 1.005, 100, 200, 0.15][i], {
  ele: [10, 10.5, 'nan', 11, 12.25, 13, 14],
  time: ['2024-06-15T10:30:00Z', '2024-06-15T10:30:01Z', '2024-06-15T10:30:02.5Z', '2024-06-15T10:30:03Z',
    '2024-06-15T10:30:04Z', '2024-06-15T10:30:05Z', '2024-06-15T10:31:06Z'],
});
const EARTH_MEAN_RADIUS_M = 6371008.8;
const metresAlong = (t, i) => EARTH_MEAN_RADIUS_M * (t.lat[i] - t.lat[0]) * Math.PI / 180;

// The plot area on screen, the readout's fields, and where the map's cursor ring is.
async function chartState(page) {
  return page.evaluate(() => {
    const box = (el) => (el ? el.getBoundingClientRect().toJSON() : null);
    const ring = document.querySelector('.speed-chart-cursor');
    const ringBox = ring && ring.isConnected ? box(ring) : null;
    const line = document.querySelector('.speed-chart .u-cursor-x');
    return {
      plot: box(document.querySelector('.speed-chart .u-over')),
      panel: box(document.getElementById('speed-chart')),
      map: box(document.getElementById('map')),
      fields: [...document.querySelectorAll('.speed-chart-readout .speed-chart-field')].map((f) => f.textContent),
      range: document.querySelector('.speed-chart-range')?.textContent,
      ring: ringBox && { x: ringBox.x + ringBox.width / 2, y: ringBox.y + ringBox.height / 2 },
      cursorLine: line && !line.classList.contains('u-off') ? box(line).x : null,
      zoom: window.__speedMap.map.getZoom(),
    };
  });
}

const near = (a, b, tolerance, what) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} is not ${b}`);

describe('speed chart panel', () => {
  test('sits under the map, shows the speed range and 0 to vmax, and collapses to a bar', async () => {
    const { page, problems } = await openPage(writePage({ ...SEVEN, vmax: 250.9 }));
    const s = await chartState(page);
    assert.equal(s.range, '0.15 – 200.00 km/h');
    assert.deepEqual(s.fields.slice(0, 3), ['Index 0', 'Speed 0.25 km/h', 'Distance 0.0 m']);
    // The map above, the panel below, together the whole window; the map keeps at least 60 %.
    assert.equal(s.map.y, 0);
    assert.equal(s.map.height, s.panel.y);
    assert.equal(s.panel.y + s.panel.height, WINDOW.height);
    assert.ok(s.map.height >= 0.6 * WINDOW.height, `map height ${s.map.height}`);
    // The speed axis runs from 0 to the legend's vmax (250): the chart's cursor dot on
    // point 5 (200 km/h) sits a fifth of the plot's height below its top.
    await page.mouse.move(s.plot.x + (5 / 6) * s.plot.width, s.plot.y + 5);
    const dot = await page.$eval('.speed-chart .u-cursor-pt', (d) => {
      const b = d.getBoundingClientRect();
      return b.y + b.height / 2;
    });
    near(dot, s.plot.y + s.plot.height * (1 - 200 / 250), 1, 'cursor dot of 200 km/h');
    await page.mouse.move(600, 100);

    // A short window: the panel gives way so that the map keeps 60 %.
    await page.setViewportSize({ width: 1200, height: 400 });
    const small = await chartState(page);
    assert.ok(small.map.height >= 240, `map height ${small.map.height} of 400`);
    await page.setViewportSize(WINDOW);

    await page.click('.speed-chart-collapse');
    const collapsed = await chartState(page);
    assert.ok(collapsed.panel.height <= 30, `collapsed panel ${collapsed.panel.height}`);
    assert.equal(collapsed.plot?.height ?? 0, 0);
    assert.equal(await page.evaluate(() => window.__speedMap.map.getSize().y), WINDOW.height - collapsed.panel.height);
    await page.click('.speed-chart-collapse');
    assert.equal((await chartState(page)).panel.height, s.panel.height);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('speeds read as the popups show them; speeds that are not numbers stay off the chart', async () => {
    const speeds = [0.25, 'nan', 2.675, 'inf', 1.005, '-inf', 0.15];
    const { page, problems } = await openPage(writePage(meridianTrack(7, 0.000135, (i) => speeds[i])));
    // 2.675 is 2.67499.. in binary: the popup shows 2.67, and so does the chart.
    assert.equal((await chartState(page)).range, '0.15 – 2.67 km/h');
    const { plot } = await chartState(page);
    const readSpeed = async (i) => {
      await page.mouse.move(plot.x + (i / 6) * plot.width - 10 * Math.sign(i - 3.5), plot.y + plot.height / 2);
      return (await chartState(page)).fields[1];
    };
    assert.deepEqual([await readSpeed(1), await readSpeed(2), await readSpeed(3), await readSpeed(4), await readSpeed(5)],
      ['Speed –', 'Speed 2.67 km/h', 'Speed –', 'Speed 1.00 km/h', 'Speed –']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the pointer over the chart puts the map cursor on that point and reads it out', async () => {
    const { page, problems } = await openPage(writePage(SEVEN));
    const { plot } = await chartState(page);
    const cases = [
      { i: 3, fields: ['Index 3', 'Speed 1.00 km/h', `Distance ${metresAlong(SEVEN, 3).toFixed(1)} m`,
        'Time 2024-06-15 10:30:03 +00:00 (+0:03)', 'Elevation 11.0 m'] },
      // Point 2 has no elevation; its time has milliseconds.
      { i: 2, fields: ['Index 2', 'Speed 2.67 km/h', `Distance ${metresAlong(SEVEN, 2).toFixed(1)} m`,
        'Time 2024-06-15 10:30:02.500 +00:00 (+0:02.500)'] },
      { i: 6, fields: ['Index 6', 'Speed 0.15 km/h', `Distance ${metresAlong(SEVEN, 6).toFixed(1)} m`,
        'Time 2024-06-15 10:31:06 +00:00 (+1:06)', 'Elevation 14.0 m'] },
    ];
    for (const c of cases) {
      // A little beside the point: the nearest point is the one meant.
      const x = plot.x + (c.i / 6) * plot.width - 10 * Math.sign(c.i - 3.5);
      await page.mouse.move(x, plot.y + plot.height / 2);
      const s = await chartState(page);
      assert.deepEqual(s.fields, c.fields);
      const at = await pointOnMap(page, c.i);
      assert.ok(s.ring, 'the cursor ring is on the map');
      near(s.ring.x, at.x, 1, `ring x for point ${c.i}`);
      near(s.ring.y, at.y, 1, `ring y for point ${c.i}`);
      near(s.cursorLine, plot.x + (c.i / 6) * plot.width, 1.5, `chart cursor for point ${c.i}`);
    }
    // Leaving the chart takes the ring off the map.
    await page.mouse.move(600, 100);
    assert.equal((await chartState(page)).ring, null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the map cursor brings a point far outside the view into it', async () => {
    // 2 km of track: at zoom 18 the far end lies outside the map.
    const track = meridianTrack(201, 0.0001, (i) => i % 120);
    const { page, problems } = await openPage(writePage(track));
    const { plot } = await chartState(page);
    await page.mouse.move(plot.x + plot.width - 1, plot.y + 20);
    const s = await chartState(page);
    assert.equal(s.fields[0], 'Index 200');
    await page.waitForTimeout(400);  // the map follows once the pointer rests
    const inView = await page.evaluate(() =>
      window.__speedMap.map.getBounds().contains(window.__speedMap.latLngAt(200)));
    assert.ok(inView);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('hovering or clicking a point on the map moves the chart cursor to it', async () => {
    const { page, problems } = await openPage(writePage(SEVEN));
    const { plot } = await chartState(page);
    // Points 3 and 4, clear of the START and END pins.
    for (const [i, act] of [[4, 'hover'], [3, 'click']]) {
      const at = await pointOnMap(page, i);
      if (act === 'hover') await page.mouse.move(at.x, at.y);
      else await page.mouse.click(at.x, at.y);
      await page.waitForSelector(act === 'hover' ? '.leaflet-tooltip' : '.leaflet-popup-content');
      const s = await chartState(page);
      assert.equal(s.fields[0], `Index ${i}`, act);
      near(s.cursorLine, plot.x + (i / 6) * plot.width, 1.5, `chart cursor after ${act} on point ${i}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a range dragged on the chart zooms the map to that stretch; a double click resets both', async () => {
    // 1 km of track whose stretch 300..400 is far from the centre of the first view.
    const track = meridianTrack(1001, 0.000009, (i) => 40 + (i % 50));
    const { page, problems } = await openPage(writePage({ ...track, zoom_start: 14 }));
    const before = await chartState(page);
    const xOf = (i) => before.plot.x + (i / 1000) * before.plot.width;
    const y = before.plot.y + before.plot.height / 2;
    await page.mouse.move(xOf(300), y);
    await page.mouse.down();
    await page.mouse.move(xOf(350), y, { steps: 5 });
    await page.mouse.move(xOf(400), y, { steps: 5 });
    await page.mouse.up();
    const zoomed = await page.evaluate(() => {
      const map = window.__speedMap.map, view = map.getBounds();
      const inView = (i) => view.contains(window.__speedMap.latLngAt(i));
      const stretch = L.latLngBounds([window.__speedMap.latLngAt(300), window.__speedMap.latLngAt(400)]);
      return {
        zoom: map.getZoom(), ends: [inView(302), inView(398)], outside: [inView(250), inView(450)],
        fitZoom: map.getBoundsZoom(stretch, false, L.point(40, 40)),
      };
    });
    assert.deepEqual(zoomed.ends, [true, true]);
    assert.deepEqual(zoomed.outside, [false, false]);
    assert.equal(zoomed.zoom, zoomed.fitZoom);
    // The chart shows the stretch too: its left edge is now point 300 or so.
    await page.mouse.move(before.plot.x + 1, y);
    const first = Number((await chartState(page)).fields[0].split(' ')[1]);
    assert.ok(first >= 298 && first <= 303, `first point in view ${first}`);

    await page.mouse.dblclick(before.plot.x + before.plot.width / 2, y);
    const reset = await chartState(page);
    assert.equal(reset.zoom, 14);
    await page.mouse.move(before.plot.x + 1, y);
    assert.equal((await chartState(page)).fields[0], 'Index 0');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('with times for every point the chart switches to a time axis', async () => {
    const { page, problems } = await openPage(writePage(SEVEN));
    assert.deepEqual(await page.$$eval('.speed-chart-axis button', (b) => b.map((x) => x.textContent)),
      ['Distance', 'Time']);
    await page.click('.speed-chart-axis button[data-axis="time"]');
    const { plot } = await chartState(page);
    // Point 5 is 5 s into the 66 s of the track.
    await page.mouse.move(plot.x + (5 / 66) * plot.width, plot.y + 10);
    assert.equal((await chartState(page)).fields[0], 'Index 5');
    assert.ok(await page.$eval('.speed-chart', (p) => p.textContent.includes('Time')));

    // A time that doesn't parse leaves the distance axis alone.
    const broken = { ...SEVEN, time: SEVEN.time.map((t, i) => (i === 3 ? 'soon' : t)) };
    const other = await openPage(writePage(broken));
    assert.deepEqual(await other.page.$$('.speed-chart-axis button'), []);
    assert.equal((await chartState(other.page)).fields.length, 4);  // no time; elevation at point 0
    assert.deepEqual([...problems, ...other.problems], []);
    await other.page.close();
    await page.close();
  });

  test('a long track keeps its single peak when drawn at the pixel width', async () => {
    // 100,000 points at 50 km/h and one at 280 km/h: far more points than pixels.
    const n = 100000, peak = 61234;
    const track = meridianTrack(n, 0.00001, (i) => (i === peak ? 280 : 50));
    const { page, problems } = await openPage(writePage({ ...track, point_step: 1000, label_step: 1000 }));
    const { plot } = await chartState(page);
    const column = (plot.x + (peak / (n - 1)) * plot.width);
    const drawn = await page.evaluate(({ column, plot }) => {
      const canvas = document.querySelector('.speed-chart canvas');
      const box = canvas.getBoundingClientRect(), ratio = canvas.width / box.width;
      const ctx = canvas.getContext('2d');
      // The darkest pixel near the peak's column above the 50 km/h line.
      let darkest = 255 * 3;
      for (let x = column - 2; x <= column + 2; x++) {
        for (let y = plot.y; y < plot.y + plot.height * 0.5; y++) {
          const d = ctx.getImageData(Math.round((x - box.x) * ratio), Math.round((y - box.y) * ratio), 1, 1).data;
          if (d[3] > 200) darkest = Math.min(darkest, d[0] + d[1] + d[2]);
        }
      }
      return darkest;
    }, { column, plot });
    assert.ok(drawn < 300, `the peak is drawn (darkest ${drawn})`);
    // The pointer over the peak's column reads out a point next to the peak.
    await page.mouse.move(column, plot.y + 10);
    const index = Number((await chartState(page)).fields[0].split(' ')[1]);
    assert.ok(Math.abs(index - peak) <= n / plot.width, `index ${index}`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // Any Vmax the form accepts keeps the axis a range: below 1 km/h (whose legend
  // reads 0; the track's 200 km/h take the axis to 210) as far beyond any speed.
  for (const c of [{ vmax: 0.5, top: 210, at: 5, speed: 200, line: true },
    { vmax: 1e300, top: 1e300, at: 5, speed: 200, line: false }]) {
    test(`with vmax ${c.vmax} the chart draws its line and the axis runs to ${c.top}`, async () => {
      const { page, problems } = await openPage(writePage({ ...SEVEN, vmax: c.vmax }));
      const { plot } = await chartState(page);
      const drawn = await page.evaluate((plot) => {
        const canvas = document.querySelector('.speed-chart canvas');
        const box = canvas.getBoundingClientRect(), ratio = canvas.width / box.width;
        const d = canvas.getContext('2d').getImageData(Math.round((plot.x - box.x) * ratio), Math.round((plot.y - box.y) * ratio),
          Math.round(plot.width * ratio), Math.round(plot.height * ratio)).data;
        let coloured = 0;
        // Coloured, or black where the line runs above vmax (the scale's top colour).
        for (let k = 0; k < d.length; k += 4) if (d[k + 3] > 200 && (Math.max(d[k], d[k + 1], d[k + 2]) - Math.min(d[k], d[k + 1], d[k + 2]) > 100 || Math.max(d[k], d[k + 1], d[k + 2]) < 40)) coloured++;
        return coloured;
      }, plot);
      // (Against a vmax of 1e300 every speed lies on the zero line, under the axis.)
      if (c.line) assert.ok(drawn > 50, `coloured pixels of the line: ${drawn}`);
      // The cursor dot of a point at `speed` km/h sits at speed / vmax of the plot's height.
      await page.mouse.move(plot.x + (c.at / 6) * plot.width, plot.y + 5);
      const dot = await page.$eval('.speed-chart .u-cursor-pt', (d) => {
        const b = d.getBoundingClientRect();
        return b.y + b.height / 2;
      });
      near(dot, plot.y + plot.height * (1 - Math.min(1, c.speed / c.top)), 1.5, `cursor dot of ${c.speed} km/h`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('pages written without the chart have no panel and the map fills the window', async () => {
    const { page, problems } = await openPage(writePage({ ...SEVEN, chart: 0 }));
    const s = await page.evaluate(() => ({
      panel: !!document.getElementById('speed-chart'), uplot: !!document.querySelector('.uplot'),
      data: !!document.getElementById('chart-data'), size: window.__speedMap.map.getSize(),
    }));
    assert.deepEqual(s, { panel: false, uplot: false, data: false, size: { x: WINDOW.width, y: WINDOW.height } });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
