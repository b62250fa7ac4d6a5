// The base maps under the track, chosen in a layer control at the top right: the
// page's own tile layer (OpenStreetMap unless another was asked for) first and
// shown at start, satellite imagery (Esri World Imagery), a topographic map
// (OpenTopoMap), and none. Each carries its provider's attribution.
//
// When tiles of the chosen layer fail to load and none of the view's tiles has
// loaded (no network, a blocked server), a quiet note in the map's bottom right corner says
// so; the track, chart and panel don't depend on tiles and work the same.
import L from 'leaflet';

export const TILES_UNAVAILABLE = '배경 지도 타일을 불러올 수 없습니다 (오프라인)';

// Esri's World Imagery may be used with its attribution (Esri's terms of use for
// its basemaps); OpenTopoMap's tiles are CC-BY-SA, with OpenStreetMap's and SRTM's
// credit, for light non-commercial use. OpenTopoMap draws up to zoom 17; above
// that its tiles are scaled up.
export const EXTRA_LAYERS = [
  {
    name: '위성 사진 (Esri)',
    url: 'https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}',
    options: {
      maxZoom: 19,
      attribution: 'Tiles &copy; Esri &mdash; Source: Esri, i-cubed, USDA, USGS, AEX, GeoEye, Getmapping, Aerogrid, ' +
        'IGN, IGP, UPR-EGP, and the GIS User Community'
    }
  },
  {
    name: '지형도 (OpenTopoMap)',
    url: 'https://{s}.tile.opentopomap.org/{z}/{x}/{y}.png',
    options: {
      maxZoom: 19,
      maxNativeZoom: 17,
      attribution: 'Map data: &copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> ' +
        'contributors, SRTM | Map style: &copy; <a href="https://opentopomap.org">OpenTopoMap</a> ' +
        '(<a href="https://creativecommons.org/licenses/by-sa/3.0/">CC-BY-SA</a>)'
    }
  }
];

export const NO_BASE_MAP = '배경 없음';

// A quiet note in a corner of the map, shown while the chosen tiles are unavailable.
const TileNote = L.Control.extend({
  options: {position: 'bottomright'},
  onAdd: function () {
    var note = L.DomUtil.create('div', 'tile-note');
    note.textContent = TILES_UNAVAILABLE;
    note.style.cssText = 'display:none; background:rgba(255,255,255,0.8); color:#555; padding:2px 6px; ' +
      'border-radius:4px; font:11px/1.4 system-ui, sans-serif;';
    return note;
  },
  show: function (shown) {
    this.getContainer().style.display = shown ? '' : 'none';
  }
});

// tiles: the page's own tile layer {url, attribution, maxZoom}, named
// "OpenStreetMap" in the control.
export function addBaseLayers(map, tiles) {
  var own = L.tileLayer(tiles.url, {attribution: tiles.attribution, maxZoom: tiles.maxZoom});
  var layers = {OpenStreetMap: own};
  EXTRA_LAYERS.forEach(function (extra) {
    layers[extra.name] = L.tileLayer(extra.url, extra.options);
  });
  // "None" is an empty layer group: the track over a blank map.
  layers[NO_BASE_MAP] = L.layerGroup();

  var note = new TileNote().addTo(map);
  var shown = null, loaded = false;
  // Judged afresh for each view's tiles, so that a connection lost on the way shows too.
  function watch(layer) {
    layer.on('loading', function () {
      if (layer === shown) loaded = false;
    });
    layer.on('tileload', function () {
      if (layer !== shown) return;
      loaded = true;
      note.show(false);
    });
    layer.on('tileerror', function () {
      if (layer === shown && !loaded) note.show(true);
    });
  }
  Object.keys(layers).forEach(function (name) {
    if (layers[name] instanceof L.TileLayer) watch(layers[name]);
  });
  map.on('baselayerchange', function (e) {
    shown = e.layer;
    loaded = false;
    note.show(false);
  });

  shown = own;
  own.addTo(map);
  L.control.layers(layers, null, {position: 'topright'}).addTo(map);
  return layers;
}
