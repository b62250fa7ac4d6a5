// Clock times as the page shows them. Times that name their zone (the file wrote Z,
// an offset or a zone name) are moments: shown in the viewer's local time with its
// offset ("2024-06-15 14:53:58 +02:00"), or in UTC ("2024-06-15 12:53:58 UTC") when
// the viewer asks. Times without a zone are clock readings of an unknown zone: shown
// as the file wrote them, marked "(no zone)". The engine reads every time as UTC, so
// a zoneless time's UTC fields are the file's own.
import {pad} from './text_format.js';

var zoned = false, utc = false;

// Whether the track's times name their zone (the page data's timesZoned).
export function setTimesZoned(value) {
  zoned = !!value;
}
export function timesZoned() {
  return zoned;
}

// Shows zoned times in UTC (true) or local time (false); fires 'clockzonechange' on
// document when it changes.
export function setShowUtc(value) {
  value = !!value;
  if (value === utc) return;
  utc = value;
  if (typeof document !== 'undefined') document.dispatchEvent(new CustomEvent('clockzonechange', {detail: {utc: utc}}));
}
export function showsUtc() {
  return utc;
}

// An offset east of UTC in minutes as +hh:mm.
export function offsetText(minutes) {
  var sign = minutes < 0 ? '-' : '+', m = Math.abs(minutes);
  return sign + pad(Math.floor(m / 60), 2) + ':' + pad(m % 60, 2);
}

function fields(y, mo, d, h, mi, s, ms) {
  var text = y + '-' + pad(mo, 2) + '-' + pad(d, 2) + ' ' + pad(h, 2) + ':' + pad(mi, 2) + ':' + pad(s, 2);
  return ms ? text + '.' + pad(ms, 3) : text;
}

// A time (ms since 1970) in a given way: 'utc', 'local' (the viewer's zone, or the
// offset given in minutes east of UTC, for tests), or 'unzoned'. '' for no time.
export function clockTextIn(ms, how, offsetMinutes) {
  var d = new Date(ms);
  if (ms == null || isNaN(d.getTime())) return '';
  if (how === 'local') {
    var offset = offsetMinutes == null ? -d.getTimezoneOffset() : offsetMinutes;
    var l = new Date(ms + offset * 60000);
    return fields(l.getUTCFullYear(), l.getUTCMonth() + 1, l.getUTCDate(), l.getUTCHours(), l.getUTCMinutes(),
      l.getUTCSeconds(), l.getUTCMilliseconds()) + ' ' + offsetText(offset);
  }
  var text = fields(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(),
    d.getUTCSeconds(), d.getUTCMilliseconds());
  return how === 'utc' ? text + ' UTC' : text + ' (no zone)';
}

// A time of this track as the page shows it now.
export function clockText(ms) {
  return clockTextIn(ms, !zoned ? 'unzoned' : utc ? 'utc' : 'local');
}
