// Speed units, the chart's dragged stretch on the map, and times with their zone,
// in headless Chromium as a user meets them: the unit box and the UTC check box in
// the map's corner, tooltips, popups, labels, the chart and the analysis panel.
// The browser runs in Berlin's zone (+02:00 in June). Pages are written by the
// GTS_WRITE_MAP_PAGE driver.
// Run by ctest: node --test tests/web/page_units.test.mjs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { pointOnMap, usePages } from './page_support.mjs';

const pages = usePages('units', { timezoneId: 'Europe/Berlin' });
const writePage = pages.write;
const openPage = pages.open;

// n points along a meridian, 10 m apart (a little less), one second apart from
// 12:00:00 UTC (as `zone` writes it), at the given speeds.
function straight(n, speedAt, zone = 'Z') {
  const lat = [...Array(n).keys()].map((i) => +(37.5 + i * 0.0000899).toFixed(7));
  const time = lat.map((_, i) => {
    const s = 43200 + i, hh = String(Math.floor(s / 3600)).padStart(2, '0');
    const mm = String(Math.floor(s / 60) % 60).padStart(2, '0'), ss = String(s % 60).padStart(2, '0');
    return `2024-06-15T${hh}:${mm}:${ss}${zone}`;
  });
  return { lat, lon: lat.map(() => 127), spd: lat.map((_, i) => speedAt(i)), time };
}

async function hoverText(page, i) {
  const p = await pointOnMap(page, i);
  await page.mouse.move(1, 1);
  await page.mouse.move(p.x, p.y + 2);
  const tooltip = await page.waitForSelector('.leaflet-tooltip', { timeout: 3000 }).catch(() => null);
  return tooltip ? tooltip.textContent() : null;
}

async function popupHtml(page, i) {
  const p = await pointOnMap(page, i);
  await page.mouse.click(p.x, p.y + 2);
  const popup = await page.waitForSelector('.leaflet-popup-content', { timeout: 3000 });
  return popup.innerHTML();
}

// What shows a speed outside the map's pointer texts: labels, the chart's bar and
// readout, its speed axis' name, the analysis panel.
async function speedTexts(page) {
  return page.evaluate(() => ({
    units: [...document.querySelectorAll('.leaflet-control-units select option')].map((o) => o.value),
    unit: document.querySelector('.leaflet-control-units select').value,
    labels: [...document.querySelectorAll('.leaflet-marker-pane div.leaflet-marker-icon')].map((l) => l.textContent),
    boxes: [...document.querySelectorAll('.leaflet-marker-pane div.leaflet-marker-icon')].map((l) =>
      l.firstElementChild.getBoundingClientRect().toJSON()),
    title: document.querySelector('.speed-chart-title')?.textContent,
    range: document.querySelector('.speed-chart-range')?.textContent,
    readoutSpeed: document.querySelectorAll('.speed-chart-readout .speed-chart-field')[1]?.textContent,
    summary: [...document.querySelectorAll('.analysis-summary tr')].map((tr) => tr.textContent),
    splitHead: document.querySelector('.analysis-split-table th')?.textContent,
    splits: document.querySelectorAll('.analysis-split-table tr.analysis-split').length,
    legendTitle: document.querySelector('#legend').children[1].textContent,
    legendTick: document.querySelector('#legend .legend-tick-text')?.textContent,
    legendVmax: [...document.querySelectorAll('#legend span')].pop().textContent,
  }));
}

// No two label boxes overlap.
function assertApart(boxes, what) {
  for (let a = 0; a < boxes.length; a++) {
    for (let b = a + 1; b < boxes.length; b++) {
      const p = boxes[a], q = boxes[b];
      const overlap = p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom;
      assert.ok(!overlap, `${what}: labels ${a} and ${b} overlap`);
    }
  }
}

async function chooseUnit(page, unit) {
  await page.selectOption('.leaflet-control-units select', unit);
}

