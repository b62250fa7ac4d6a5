// UnitControl: a box in the map's top right corner with the speed unit the page
// shows (units.js) and, for a track whose times name their zone, a "UTC" check box
// that shows those times in UTC instead of the viewer's local time (clock.js).
import L from 'leaflet';
import {setShowUtc, showsUtc} from './clock.js';
import {currentUnit, setUnit, unitLabel} from './units.js';

var BOX_STYLE = 'background:#fff; padding:4px 6px; font:12px/1.4 system-ui, sans-serif; color:#222; ' +
  'display:flex; gap:8px; align-items:center;';

export const UnitControl = L.Control.extend({
  options: {
    position: 'topright'
  },

  // units: the unit ids the track offers (units.js availableUnits); zoned: whether
  // its times name their zone.
  initialize: function (units, zoned, options) {
    L.setOptions(this, options);
    this._units = units;
    this._zoned = zoned;
  },

  onAdd: function () {
    var box = L.DomUtil.create('div', 'leaflet-control-units leaflet-bar');
    box.setAttribute('style', BOX_STYLE);
    var label = L.DomUtil.create('label', '', box);
    label.appendChild(document.createTextNode('Units '));
    var select = L.DomUtil.create('select', 'speed-unit', label);
    select.title = 'The unit of every speed the page shows';
    this._units.forEach(function (id) {
      var option = L.DomUtil.create('option', '', select);
      option.value = id;
      option.textContent = unitLabel(id);
    });
    select.value = currentUnit();
    L.DomEvent.on(select, 'change', function () { setUnit(select.value); });
    document.addEventListener('speedunitchange', function () { select.value = currentUnit(); });
    if (this._zoned) {
      var utcLabel = L.DomUtil.create('label', '', box);
      utcLabel.title = 'Show times in UTC instead of this computer\'s time zone';
      var utc = L.DomUtil.create('input', 'clock-utc', utcLabel);
      utc.type = 'checkbox';
      utc.checked = showsUtc();
      utcLabel.appendChild(document.createTextNode(' UTC'));
      L.DomEvent.on(utc, 'change', function () { setShowUtc(utc.checked); });
    }
    L.DomEvent.disableClickPropagation(box);
    L.DomEvent.disableScrollPropagation(box);
    return box;
  }
});
