// The page's scale and first view, in headless Chromium, as a user sees them: the
// legend's colours against the map's, the tick naming the red speed, the chart's
// speed axis above a fast track's peaks, the notice of a first view without the
// track, the base maps and the note when their tiles don't load, and the chart
// across the page's width with the legend in the map's corner. Pages are written by
// the GTS_WRITE_MAP_PAGE driver. Run by ctest: node --test tests/web/page_scale.test.mjs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, WINDOW } from './page_support.mjs';

const pages = usePages('scale');
const writePage = pages.write;
const openPage = pages.open;

// The colour scale's colours as [r, g, b] (blue at 0, pure red at the cut, black at vmax).
function scaleColour(kmh, vmax, threshold) {
  const cut = vmax * threshold > 0 ? vmax * threshold : vmax;
  const s = Math.max(0, Math.min(kmh, vmax));
  if (s <= cut) return [Math.round(255 * (s / cut)), 0, Math.round(255 * (1 - s / cut))];
  return [Math.round(255 * (1 - (s - cut) / (vmax - cut))), 0, 0];
}

// The window's pixels in a box (page pixels), read back from a screenshot: what the
// user sees, whatever drew it. Returns at(x, y) -> [r, g, b].
async function pixelsOf(page, box) {
  const clip = { x: Math.floor(box.x), y: Math.floor(box.y), width: Math.ceil(box.width), height: Math.ceil(box.height) };
  const png = (await page.screenshot({ clip })).toString('base64');
  const data = await page.evaluate(async ({ png, clip }) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + png;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = clip.width;
    canvas.height = clip.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    return Array.from(ctx.getImageData(0, 0, clip.width, clip.height).data);
  }, { png, clip });
  return (x, y) => {
    const k = ((Math.round(y) - clip.y) * clip.width + (Math.round(x) - clip.x)) * 4;
    return data.slice(k, k + 3);
  };
}

const closeTo = (actual, expected, tolerance, what) => assert.ok(
  actual.every((v, k) => Math.abs(v - expected[k]) <= tolerance), `${what}: ${actual} is not ${expected}`);

async function legendState(page) {
  return page.evaluate(() => {
    const box = (el) => (el ? el.getBoundingClientRect().toJSON() : null);
    const legend = document.getElementById('legend');
    const tick = legend.querySelector('.legend-tick-text');
    return {
      legend: box(legend),
      bar: box(legend.children[2]),
      tick: tick && { text: tick.textContent, box: box(tick) },
      ends: [...legend.querySelectorAll('span')].filter((s) => s !== tick).map((s) => s.textContent),
    };
  });
}

// A track along a meridian, points 15 m apart.
function meridianTrack(speeds, extra = {}) {
  const lat = speeds.map((_, i) => +(37.5 + i * 0.000135).toFixed(7));
  return { lat, lon: lat.map(() => 127), spd: speeds, ...extra };
}

// A loop of 1 km radius: its mean position, where the page opens, is its empty middle.
function loopTrack(n) {
  const lat = [], lon = [];
  for (let i = 0; i < n; i++) {
    const a = (2 * Math.PI * i) / n;
    lat.push(+(37.5 + 0.009 * Math.sin(a)).toFixed(7));
    lon.push(+(127 + 0.0113 * Math.cos(a)).toFixed(7));
  }
  return { lat, lon, spd: lat.map((_, i) => 40 + (i % 10)) };
}

