// The live view's page: polls the tool for the run's state, its last rows and
// the latest frame (at most ten a second), draws them, and measures the
// rectangles A and B as dragged on the latest frame with the library itself
// (the WebAssembly module embedded beside this script). The tool's own
// figures keep the command line's rectangles. window.y16index.latest() gives
// the latest frame's index and record, for tests and scripts.
(function () {
  'use strict';

  var FIELDS = ['halfDiff', 'mean', 'stdDev', 'nonUniformity', 'contrastToNoise'];
  var FRAME_INTERVAL = 100, STATE_INTERVAL = 250, PLOTTED = 4096;

  function byId(id) { return document.getElementById(id); }

  function decodeBase64(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Exact: the shortest digits that read back to the same double, as the
  // tool's lines print them; a figure that is not finite comes as null.
  function exact(v) { return v === null ? 'nan' : String(v); }

  function text(element, value) { if (element.textContent !== value) element.textContent = value; }

  var palette = decodeBase64(JSON.parse(byId('y16-data').textContent).palette);
  var module = null;
  var ready = createGetIndexofY16({ wasmBinary: decodeBase64(byId('y16-wasm').textContent) })
    .then(function (m) { module = m; });

  var state = null, frame = null, rects = null, dragged = false, rows = [], rowsEnd = 0;

  // ---- The tables, made once and filled as the answers arrive.
  function makeRows(table, keys, prefix) {
    keys.forEach(function (key) {
      var row = table.insertRow(-1);
      row.id = prefix + key;
      row.innerHTML = '<th></th><td class="n"></td><td></td>';
      row.cells[0].textContent = key;
    });
  }
  makeRows(byId('y16-figures'), FIELDS.concat(['verdict']), 'y16-f-');
  makeRows(byId('y16-counts'), ['evaluated', 'passed', 'failed', 'damaged', 'lost'], 'y16-c-');
  makeRows(byId('y16-dragged'), FIELDS, 'y16-d-');
  function cell(prefix, key) { return byId(prefix + key).cells[1]; }

  function light(passed) {
    var mark = document.createElement('span');
    mark.className = 'light ' + (passed ? 'pass' : 'fail');
    return mark;
  }

  function showState(s) {
    state = s;
    var run = byId('y16-run');
    text(run, (s.label ? 'label ' + s.label + ', ' : '') + 'run ' + s.status + ': ' + s.commandLine);
    run.dataset.status = s.status;
    Object.keys(s.counts).forEach(function (k) { text(cell('y16-c-', k), String(s.counts[k])); });
    var inputs = byId('y16-inputs');
    while (inputs.rows.length < s.inputs.length) inputs.insertRow(-1).innerHTML = '<td></td><td></td>';
    s.inputs.forEach(function (input, i) {
      text(inputs.rows[i].cells[0], input.name);
      text(inputs.rows[i].cells[1], input.kind ? input.kind + ', ' + input.width + 'x' + input.height : 'not opened yet');
    });
    var latest = s.latest;
    if (!latest) return;
    text(byId('y16-heading'), 'Latest frame: ' + latest.frame + ' of ' + latest.input + ' (' + latest.run + ' of the run)');
    FIELDS.forEach(function (k) {
      var c = cell('y16-f-', k), lights = c.nextElementSibling;
      text(c, exact(latest.record[k]));
      lights.textContent = '';
      s.limits.forEach(function (limit, i) {
        if (limit.figure !== k) return;
        var failed = latest.failed.indexOf(i) >= 0;
        lights.append(light(!failed), (limit.isMax ? '\u2264 ' : '\u2265 ') + limit.text + ' ');
      });
    });
    var verdict = byId('y16-f-verdict');
    verdict.hidden = s.limits.length === 0;
    verdict.cells[1].textContent = '';
    if (s.limits.length) {
      var passed = latest.failed.length === 0;
      verdict.cells[1].append(light(passed), passed ? 'pass' : 'fail');
    }
  }

  // ---- The frame, in the report's palette and stretch.
  var canvas = byId('y16-canvas'), svg = byId('y16-overlay');
  svg.style.touchAction = 'none';

  function draw(f) {
    var w = f.shownWidth, h = f.shownHeight, image = y16Colourise(f.pixels, w, h, f.low, f.high, palette);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      var scale = Math.max(1, Math.min(32, Math.floor(768 / f.width), Math.floor(576 / f.height)));
      canvas.style.width = scale * f.width + 'px';
    }
    canvas.getContext('2d').putImageData(image, 0, 0);
    svg.setAttribute('viewBox', '0 0 ' + f.width + ' ' + f.height);
    text(byId('y16-caption'), f.width + 'x' + f.height + (f.step > 1 ? ', shown with every ' + f.step + 'th sample' : '') +
         ', stretched ' + f.low + ' .. ' + f.high + '; frame ' + f.frame + ' (' + f.run + ' of the run)');
  }

  function showFrame(f) {
    var bytes = decodeBase64(f.samples), view = new DataView(bytes.buffer);
    f.pixels = new Uint16Array(f.shownWidth * f.shownHeight);
    for (var i = 0; i < f.pixels.length; ++i) f.pixels[i] = view.getUint16(2 * i, true);  // little-endian
    delete f.samples;
    var first = !frame || frame.width !== f.width || frame.height !== f.height;
    frame = f;
    if (first || !dragged) rects = { a: f.a.slice(), b: f.b.slice() };
    draw(f);
    placeRects();
    measure();
  }

  function placeRects() {
    var size = Math.max(frame.height / 24, 8);
    ['a', 'b'].forEach(function (name) {
      var r = rects[name], box = byId('y16-rect-' + name), label = byId('y16-label-' + name);
      y16PlaceRect(box, r);
      label.setAttribute('x', r[0] + size / 4);
      label.setAttribute('y', r[1] + size);
      label.setAttribute('font-size', size);
    });
    text(byId('y16-args'), '--a ' + rects.a.join(',') + ' --b ' + rects.b.join(','));
  }

  // The rectangles as they stand, measured on the frame shown; a frame shown
  // downsampled is not measured.
  function measure() {
    var heading = byId('y16-dragged-heading');
    if (!module || !frame) return;
    if (frame.step !== 1) {
      text(heading, 'Frame shown downsampled: the page measures on whole frames only');
      return;
    }
    var figures = evaluate(rects.a, rects.b);
    FIELDS.forEach(function (k) { text(cell('y16-d-', k), exact(Number.isFinite(figures[k]) ? figures[k] : null)); });
    text(heading, 'Figures of ' + byId('y16-args').textContent + ' on frame ' + frame.frame);
    heading.dataset.run = String(frame.run);
    heading.dataset.frame = String(frame.frame);
  }

  function evaluate(a, b) {
    if (!module) throw new Error('the library is still loading: await window.y16index.ready first');
    if (!frame || frame.step !== 1) throw new Error('no whole frame to measure on yet');
    var record = module.evaluate(frame.pixels, frame.width, frame.height, a, b), out = {};
    FIELDS.forEach(function (k) { out[k] = record[k]; });
    return out;
  }

  // ---- Dragging: inside a rectangle moves it, its bottom right corner resizes it.
  function framePoint(event) {
    var box = svg.getBoundingClientRect();
    return { x: (event.clientX - box.left) / box.width * frame.width,
             y: (event.clientY - box.top) / box.height * frame.height,
             grip: 8 / box.width * frame.width };
  }
  function clamp(v, lo, hi) { return Math.min(Math.max(v, lo), hi); }

  var drag = null;
  svg.addEventListener('pointerdown', function (event) {
    if (!frame) return;
    var p = framePoint(event);
    ['a', 'b'].some(function (name) {
      var r = rects[name];
      if (p.x < r[0] || p.x > r[2] + p.grip || p.y < r[1] || p.y > r[3] + p.grip) return false;
      var corner = Math.abs(p.x - r[2]) <= p.grip && Math.abs(p.y - r[3]) <= p.grip;
      drag = { name: name, resize: corner, from: p, start: r.slice() };
      return true;
    });
    if (!drag) return;
    svg.setPointerCapture(event.pointerId);
    event.preventDefault();
  });
  svg.addEventListener('pointermove', function (event) {
    if (!drag) return;
    var p = framePoint(event), s = drag.start, r;
    if (drag.resize) {
      r = [s[0], s[1], clamp(Math.round(p.x), s[0] + 1, frame.width), clamp(Math.round(p.y), s[1] + 1, frame.height)];
    } else {
      var dx = clamp(Math.round(p.x - drag.from.x), -s[0], frame.width - s[2]);
      var dy = clamp(Math.round(p.y - drag.from.y), -s[1], frame.height - s[3]);
      r = [s[0] + dx, s[1] + dy, s[2] + dx, s[3] + dy];
    }
    if (r.join() === rects[drag.name].join()) return;
    rects[drag.name] = r;
    dragged = true;
    placeRects();
    measure();
  });
  function release() { drag = null; }
  svg.addEventListener('pointerup', release);
  svg.addEventListener('pointercancel', release);

  y16CopyOnClick(byId('y16-copy'), byId('y16-args'));

  // ---- Rolling plots of the last rows' figures, one a figure.
  var plots = FIELDS.map(function (k) {
    var figure = document.createElement('figure'), caption = document.createElement('figcaption');
    var c = document.createElement('canvas');
    c.className = 'plot';
    c.width = 360;
    c.height = 90;
    caption.textContent = k;
    figure.append(caption, c);
    byId('y16-plots').appendChild(figure);
    return c;
  });

  function plot() {
    FIELDS.forEach(function (k, f) {
      var c = plots[f], g = c.getContext('2d'), lo = Infinity, hi = -Infinity;
      rows.forEach(function (r) { var v = r[f + 1]; if (v !== null) { lo = Math.min(lo, v); hi = Math.max(hi, v); } });
      g.clearRect(0, 0, c.width, c.height);
      if (!(hi >= lo)) return;
      var span = hi > lo ? hi - lo : 1, first = rows[0][0], count = Math.max(rows[rows.length - 1][0] - first, 1);
      g.fillStyle = '#555';
      g.font = '10px sans-serif';
      g.fillText(String(Number(hi.toPrecision(6))), 2, 10);
      g.fillText(String(Number(lo.toPrecision(6))), 2, c.height - 2);
      g.strokeStyle = '#3060c0';
      g.beginPath();
      rows.forEach(function (r, i) {
        if (r[f + 1] === null) return;
        var x = (r[0] - first) / count * (c.width - 1), y = c.height - 12 - (r[f + 1] - lo) / span * (c.height - 24);
        if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
        if (!r[6]) { g.fillStyle = '#d62f2f'; g.fillRect(x - 1, c.height - 4, 2, 4); }
      });
      g.stroke();
    });
  }

  // ---- Polling: one request of each kind at a time, so a slow page asks
  // less often; the tool answers from what it has and never waits.
  function getJson(path) {
    return fetch(path, { cache: 'no-store' }).then(function (response) {
      if (response.status === 204) return null;
      if (!response.ok) throw new Error(path + ': ' + response.status);
      return response.json();
    });
  }
  function every(ms, step) {
    function again() { setTimeout(run, ms); }
    function run() { step().then(again, again); }
    run();
  }
  every(STATE_INTERVAL, function () {
    return Promise.all([getJson('/api/state'), getJson('/api/rows?since=' + rowsEnd)]).then(function (answers) {
      showState(answers[0]);
      var more = answers[1];
      if (more.rows.length) rows = rows.concat(more.rows).slice(-PLOTTED);
      rowsEnd = more.end;
      plot();
    });
  });
  every(FRAME_INTERVAL, function () {
    return getJson('/api/frame' + (frame ? '?have=' + frame.id : '')).then(function (f) { if (f) showFrame(f); });
  });
  ready.then(measure);

  window.y16index = {
    ready: ready.then(function () { return window.y16index; }),
    // The latest frame's place (its input, its index there and in the run)
    // and record, as the tool's JSON line gives them (NaN as null).
    latest: function () {
      if (!state || !state.latest) return null;
      var l = state.latest;
      return { run: l.run, input: l.input, frame: l.frame, record: Object.assign({}, l.record) };
    },
    // The frame shown: its index, and the rectangles as they stand.
    shown: function () { return frame && { run: frame.run, frame: frame.frame, a: rects.a.slice(), b: rects.b.slice() }; },
    evaluate: evaluate,
  };
})();