describe('speed units', () => {
  test('km/h keeps its texts; after switching to knots every speed reads in knots', async () => {
    // 37.04 km/h is 20 knots; 3 km of track (less 1 m) in 300 s: three kilometre
    // splits, two mile splits. Point 150 is in the middle of the first view.
    const track = straight(301, (i) => (i === 150 ? 37.04 : 36));
    const { page, problems } = await openPage(writePage({ ...track, zoom_start: 17, analysis: 1, label_step: 10 }));
    let s = await speedTexts(page);
    assert.deepEqual(s.units, ['km/h', 'mph', 'kn', 'm/s']);
    assert.equal(s.unit, 'km/h');
    assert.equal(await hoverText(page, 150), '37.0 km/h');
    assert.ok((await popupHtml(page, 150)).startsWith('<b>Index</b>: 150<br><b>Speed</b>: 37.04 km/h<br>'));
    assert.ok(s.labels.includes('37.0'), `labels ${s.labels}`);
    assert.equal(s.title, 'Speed (km/h)');
    assert.equal(s.range, '36.00 – 37.04 km/h');
    assert.ok(s.summary.includes('Top speed37.04 km/h'), s.summary.join('|'));
    assert.equal(s.splitHead, 'km');
    assert.deepEqual([s.legendTitle, s.legendTick, s.legendVmax], ['Speed (km/h)', '270', '300']);

    const kmhBoxes = s.boxes;
    await chooseUnit(page, 'kn');
    s = await speedTexts(page);
    // The labels keep their places (a speed has no more digits in knots), only narrower.
    assert.deepEqual(s.boxes.map((b) => [b.left, b.top]), kmhBoxes.map((b) => [b.left, b.top]));
    assertApart(s.boxes, 'knots');
    // The popup opened before the switch follows it.
    assert.match(await page.$eval('.leaflet-popup-content', (p) => p.innerHTML), /<b>Speed<\/b>: 20\.00 kn/);
    assert.equal(await hoverText(page, 150), '20.0 kn');
    assert.ok(s.labels.includes('20.0') && s.labels.includes('19.4'), `labels ${s.labels}`);
    assert.ok(!s.labels.includes('37.0'));
    assert.equal(s.title, 'Speed (kn)');
    assert.equal(s.range, '19.44 – 20.00 kn');
    assert.ok(s.summary.includes('Top speed20.00 kn'), s.summary.join('|'));
    assert.equal(s.splitHead, 'km');
    // The legend's red speed and its end: 270 and 300 km/h in knots.
    assert.deepEqual([s.legendTitle, s.legendTick, s.legendVmax], ['Speed (kn)', '145.8', '162']);

    // In mph the splits are per mile: 3 km are two miles (the second shorter).
    await chooseUnit(page, 'mph');
    s = await speedTexts(page);
    assert.equal(s.splitHead, 'mile');
    assert.equal(s.splits, 2);
    assert.equal(await hoverText(page, 150), '23.0 mph');
    await chooseUnit(page, 'km/h');
    s = await speedTexts(page);
    assert.equal(s.splitHead, 'km');
    assert.equal(s.splits, 3);
    assert.equal(await hoverText(page, 150), '37.0 km/h');
    assert.deepEqual([s.legendTitle, s.legendTick, s.legendVmax], ['Speed (km/h)', '270', '300']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the page opens in the unit asked for; pace only for slow tracks', async () => {
    const cases = [
      // name, speeds, asked unit, units offered, unit shown, tooltip of point 150
      ['a ride in mph', () => 32.1868, 'mph', ['km/h', 'mph', 'kn', 'm/s'], 'mph', '20.0 mph'],
      ['a run in pace', (i) => (i === 150 ? 12 : 10), 'pace', ['km/h', 'mph', 'kn', 'm/s', 'pace'], 'pace',
        '5:00 min/km'],
      ['a run with one GPS spike', (i) => (i === 7 ? 80 : 12), 'pace', ['km/h', 'mph', 'kn', 'm/s', 'pace'], 'pace',
        '5:00 min/km'],
      ['a drive asked for pace opens in km/h', () => 100, 'pace', ['km/h', 'mph', 'kn', 'm/s'], 'km/h', '100.0 km/h'],
      ['m/s', () => 36, 'm/s', ['km/h', 'mph', 'kn', 'm/s'], 'm/s', '10.0 m/s'],
    ];
    for (const [name, speedAt, unit, offered, shown, tooltip] of cases) {
      // 300 points: one spike among them is under half a percent.
      const { page, problems } = await openPage(writePage({ ...straight(300, speedAt), unit, zoom_start: 17 }));
      const s = await speedTexts(page);
      assert.deepEqual(s.units, offered, name);
      assert.equal(s.unit, shown, name);
      assert.equal(await hoverText(page, 150), tooltip, name);
      assertApart(s.boxes, name);
      if (shown === 'pace') {
        // Back to km/h and to pace again: placed anew each time, never overlapping.
        for (const unit of ['km/h', 'pace']) {
          await chooseUnit(page, unit);
          assertApart((await speedTexts(page)).boxes, `${name}, then ${unit}`);
        }
      }
      assert.deepEqual(problems, [], name);
      await page.close();
    }
  });
});

describe('the chart stretch on the map', () => {
  test('a dragged stretch is marked on the map; a double click returns to the view before', async () => {
    const track = straight(1001, (i) => 40 + (i % 50));
    const { page, problems } = await openPage(writePage({ ...track, zoom_start: 14 }));
    // The user's own view first: zoomed in on point 800.
    await page.evaluate(() => { window.__speedMap.map.setView(window.__speedMap.latLngAt(800), 16, { animate: false }); });
    const view = () => page.evaluate(() => {
      const map = window.__speedMap.map, c = map.getCenter();
      const canvases = [...document.querySelectorAll('.leaflet-overlay-pane canvas')];
      return {
        zoom: map.getZoom(), centre: [+c.lat.toFixed(7), +c.lng.toFixed(7)],
        opacities: canvases.map((c) => getComputedStyle(c).opacity),
      };
    });
    const plot = await page.$eval('.speed-chart .u-over', (el) => el.getBoundingClientRect().toJSON());
    const xOf = (i) => plot.x + (i / 1000) * plot.width;
    const y = plot.y + plot.height / 2;
    // A pointer that pauses on the chart brings its point into the map's view: the view
    // before the drag is the one after that pan, waited for however slow the machine.
    await page.mouse.move(xOf(300), y);
    await page.waitForFunction(() =>
      window.__speedMap.map.getBounds().contains(window.__speedMap.latLngAt(300)));
    const before = await view();
    assert.deepEqual(before.opacities, ['1']);
    await page.mouse.down();
    await page.mouse.move(xOf(400), y, { steps: 8 });
    await page.mouse.up();
    const dragged = await view();
    // The whole track faint, the stretch drawn again in full over it.
    assert.deepEqual(dragged.opacities, ['0.2', '1']);
    const inFull = await page.evaluate(() => {
      const canvas = document.querySelectorAll('.leaflet-overlay-pane canvas')[1];
      const map = window.__speedMap.map, box = canvas.getBoundingClientRect(), ratio = canvas.width / box.width;
      const alphaAt = (i) => {
        const p = map.latLngToContainerPoint(window.__speedMap.latLngAt(i));
        const mapBox = map.getContainer().getBoundingClientRect();
        const x = Math.floor((mapBox.left + p.x - box.left) * ratio), y = Math.floor((mapBox.top + p.y - box.top) * ratio);
        return canvas.getContext('2d').getImageData(x, y, 1, 1).data[3];
      };
      return { inside: alphaAt(350), outside: alphaAt(295) };
    });
    assert.ok(inFull.inside > 200, `alpha inside the stretch ${inFull.inside}`);
    assert.equal(inFull.outside, 0);
    // A second drag within the first, then one double click: the view before both.
    await page.mouse.move(xOf(400), y);
    await page.mouse.down();
    await page.mouse.move(xOf(700), y, { steps: 8 });
    await page.mouse.up();
    assert.deepEqual((await view()).opacities, ['0.2', '1']);
    // Even after a change of the chart's axis.
    await page.click('.speed-chart-axis button[data-axis="time"]');
    await page.mouse.dblclick(plot.x + plot.width / 2, y);
    assert.deepEqual(await view(), before);
    // The chart shows the whole track again.
    await page.mouse.move(plot.x + 1, y);
    assert.equal(await page.$eval('.speed-chart-readout .speed-chart-field', (f) => f.textContent), 'Index 0');
    // With nothing dragged, a double click still brings the first view.
    await page.mouse.dblclick(plot.x + plot.width / 2, y);
    assert.equal((await view()).zoom, 14);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('times with their zone', () => {
  async function timeField(page) {
    const plot = await page.$eval('.speed-chart .u-over', (el) => el.getBoundingClientRect().toJSON());
    await page.mouse.move(plot.x + plot.width * 3 / 10, plot.y + plot.height / 2);
    return page.$$eval('.speed-chart-readout .speed-chart-field', (fs) =>
      fs.map((f) => f.textContent).find((t) => t.startsWith('Time')));
  }

  test('zoned times in local time with the offset, UTC on request; zoneless ones as written', async () => {
    const cases = [
      // name, zone written, local text, UTC text (null: no UTC box)
      ['UTC', 'Z', 'Time 2024-06-15 14:00:03 +02:00 (+0:03)', 'Time 2024-06-15 12:00:03 UTC (+0:03)'],
      ['an offset', '+00:00', 'Time 2024-06-15 14:00:03 +02:00 (+0:03)', 'Time 2024-06-15 12:00:03 UTC (+0:03)'],
      ['no zone', '', 'Time 2024-06-15 12:00:03 (no zone) (+0:03)', null],
    ];
    for (const [name, zone, local, utc] of cases) {
      const { page, problems } = await openPage(writePage({ ...straight(11, () => 36, zone), analysis: 1 }));
      assert.equal(await timeField(page), local, name);
      const box = await page.$('.leaflet-control-units input.clock-utc');
      assert.equal(box !== null, utc !== null, `${name}: UTC box`);
      if (utc) {
        await box.check();
        assert.equal(await timeField(page), utc, name);
        // The best runs' start times follow too.
        const start = await page.$eval('.analysis-run-table tr.analysis-run td:nth-child(3)', (td) => td.textContent);
        assert.match(start, / UTC$/, name);
        await box.uncheck();
        assert.equal(await timeField(page), local, name);
      }
      assert.deepEqual(problems, [], name);
      await page.close();
    }
  });
});
