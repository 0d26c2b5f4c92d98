// The WebAssembly module as a page loads it: its exports, and its figures
// read back through Module.evaluate. Run with node --test; the module's
// loader is named by Y16INDEX_WASM_MODULE.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const { test } = require('node:test');

const loaderPath = process.env.Y16INDEX_WASM_MODULE;
const createModule = require(loaderPath);
const modulePromise = createModule();

// Bit for bit, NaN included.
function assertSameRecord(actual, expected, label) {
  for (const key of Object.keys(expected)) {
    assert.ok(Object.is(actual[key], expected[key]), `${label}: ${key} is ${actual[key]}, not ${expected[key]}`);
  }
}

test('exports the function and the heap, nothing else', async () => {
  const m = await modulePromise;
  const calls = Object.keys(m).filter((k) => k.startsWith('_') && k !== '___wasm_call_ctors').sort();
  assert.deepStrictEqual(calls, ['_GetIndexofY16', '_free', '_malloc']);
  // The wasm's own export names are minified: count its functions instead.
  const wasm = new WebAssembly.Module(fs.readFileSync(loaderPath.replace(/\.js$/, '.wasm')));
  const functions = WebAssembly.Module.exports(wasm).filter((e) => e.kind === 'function');
  assert.strictEqual(functions.length, 4);
});

test('worked examples give the stated figures', async () => {
  const m = await modulePromise;
  const ramp = Uint16Array.from({ length: 16 }, (_, i) => 10 * Math.floor(i / 4) + (i % 4));
  const halves = Uint16Array.from({ length: 48 }, (_, i) => (i < 24 ? 100 : 40));
  const cases = [
    ['2x2 frame', [1, 2, 3, 4], 2, 2, [0, 0, 2, 2], [0, 0, 2, 2],
     { halfDiff: 2, mean: 2, stdDev: Math.sqrt(1.5), nonUniformity: Math.sqrt(1.5) / 2, contrastToNoise: 0 }],
    ['row-wise truncation', [1, 2, 4, 7, 7, 8], 3, 2, [0, 0, 3, 2], [0, 0, 3, 2], { mean: 4 }],
    ['flat frame', new Uint16Array(1200).fill(1234), 40, 30, [0, 0, 40, 30], [0, 0, 40, 30],
     { halfDiff: 0, mean: 1234, stdDev: 0, nonUniformity: NaN, contrastToNoise: NaN }],
    ['4x4 ramp', ramp, 4, 4, [2, 2, 4, 4], [0, 0, 2, 2], { halfDiff: 20, contrastToNoise: 4.356649189097367 }],
    ['bright top, flat reference', halves, 8, 6, [0, 0, 8, 3], [0, 3, 8, 6],
     { halfDiff: 60, mean: 70, stdDev: 30, contrastToNoise: Infinity }],
    ['threshold 0', [0, 10, 20, 30, 65535, 40], 3, 2, [0, 0, 3, 2], [0, 0, 3, 2],
     { nonUniformity: Math.sqrt(125) / 25 }],
  ];
  for (const [label, samples, width, height, a, b, expected] of cases) {
    assertSameRecord(m.evaluate(Uint16Array.from(samples), width, height, a, b), expected, label);
  }
});

// Integer means row by row, truncating, as the library defines them.
function intMean(samples, width, height) {
  let total = 0;
  for (let y = 0; y < height; ++y) {
    let row = 0;
    for (let x = 0; x < width; ++x) row += samples[y * width + x];
    total += Math.trunc(row / width);
  }
  return Math.trunc(total / height);
}

test('frames larger than the first memory grow it and leave nothing behind', async () => {
  const m = await modulePromise;
  const width = 4096, height = 2048;  // 16 MiB of samples, the first memory's size
  const samples = new Uint16Array(width * height);
  let seed = 12345;
  for (let i = 0; i < samples.length; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    samples[i] = 20000 + (seed >>> 20) + (i % width);
  }
  const first = m.evaluate(samples, width, height, [0, 0, 64, 64], [100, 100, 300, 200]);
  assert.strictEqual(first.mean, intMean(samples, width, height));
  const size = m.HEAPU8.length;
  for (let i = 0; i < 5; ++i) {
    assertSameRecord(m.evaluate(samples, width, height, [0, 0, 64, 64], [100, 100, 300, 200]), first, `call ${i}`);
  }
  assert.strictEqual(m.HEAPU8.length, size);
});

test('a negative rectangle count throws, and the module goes on', async () => {
  const m = await modulePromise;
  const frame = Uint16Array.from([1, 2, 3, 4]);
  assert.throws(() => m.evaluate(frame, 2, 2, [0, 0, -1, 1], [0, 0, 2, 2]));
  assert.strictEqual(m.evaluate(frame, 2, 2, [0, 0, 2, 2], [0, 0, 2, 2]).mean, 2);
});
