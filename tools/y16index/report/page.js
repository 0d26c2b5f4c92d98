// The report's interactive part: rectangles A and B dragged and resized on the
// frame, the figures recomputed by the library itself (the WebAssembly module
// embedded beside this script), the sample under the pointer, a frame picker,
// and window.y16index.evaluate for the console and for tests. Everything it
// needs is in the page; without it the page's static content stays as it is.
(function () {
  'use strict';

  var FIELDS = ['halfDiff', 'mean', 'stdDev', 'nonUniformity', 'contrastToNoise'];

  function byId(id) { return document.getElementById(id); }
  function figureCell(key) { return byId('y16-f-' + key).querySelector('td'); }  // the row's value

  function decodeBase64(text) {
    var binary = atob(text.replace(/\s+/g, ''));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Shortest digits that read back to the same double, as the tool prints them.
  function formatNumber(v) {
    if (Number.isNaN(v)) return 'nan';
    if (v === Infinity) return 'inf';
    if (v === -Infinity) return '-inf';
    return String(v);
  }

  // Six significant digits as the tables show them (C's %.6g), the exact
  // value in the cell's title.
  function shortNumber(v) {
    if (!Number.isFinite(v)) return formatNumber(v);
    if (v === 0) return Object.is(v, -0) ? '-0' : '0';
    var exponential = v.toExponential(5), exponent = Number(exponential.split('e')[1]);
    var trim = function (t) { return t.indexOf('.') < 0 ? t : t.replace(/0+$/, '').replace(/\.$/, ''); };
    if (exponent < -4 || exponent >= 6) {
      var parts = exponential.split('e');
      return trim(parts[0]) + 'e' + (exponent < 0 ? '-' : '+') + String(Math.abs(exponent)).padStart(2, '0');
    }
    return trim(v.toFixed(5 - exponent));
  }
  function showFigure(cell, v) {
    var exact = formatNumber(v), shown = shortNumber(v);
    cell.textContent = shown;
    if (shown === exact) cell.removeAttribute('title'); else cell.title = exact;
  }

  // What is copied out of a table is exact: a cell with a title (a figure
  // rounded for reading, a name shortened) gives its title. Cells are joined
  // by tabs and rows by new lines, as spreadsheets read them.
  document.addEventListener('copy', function (event) {
    var selection = getSelection();
    if (!selection || selection.isCollapsed || !event.clipboardData) return;
    var rows = Array.prototype.filter.call(document.querySelectorAll('tr'), function (tr) {
      return selection.containsNode(tr, true);
    });
    if (!rows.length) return;
    var text = rows.map(function (tr) {
      return Array.prototype.filter.call(tr.cells, function (cell) { return selection.containsNode(cell, true); })
        .map(function (cell) {
          var named = cell.title ? cell : cell.querySelector('[title]');
          return named ? named.title : cell.textContent.trim();
        }).join('\t');
    }).join('\n');
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
  });

  var data = JSON.parse(byId('y16-data').textContent);
  var frames = data.frames.map(function (f) {
    var bytes = decodeBase64(byId(f.samples).textContent);
    var samples = new Uint16Array(f.width * f.height);
    var view = new DataView(bytes.buffer);
    for (var i = 0; i < samples.length; ++i) samples[i] = view.getUint16(2 * i, true);  // stored little-endian
    return Object.assign({}, f, { pixels: samples });
  });
  var palette = decodeBase64(data.palette);

  function heldFrame(run) {
    for (var i = 0; i < frames.length; ++i) if (frames[i].run === run) return frames[i];
    throw new RangeError('frame ' + run + ' is not held by this report; it holds ' +
                         frames.map(function (f) { return f.run; }).join(', '));
  }

  function checkRect(name, r, f) {
    var ok = Array.isArray(r) && r.length === 4 && r.every(Number.isInteger) &&
             r[0] >= 0 && r[1] >= 0 && r[0] < r[2] && r[1] < r[3] && r[2] <= f.width && r[3] <= f.height;
    if (!ok) throw new RangeError(name + ' must be [left, top, right, bottom] inside the ' +
                                  f.width + 'x' + f.height + ' frame, left < right and top < bottom');
  }

  // A rectangle's own integer mean and deviation: the library's mean and
  // stdDev of the rectangle taken as a frame. A frame has at least two rows,
  // so a single row is given twice, which changes neither figure.
  function regionFigures(module, f, r) {
    var width = r[2] - r[0], rows = r[3] - r[1], height = Math.max(rows, 2);
    var block = new Uint16Array(width * height);
    for (var y = 0; y < height; ++y) {
      var from = (r[1] + Math.min(y, rows - 1)) * f.width + r[0];
      block.set(f.pixels.subarray(from, from + width), y * width);
    }
    var whole = [0, 0, width, height];
    var record = module.evaluate(block, width, height, whole, whole);
    return { mean: record.mean, stdDev: record.stdDev };
  }

  var module = null;
  var ready = createGetIndexofY16({ wasmBinary: decodeBase64(byId('y16-wasm').textContent) })
    .then(function (m) { module = m; return m; });

  function evaluate(run, a, b) {
    if (!module) throw new Error('the library is still loading: await window.y16index.ready first');
    var f = heldFrame(run);
    checkRect('A', a, f);
    checkRect('B', b, f);
    var record = module.evaluate(f.pixels, f.width, f.height, a, b);
    var out = {};
    FIELDS.forEach(function (k) { out[k] = record[k]; });
    return out;
  }

  window.y16index = {
    ready: ready.then(function () { return window.y16index; }),
    frames: frames.map(function (f) { return f.run; }),
    evaluate: evaluate,
  };

  // ---- The page: nothing below runs when the static figure is missing.
  var svg = byId('y16-overlay');
  var img = byId('y16-image');
  if (!svg || !img) return;

  var current = frames[0];
  var scale = Number(img.getAttribute('width')) / current.width;  // screen pixels a sample
  var rects = { a: current.a.slice(), b: current.b.slice() };
  var canvas = document.createElement('canvas');
  canvas.id = 'y16-canvas';
  canvas.style.cssText = 'display:block;max-width:100%;height:auto;image-rendering:pixelated';
  img.parentNode.insertBefore(canvas, img);
  img.style.display = 'none';  // the stylesheet's display:block would beat the hidden attribute
  svg.style.touchAction = 'none';

  var panel = document.createElement('div');
  panel.className = 'live';
  panel.innerHTML =
    '<p class="hover" id="y16-hover">Point at the frame for x, y and the sample; drag a rectangle to move it, ' +
    'its edges or corners to resize it.</p>' +
    '<p><code id="y16-args"></code> <button type="button" id="y16-copy">Copy</button></p>' +
    (frames.length > 1 ? '<p><label>Frame shown <select id="y16-pick"></select></label></p>' : '') +
    '<p class="sub" id="y16-timing"></p>';
  svg.closest('figure').appendChild(panel);
  var hover = byId('y16-hover'), args = byId('y16-args'), timing = byId('y16-timing'), pick = byId('y16-pick');
  if (pick) {
    frames.forEach(function (f) {
      var option = document.createElement('option');
      option.value = String(f.run);
      option.textContent = f.run + ': ' + f.file + ', frame ' + f.frame;
      pick.appendChild(option);
    });
    pick.addEventListener('change', function () { show(heldFrame(Number(pick.value))); });
  }

  // Rows of the figures table for A's and B's own levels, filled as they change.
  var table = byId('y16-f-halfDiff').closest('table');
  ['aMean', 'aStdDev', 'bMean', 'bStdDev'].forEach(function (key) {
    var row = table.insertRow(-1);
    row.id = 'y16-f-' + key;
    row.innerHTML = '<th>' + { aMean: 'A: integer mean', aStdDev: 'A: deviation', bMean: 'B: integer mean',
                               bStdDev: 'B: deviation' }[key] + '</th><td class="n"></td>';
  });

  function draw() {
    var f = current, image = y16Colourise(f.pixels, f.width, f.height, f.low, f.high, palette);
    canvas.width = f.width;
    canvas.height = f.height;
    canvas.style.width = scale * f.width + 'px';
    canvas.getContext('2d').putImageData(image, 0, 0);
    svg.setAttribute('viewBox', '0 0 ' + f.width + ' ' + f.height);
  }

  function placeRects() {
    ['a', 'b'].forEach(function (name) {
      var r = rects[name], box = byId('y16-rect-' + name), label = byId('y16-label-' + name);
      y16PlaceRect(box, r);
      label.setAttribute('x', r[0]);
      label.setAttribute('y', r[1] + Number(label.getAttribute('font-size')));
    });
    args.textContent = '--a ' + rects.a.join(',') + ' --b ' + rects.b.join(',');
    figureCell('rectA').textContent = rects.a.join(',');
    figureCell('rectB').textContent = rects.b.join(',');
  }

  // The verdict of the figures shown, judged as the tool judges: a limit
  // fails where the figure is beyond it or not finite.
  function judge(figures) {
    var failed = data.limits.map(function (limit) {
      var v = figures[limit.figure];
      return !Number.isFinite(v) || !(limit.isMax ? v <= limit.value : v >= limit.value);
    });
    FIELDS.forEach(function (key) {
      var cells = byId('y16-f-' + key).querySelectorAll('td');
      if (cells.length < 2) return;
      cells[1].textContent = '';
      data.limits.forEach(function (limit, i) {
        if (limit.figure !== key) return;
        var mark = document.createElement('span');
        mark.className = failed[i] ? 'fail' : 'pass';
        mark.textContent = (limit.isMax ? '\u2264 ' : '\u2265 ') + limit.text + (failed[i] ? ' failed' : '');
        cells[1].append(mark, ' ');
      });
    });
    var verdict = byId('y16-f-verdict');
    if (!verdict) return;
    var passed = failed.indexOf(true) < 0, cell = verdict.querySelector('td');
    cell.className = 'n ' + (passed ? 'pass' : 'fail');
    cell.textContent = passed ? 'pass' : 'fail';
  }

  function recompute() {
    if (!module) return;
    var started = performance.now();
    var figures = evaluate(current.run, rects.a, rects.b);
    var a = regionFigures(module, current, rects.a), b = regionFigures(module, current, rects.b);
    var took = performance.now() - started;
    FIELDS.forEach(function (k) { showFigure(figureCell(k), figures[k]); });
    judge(figures);
    showFigure(figureCell('aMean'), a.mean);
    showFigure(figureCell('aStdDev'), a.stdDev);
    showFigure(figureCell('bMean'), b.mean);
    showFigure(figureCell('bStdDev'), b.stdDev);
    timing.textContent = 'Figures of frame ' + current.run + ' recomputed by the embedded library in ' +
                         took.toFixed(1) + ' ms.';
    timing.dataset.ms = String(took);
  }

  var heading = byId('y16-f-halfDiff').closest('div').querySelector('h2');
  function show(f) {
    current = f;
    heading.textContent = 'Figures of frame ' + f.run;  // counted over the run, as the picker
    ['a', 'b'].forEach(function (name) {  // keep the rectangles where they fit the frame
      try { checkRect(name, rects[name], f); } catch (e) { rects[name] = f[name].slice(); }
    });
    figureCell('levels').textContent = f.cutLow + ' .. ' + f.cutHigh;
    figureCell('range').textContent = f.min + ' .. ' + f.max;
    draw();
    placeRects();
    recompute();
  }

  // ---- Pointer: move inside a rectangle, resize at its edges and corners.
  function framePoint(event) {
    var box = svg.getBoundingClientRect();
    return { x: (event.clientX - box.left) / box.width * current.width,
             y: (event.clientY - box.top) / box.height * current.height,
             grip: 6 / box.width * current.width };  // 6 screen pixels in frame units
  }

  function grab(point) {
    var names = ['a', 'b'];
    for (var i = 0; i < names.length; ++i) {
      var r = rects[names[i]], g = point.grip;
      if (point.x < r[0] - g || point.x > r[2] + g || point.y < r[1] - g || point.y > r[3] + g) continue;
      var edges = { left: Math.abs(point.x - r[0]) <= g, top: Math.abs(point.y - r[1]) <= g,
                    right: Math.abs(point.x - r[2]) <= g, bottom: Math.abs(point.y - r[3]) <= g };
      if (edges.left && edges.right) edges.left = point.x < (r[0] + r[2]) / 2, edges.right = !edges.left;
      if (edges.top && edges.bottom) edges.top = point.y < (r[1] + r[3]) / 2, edges.bottom = !edges.top;
      var move = !edges.left && !edges.top && !edges.right && !edges.bottom;
      return { name: names[i], edges: edges, move: move };
    }
    return null;
  }

  function cursorFor(hit) {
    if (!hit) return 'crosshair';
    if (hit.move) return 'move';
    var e = hit.edges;
    if ((e.left && e.top) || (e.right && e.bottom)) return 'nwse-resize';
    if ((e.right && e.top) || (e.left && e.bottom)) return 'nesw-resize';
    return e.left || e.right ? 'ew-resize' : 'ns-resize';
  }

  function clamp(v, lo, hi) { return Math.min(Math.max(v, lo), hi); }

  var drag = null;
  svg.addEventListener('pointerdown', function (event) {
    var point = framePoint(event), hit = grab(point);
    if (!hit) return;
    drag = { hit: hit, from: point, start: rects[hit.name].slice() };
    svg.setPointerCapture(event.pointerId);
    event.preventDefault();
  });

  svg.addEventListener('pointermove', function (event) {
    var point = framePoint(event), f = current;
    var x = Math.floor(point.x), y = Math.floor(point.y);
    if (x >= 0 && y >= 0 && x < f.width && y < f.height)
      hover.textContent = 'x ' + x + ', y ' + y + ': ' + f.pixels[y * f.width + x];
    if (!drag) {
      svg.style.cursor = cursorFor(grab(point));
      return;
    }
    var s = drag.start, r = s.slice(), e = drag.hit.edges;
    if (drag.hit.move) {
      var dx = clamp(Math.round(point.x - drag.from.x), -s[0], f.width - s[2]);
      var dy = clamp(Math.round(point.y - drag.from.y), -s[1], f.height - s[3]);
      r = [s[0] + dx, s[1] + dy, s[2] + dx, s[3] + dy];
    } else {
      if (e.left) r[0] = clamp(Math.round(point.x), 0, s[2] - 1);
      if (e.right) r[2] = clamp(Math.round(point.x), s[0] + 1, f.width);
      if (e.top) r[1] = clamp(Math.round(point.y), 0, s[3] - 1);
      if (e.bottom) r[3] = clamp(Math.round(point.y), s[1] + 1, f.height);
    }
    if (r.join() === rects[drag.hit.name].join()) return;
    rects[drag.hit.name] = r;
    placeRects();
    recompute();
  });

  function release() { drag = null; }
  svg.addEventListener('pointerup', release);
  svg.addEventListener('pointercancel', release);

  y16CopyOnClick(byId('y16-copy'), args);

  // Frames held in the page can be picked from the table of every frame too.
  document.querySelectorAll('tr[data-run]').forEach(function (row) {
    var run = Number(row.dataset.run);
    if (!frames.some(function (f) { return f.run === run; })) return;
    row.classList.add('held');
    row.addEventListener('click', function () {
      if (pick) pick.value = String(run);
      show(heldFrame(run));
    });
  });

  show(current);
  ready.then(recompute, function (error) {
    timing.textContent = 'The embedded library did not load: ' + error;
  });
})();
