// FitTrackControl: a button under the zoom buttons that brings the whole track
// into view, titled "전체 보기".
import L from 'leaflet';

export const FitTrackControl = L.Control.extend({
  options: {
    position: 'topleft',
    title: '전체 보기',
    padding: [24, 24]     // pixels kept free around the track
  },

  // bounds: the L.LatLngBounds of the track's placed points
  initialize: function (bounds, options) {
    L.setOptions(this, options);
    this._bounds = bounds;
  },

  onAdd: function (map) {
    var bar = L.DomUtil.create('div', 'leaflet-control-fit-track leaflet-bar');
    var button = L.DomUtil.create('a', '', bar);
    button.href = '#';
    button.title = this.options.title;
    button.setAttribute('role', 'button');
    button.setAttribute('aria-label', this.options.title);
    // Four corner marks around an empty middle: "the whole of it".
    button.innerHTML = '<svg width="16" height="16" viewBox="0 0 16 16" style="vertical-align:middle" ' +
      'fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true">' +
      '<path d="M1 5V1h4M11 1h4v4M15 11v4h-4M5 15H1v-4"/></svg>';
    L.DomEvent.disableClickPropagation(bar);
    L.DomEvent.on(button, 'click', function (e) {
      L.DomEvent.preventDefault(e);
      this.fit(map);
    }, this);
    return bar;
  },

  fit: function (map) {
    (map || this._map).fitBounds(this._bounds, {padding: this.options.padding, animate: false});
  },

  // The zoom level fit() brings the map to at its present size.
  zoom: function (map) {
    var padding = L.point(this.options.padding);
    return map.getBoundsZoom(this._bounds, false, padding.add(padding));
  }
});
