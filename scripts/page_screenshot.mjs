// Takes a screenshot of a written map page in Debian's headless Chromium, as the
// README's screenshots are made: offline (tiles refused, so the map shows no tiles),
// 1200 x 800 unless told, after clicking the given elements in turn; with --hover the
// pointer rests on an element at the end (the layer control opens under it).
//
//   node scripts/page_screenshot.mjs PAGE.html OUT.png [--size 1200x800] [--click SELECTOR]... [--hover SELECTOR]
//
// Needs web/node_modules (npm ci in web/) and /usr/bin/chromium.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../web/package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const [page, out] = args;
if (!page || !out) {
  console.error('usage: node scripts/page_screenshot.mjs PAGE.html OUT.png [--size WxH] [--click SELECTOR]... ' +
    '[--hover SELECTOR]');
  process.exit(2);
}
let size = { width: 1200, height: 800 };
const clicks = [];
let hover = null;
for (let k = 2; k < args.length; k += 2) {
  if (args[k] === '--size') {
    const [width, height] = args[k + 1].split('x').map(Number);
    size = { width, height };
  } else if (args[k] === '--click') {
    clicks.push(args[k + 1]);
  } else if (args[k] === '--hover') {
    hover = args[k + 1];
  } else {
    console.error(`page_screenshot: unknown option ${args[k]}`);
    process.exit(2);
  }
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gts-screenshot-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: size,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const tab = await context.newPage();
  await tab.route(/^https?:/, (route) => route.abort('internetdisconnected'));
  await tab.goto('file://' + path.resolve(page), { waitUntil: 'load' });
  for (const selector of clicks) {
    await tab.click(selector);
    await tab.waitForTimeout(300);
  }
  if (hover) await tab.hover(hover);
  await tab.waitForTimeout(500);
  await tab.screenshot({ path: out });
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
