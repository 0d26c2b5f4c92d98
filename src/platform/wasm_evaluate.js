// Appended to the WebAssembly module's loader: Module.evaluate(samples, width,
// height, a, b) places a frame in the module's memory, calls GetIndexofY16 and
// reads the record back. samples: a Uint16Array of width * height samples,
// row-major; a and b: [left, top, right, bottom].
Module['evaluate'] = function (samples, width, height, a, b) {
  // wasm32 returns the 40-byte record through a pointer passed first.
  var record = _malloc(40);
  var frame = _malloc(Math.max(2, samples.length * 2));
  try {
    if (!record || !frame) throw new RangeError('no room for a frame of ' + samples.length + ' samples');
    // Read the views only now: _malloc may have grown the memory.
    HEAPU16.set(samples, frame >> 1);
    _GetIndexofY16(record, frame, a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], width, height);
    return {
      halfDiff: HEAP32[record >> 2],
      mean: HEAPF64[(record + 8) >> 3],
      stdDev: HEAPF64[(record + 16) >> 3],
      nonUniformity: HEAPF64[(record + 24) >> 3],
      contrastToNoise: HEAPF64[(record + 32) >> 3],
    };
  } finally {
    _free(frame);
    _free(record);
  }
};
