// init with the caller's bytes, in a process of its own (the module is loaded
// once per process): what it refuses, and that a refused init can be retried.
import assert from 'node:assert';
import fs from 'node:fs';
import { test } from 'node:test';

import { evaluate, init } from 'y16index';

test('init takes the module\'s bytes, and refuses other things', async () => {
  await assert.rejects(init('GetIndexofY16.wasm'), TypeError);
  await assert.rejects(init(new Uint8Array([0, 97, 115, 109, 9, 9, 9, 9])), WebAssembly.CompileError);
  const bytes = fs.readFileSync(new URL('./wasm/GetIndexofY16.wasm', import.meta.resolve('y16index')));
  await init(new Uint8Array(bytes));
  const r = { left: 0, top: 0, right: 2, bottom: 2 };
  const figures = evaluate(Uint16Array.from([1, 2, 3, 4]), 2, 2, r, r);
  assert.deepStrictEqual(figures, { halfDiff: 2, mean: 2, stdDev: Math.sqrt(1.5), nonUniformity: Math.sqrt(1.5) / 2,
                                    contrastToNoise: 0 });
});
