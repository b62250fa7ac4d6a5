// What both browser test files need to write a speed map page and open it: one
// headless Chromium per file (fresh profile, no sandbox, no background networking),
// pages written by the GTS_WRITE_MAP_PAGE driver into a temporary folder, and an
// opener that refuses tiles as on a machine without network and keeps the page's
// map handle (announced with the page's 'speedmapready' event) as window.__speedMap.
import { after, before } from 'node:test';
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

export const WINDOW = { width: 1200, height: 800 };

// Registers the browser's start and end with the calling test file; the returned
// object's context and workDir are set once the file's tests run. Options go to
// the browser's context (a timezoneId, say).
export function usePages(name, contextOptions = {}) {
  const driver = process.env.GTS_WRITE_MAP_PAGE;
  const pages = { context: null, workDir: null };
  let pageCount = 0;

  before(async () => {
    assert.ok(driver, 'GTS_WRITE_MAP_PAGE must name the page-writing driver');
    pages.workDir = fs.mkdtempSync(path.join(os.tmpdir(), `gts-${name}-test-`));
    pages.context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(pages.workDir, 'profile-')), {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: WINDOW,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run'],
      ...contextOptions,
    });
  });

  after(async () => {
    await pages.context?.close();
    if (pages.workDir) fs.rmSync(pages.workDir, { recursive: true, force: true });
  });

  // Writes a page from arrays and options (each becomes --name value) and returns its path.
  pages.write = (options) => {
    const out = path.join(pages.workDir, `${name}${pageCount++}.html`);
    const args = [out];
    for (const [option, value] of Object.entries(options)) {
      let text = Array.isArray(value) ? value.join(',') : String(value);
      // Long lists go through a file: a command line holds some 100 kB at most.
      if (text.length > 10000) {
        const file = out + '.' + option;
        fs.writeFileSync(file, text);
        text = '@' + file;
      }
      args.push('--' + option, text);
    }
    execFileSync(driver, args);
    return out;
  };

  // Remote requests are refused, as on a machine without network; they are recorded
  // so that a test can check they were all tile requests. Any other failure (a script
  // error, a file looked for beside the page) is a problem.
  pages.open = async (file) => {
    const page = await pages.context.newPage();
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
    // The page leaves nothing on window; its map's handle comes with its ready event.
    await page.addInitScript(() => document.addEventListener('speedmapready', (e) => {
      window.__speedMap = e.detail.speedMap;
    }));
    await page.route(isRemote, (route) => {
      remote.push(route.request().url());
      return route.abort('internetdisconnected');
    });
    await page.goto('file://' + file, { waitUntil: 'load' });
    // The chart and the panel are built just after the map's first frame; the
    // ready event comes once everything is.
    await page.waitForFunction(() => window.__speedMap !== undefined, null, { polling: 20 });
    return { page, problems, remote };
  };

  return pages;
}

// Where point i is drawn on the map, in window pixels.
export async function pointOnMap(page, i) {
  return page.evaluate((i) => {
    const map = window.__speedMap.map;
    const p = map.latLngToContainerPoint(window.__speedMap.latLngAt(i));
    const box = map.getContainer().getBoundingClientRect();
    return { x: box.left + p.x, y: box.top + p.y };
  }, i);
}
