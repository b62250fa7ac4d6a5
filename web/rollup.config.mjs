// Bundles the page's modules (src/, entry src/page.js) into the one script the
// engine writes into every page (see engine/CMakeLists.txt). Leaflet and uPlot
// stay outside the bundle: the page carries their own builds, and the bundle
// reads them as L and uPlot. The output file is given on the command line (-o).
export default {
  input: new URL('./src/page.js', import.meta.url).pathname,
  external: ['leaflet', 'uplot'],
  output: {
    format: 'iife',
    globals: {leaflet: 'L', uplot: 'uPlot'},
    sourcemap: false
  },
  // The page is pure ASCII, which Blink decodes and parses faster: every other
  // character (UTF-16 unit) of the bundle is written as a \u escape, which means the
  // same in strings, regular expressions and comments, the only places they occur.
  plugins: [{
    name: 'ascii-only',
    renderChunk(code) {
      return code.replace(/[^\x00-\x7f]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
    }
  }],
  onwarn(warning) {
    // A warning is a fault in the page's code: the build stops on it.
    throw new Error(warning.message);
  }
};
