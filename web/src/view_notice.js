// The page opens on the track's mean position, which for a loop is its empty
// middle. When that first view holds no point of the track, a notice in the map
// says so, with a "전체 보기" button that brings the whole track into view; it goes
// once the track comes into view by any means. A first view that shows the track
// gets no notice.
import L from 'leaflet';

export const TRACK_NOT_IN_VIEW = '이 화면에는 트랙이 없습니다.';

// Whether any placed point (lat, lng typed arrays, NaN without a position) lies in bounds.
export function anyPointIn(bounds, lat, lng) {
  var south = bounds.getSouth(), north = bounds.getNorth(), west = bounds.getWest(), east = bounds.getEast();
  for (var i = 0; i < lat.length; i++) {
    var la = lat[i], lo = lng[i];
    if (la >= south && la <= north && lo >= west && lo <= east) return true;
  }
  return false;
}

const ViewNotice = L.Control.extend({
  options: {position: 'topleft'},

  initialize: function (onFit) {
    this._onFit = onFit;
  },

  onAdd: function () {
    var box = L.DomUtil.create('div', 'view-notice');
    box.setAttribute('role', 'status');
    box.style.cssText = 'clear:none; margin-left:10px; background:rgba(255,255,255,0.95); border:1px solid #888; ' +
      'border-radius:6px; padding:4px 8px; font:12px/1.4 system-ui, sans-serif; color:#222; ' +
      'box-shadow:0 1px 3px rgba(0,0,0,0.2);';
    box.appendChild(document.createTextNode(TRACK_NOT_IN_VIEW + ' '));
    var button = L.DomUtil.create('button', 'view-notice-fit', box);
    button.type = 'button';
    button.textContent = '전체 보기';
    button.style.cssText = 'font:inherit; margin-left:4px; padding:1px 8px; border:1px solid #888; ' +
      'border-radius:4px; background:#fff; cursor:pointer;';
    L.DomEvent.disableClickPropagation(box);
    L.DomEvent.on(button, 'click', this._onFit);
    return box;
  }
});

// Checks the map's present view (the first one) against the track; shows the
// notice if it holds no point. fit() brings the whole track into view.
export function addViewNotice(map, lat, lng, fit) {
  if (lat.length === 0 || anyPointIn(map.getBounds(), lat, lng)) return null;
  var notice = new ViewNotice(function () {
    fit();
  }).addTo(map);
  function check() {
    if (!anyPointIn(map.getBounds(), lat, lng)) return;
    map.off('moveend', check);
    notice.remove();
  }
  map.on('moveend', check);
  return notice;
}
