// The button that folds a panel away and back. The folded state is a class on the
// document element, so the page's style decides what folding hides; the map is told
// when its size changes.

export function makeFoldButton(button, map, state) {
  var root = document.documentElement;
  function setFolded(folded) {
    var changed = folded !== root.classList.contains(state.className);
    root.classList.toggle(state.className, folded);
    button.textContent = folded ? state.foldedMark : state.openMark;
    button.title = folded ? state.showTitle : state.hideTitle;
    button.setAttribute('aria-expanded', String(!folded));
    if (changed) map.invalidateSize({pan: false});
  }
  button.addEventListener('click', function () {
    setFolded(!root.classList.contains(state.className));
  });
  setFolded(false);
}