describe('legend and chart scale', () => {
  // The legend's colour at a speed's place on the bar is the colour the map draws
  // that speed in, and the tick under the bar names the red speed at its place.
  const cases = [
    { vmax: 300, threshold: 0.9, tick: '270', speeds: [0, 45, 135, 148, 240, 270, 285, 299] },
    { vmax: 250, threshold: 0.85, tick: '212.5', speeds: [30, 106.25, 212.5, 231] },
    { vmax: 300, threshold: 1, tick: null, speeds: [0, 150, 290] },
    { vmax: 300, threshold: 0, tick: null, speeds: [100, 200] },
  ];
  for (const c of cases) {
    test(`vmax ${c.vmax}, threshold ${c.threshold}: the legend shows the map's colour at each speed`, async () => {
      const { page, problems } = await openPage(writePage({ ...meridianTrack([10, 20, 30]), vmax: c.vmax,
        threshold: c.threshold, chart: 0 }));
      const s = await legendState(page);
      const at = await pixelsOf(page, s.bar);
      const y = s.bar.y + s.bar.height / 2;
      for (const kmh of c.speeds) {
        // A pixel's centre stands for the speed a half pixel further on.
        const x = Math.round(Math.min(s.bar.x + s.bar.width - 4, Math.max(s.bar.x + 4, s.bar.x + (kmh / c.vmax) * s.bar.width)));
        const shown = ((x - s.bar.x + 0.5) / s.bar.width) * c.vmax;
        closeTo(at(x, y), scaleColour(shown, c.vmax, c.threshold), 4, `legend at ${kmh} km/h`);
      }
      assert.deepEqual(s.ends, ['0', String(c.vmax)]);
      if (c.tick === null) {
        assert.equal(s.tick, null);
      } else {
        assert.equal(s.tick.text, c.tick);
        const middle = s.tick.box.x + s.tick.box.width / 2;
        assert.ok(Math.abs(middle - (s.bar.x + c.threshold * s.bar.width)) <= 1, `tick at ${middle}`);
        assert.ok(s.tick.box.y >= s.bar.y + s.bar.height, 'the tick is under the bar');
        // The pixel at the threshold's place is pure red.
        closeTo(at(s.bar.x + c.threshold * s.bar.width, y), [255, 0, 0], 6, 'legend at the threshold');
        // The tick follows the page's unit: it is written again when the unit changes.
        await page.evaluate(() => {
          document.querySelector('#legend .legend-tick-text').textContent = '';
          document.dispatchEvent(new CustomEvent('speedunitchange'));
        });
        assert.equal((await legendState(page)).tick.text, c.tick);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('the chart reaches above a track faster than vmax, in the scale\'s top colour there', async () => {
    // Straights at 318.5 km/h against the default vmax 300.
    const speeds = [0, 100, 200, 300, 318.5, 318.5, 318.5, 300, 200, 100, 0];
    const { page, problems } = await openPage(writePage(meridianTrack(speeds)));
    const plot = await page.evaluate(() => document.querySelector('.speed-chart .u-over').getBoundingClientRect().toJSON());
    // The cursor dot of a 318.5 km/h point sits inside the plot, at 318.5 of an axis to 330.
    await page.mouse.move(plot.x + (5 / 10) * plot.width, plot.y + 5);
    const dot = await page.$eval('.speed-chart .u-cursor-pt', (d) => {
      const b = d.getBoundingClientRect();
      return b.y + b.height / 2;
    });
    assert.ok(Math.abs(dot - (plot.y + plot.height * (1 - 318.5 / 330))) <= 1.5, `dot at ${dot}`);
    await page.mouse.move(600, 100);
    // No stretch of the line is flat against the top edge, and above vmax it is black.
    const at = await pixelsOf(page, plot);
    const column = plot.x + (5 / 10) * plot.width;
    let top = null;
    for (let y = plot.y + 1; y < plot.y + plot.height; y++) {
      const [r, g, b] = at(column, y);
      if (r + g + b < 200) {
        top = y;
        break;
      }
    }
    assert.ok(top !== null && top > plot.y + 1, `line's top at ${top}, plot from ${plot.y}`);
    // The line's darkest pixel across its width (its edges are anti-aliased).
    const darkest = [0, 1, 2, 3].map((dy) => at(column, top + dy)).sort((a, b) => a[0] + a[1] + a[2] - b[0] - b[1] - b[2])[0];
    closeTo(darkest, [0, 0, 0], 40, 'the line above vmax');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('first view', () => {
  test('a loop opens on its empty middle: a notice with "전체 보기" brings the track into view', async () => {
    const { page, problems } = await openPage(writePage(loopTrack(400)));
    const notice = page.locator('.view-notice');
    await notice.waitFor({ state: 'visible' });
    assert.match(await notice.textContent(), /^이 화면에는 트랙이 없습니다\./);
    await notice.getByRole('button', { name: '전체 보기' }).click();
    await notice.waitFor({ state: 'detached' });
    const inView = await page.evaluate(() => {
      const { map, latLngAt, count } = window.__speedMap;
      const bounds = map.getBounds();
      for (let i = 0; i < count; i++) if (!bounds.contains(latLngAt(i))) return false;
      return true;
    });
    assert.ok(inView, 'the whole loop in view');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the notice goes when the user finds the track by hand; a track in view gets none', async () => {
    const loop = await openPage(writePage(loopTrack(400)));
    await loop.page.locator('.view-notice').waitFor({ state: 'visible' });
    await loop.page.evaluate(() => { window.__speedMap.map.setView(window.__speedMap.latLngAt(0), 17, { animate: false }); });
    await loop.page.locator('.view-notice').waitFor({ state: 'detached' });
    assert.deepEqual(loop.problems, []);
    await loop.page.close();

    for (const options of [meridianTrack([10, 20, 30, 40]), { ...loopTrack(400), fit_track: 1 }]) {
      const { page, problems } = await openPage(writePage(options));
      assert.equal(await page.locator('.view-notice').count(), 0);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });
});

// A 1 x 1 PNG for tile servers that answer.
const TILE_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64');

describe('base maps', () => {
  test('without network a quiet note says the tiles are unavailable; the track works the same', async () => {
    const { page, problems } = await openPage(writePage(meridianTrack([10, 20, 30, 40])));
    const note = page.locator('.tile-note');
    await note.waitFor({ state: 'visible' });
    assert.equal(await note.textContent(), '배경 지도 타일을 불러올 수 없습니다 (오프라인)');
    const box = await note.boundingBox();
    assert.ok(box.x > WINDOW.width / 2, 'in the map\'s right corner');
    // The chart and the tooltips work without tiles.
    assert.ok(await page.locator('.speed-chart .u-over').isVisible());
    // "None" has no tiles to miss: the note goes.
    await page.locator('.leaflet-control-layers').hover();
    await page.getByLabel('배경 없음').check();
    await note.waitFor({ state: 'hidden' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the layer control offers the street map, satellite, topographic and none, each with its credit', async () => {
    const page = await pages.context.newPage();
    const requested = [];
    let offline = false;
    await page.route(/^https?:/, (route) => {
      requested.push(route.request().url());
      if (offline) return route.abort('internetdisconnected');
      return route.fulfill({ status: 200, contentType: 'image/png', body: TILE_PNG });
    });
    await page.addInitScript(() => document.addEventListener('speedmapready', (e) => {
      window.__speedMap = e.detail.speedMap;
    }));
    await page.goto('file://' + writePage(meridianTrack([10, 20, 30, 40])), { waitUntil: 'load' });
    await page.waitForFunction(() => window.__speedMap !== undefined, null, { polling: 20 });
    await page.waitForFunction(() => document.querySelector('.leaflet-tile-loaded'));
    assert.equal(await page.locator('.tile-note').isVisible(), false);

    await page.locator('.leaflet-control-layers').hover();
    const names = await page.$$eval('.leaflet-control-layers-base label', (ls) => ls.map((l) => l.textContent.trim()));
    assert.deepEqual(names, ['OpenStreetMap', '위성 사진 (Esri)', '지형도 (OpenTopoMap)', '배경 없음']);
    assert.ok(await page.getByLabel('OpenStreetMap').isChecked());
    assert.ok(requested.every((url) => url.startsWith('https://tile.openstreetmap.org/')));

    const credit = () => page.locator('.leaflet-control-attribution').textContent();
    const choices = [
      ['위성 사진 (Esri)', /^https:\/\/server\.arcgisonline\.com\/ArcGIS\/rest\/services\/World_Imagery\/MapServer\/tile\/18\//,
        /Esri/],
      // OpenTopoMap draws up to zoom 17; the page at 18 shows its tiles scaled up.
      ['지형도 (OpenTopoMap)', /^https:\/\/[abc]\.tile\.opentopomap\.org\/17\//, /OpenTopoMap.*CC-BY-SA/],
    ];
    for (const [name, url, attribution] of choices) {
      requested.length = 0;
      await page.getByLabel(name).check();
      await page.waitForFunction((source) => [...document.querySelectorAll('.leaflet-tile-loaded')]
        .some((tile) => new RegExp(source).test(tile.src)), url.source);
      assert.ok(requested.length > 0 && requested.every((u) => url.test(u)), `${name}: ${requested[0]}`);
      assert.match(await credit(), attribution);
    }
    // The connection lost on the way: the next view's tiles fail, and the note says so.
    offline = true;
    await page.evaluate(() => { window.__speedMap.map.setView([48.85, 2.35], 18, { animate: false }); });
    await page.locator('.tile-note').waitFor({ state: 'visible' });
    requested.length = 0;
    await page.getByLabel('배경 없음').check();
    assert.equal(await page.locator('.leaflet-tile').count(), 0);
    await page.evaluate(() => { window.__speedMap.map.setZoom(16, { animate: false }); });
    assert.deepEqual(requested, []);
    assert.equal(await page.locator('.tile-note').isVisible(), false);
    await page.close();
  });
});

describe('layout', () => {
  test('the chart takes the page\'s width; the legend keeps to the map\'s lower left corner', async () => {
    const { page, problems } = await openPage(writePage(meridianTrack([10, 20, 30, 40])));
    const boxes = () => page.evaluate(() => {
      const box = (el) => el.getBoundingClientRect().toJSON();
      return { plot: box(document.querySelector('.speed-chart .u-over')), panel: box(document.getElementById('speed-chart')),
        legend: box(document.getElementById('legend')), map: box(document.getElementById('map')) };
    });
    const check = (b, what) => {
      assert.ok(b.legend.x === b.map.x + 30, `${what}: legend at x ${b.legend.x}`);
      assert.ok(Math.abs(b.map.y + b.map.height - (b.legend.y + b.legend.height) - 30) <= 1,
        `${what}: legend 30 px above the map's bottom (${b.legend.y + b.legend.height} against ${b.map.y + b.map.height})`);
    };
    const open = await boxes();
    // uPlot keeps room for its speed axis at the left; the plot begins right after it.
    assert.ok(open.plot.x < 80, `plot starts at ${open.plot.x}`);
    // ... and ends where uPlot leaves room for the last distance label at the right.
    assert.ok(open.plot.x + open.plot.width > WINDOW.width - 40, `plot ends at ${open.plot.x + open.plot.width}`);
    check(open, 'chart open');
    await page.click('.speed-chart-collapse');
    check(await boxes(), 'chart folded');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
