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
  onwarn(warning) {
    // A warning is a fault in the page's code: the build stops on it.
    throw new Error(warning.message);
  }
};
