// What the report's page and the live view share, embedded before each page's
// own script.

// The button that copies the rectangles' --a ... --b ... text, or selects it
// where the clipboard is refused.
// Draws the rectangle r, [left, top, right, bottom], as the SVG rect `box`.
function y16PlaceRect(box, r) {
  box.setAttribute('x', r[0]);
  box.setAttribute('y', r[1]);
  box.setAttribute('width', r[2] - r[0]);
  box.setAttribute('height', r[3] - r[1]);
}

function y16CopyOnClick(button, source) {
  'use strict';
  button.addEventListener('click', function () {
    function done(word) { button.textContent = word; setTimeout(function () { button.textContent = 'Copy'; }, 1500); }
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(source.textContent).then(function () { done('Copied'); }, function () { done('Select and copy'); });
    } else {
      done('Select and copy');
    }
    getSelection().selectAllChildren(source);
  });
}

// `pixels` (width x height samples) in `palette` (RGB bytes), stretched from
// low to high, as the tool colours its pictures.
function y16Colourise(pixels, width, height, low, high, palette) {
  'use strict';
  var image = new ImageData(width, height), span = high > low ? high - low : 1;
  for (var i = 0; i < pixels.length; ++i) {
    var v = pixels[i];
    var index = v <= low ? 0 : v >= high ? 255 : Math.floor((v - low) * 255 / span + 0.5);
    image.data.set(palette.subarray(3 * index, 3 * index + 3), 4 * i);
    image.data[4 * i + 3] = 255;
  }
  return image;
}
