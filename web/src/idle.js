// Work for the moments the page is idle.

// Work asked to run ahead of the idle work already waiting (whenIdleFirst).
var ahead = [];

function request(work) {
  if (window.requestIdleCallback) return window.requestIdleCallback(work);
  return setTimeout(function () {
    work({timeRemaining: function () { return 10; }});
  }, 50);
}

// Runs work when the page is idle, with a deadline (a timer where the browser has
// none). An idle moment with work asked for ahead (whenIdleFirst) runs one piece
// of that instead, and this work waits for the next.
export function whenIdle(work) {
  return request(function run(deadline) {
    if (!ahead.length) {
      work(deadline);
      return;
    }
    ahead.shift()(deadline);
    request(run);
  });
}

// Runs work in an idle moment ahead of the idle work already waiting, one piece
// a moment: work that a user's next action would otherwise meet first.
export function whenIdleFirst(work) {
  ahead.push(work);
  return request(function (deadline) {
    if (ahead.length) ahead.shift()(deadline);
  });
}
