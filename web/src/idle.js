// Work for the moments the page is idle.

// Work asked to run ahead of the idle work already waiting (whenIdleFirst).
var ahead = [];

function request(work) {
  if (window.requestIdleCallback) return window.requestIdleCallback(work);
  return setTimeout(function () {
    work({timeRemaining: function () { return 10; }});
  }, 50);
}

// Runs the work asked for ahead first, while the deadline leaves time.
function runAhead(deadline) {
  while (ahead.length && deadline.timeRemaining() >= 1) ahead.shift()(deadline);
}

// Runs work when the page is idle, with a deadline (a timer where the browser has none).
export function whenIdle(work) {
  return request(function (deadline) {
    runAhead(deadline);
    work(deadline);
  });
}

// Runs work in the next idle moment, ahead of the idle work already waiting:
// work that a user's next action would otherwise meet first.
export function whenIdleFirst(work) {
  ahead.push(work);
  return request(runAhead);
}
