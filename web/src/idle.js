// Work for the moments the page is idle.

// Runs work when the page is idle, with a deadline (a timer where the browser has none).
export function whenIdle(work) {
  if (window.requestIdleCallback) return window.requestIdleCallback(work);
  return setTimeout(function () {
    work({timeRemaining: function () { return 10; }});
  }, 50);
}
