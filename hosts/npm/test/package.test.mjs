// The package as installed from its tarball, under Node's test runner: what
// it holds, its figures against the golden records bit for bit, and its
// refusals. Run in a project that has installed it; Y16INDEX_SOURCE names
// the repository (for the records, the licence and the header's version).
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { evaluate, init } from 'y16index';
import { checkGolden, parseRecords } from './golden.mjs';

const source = process.env.Y16INDEX_SOURCE;
const installed = path.dirname(fileURLToPath(import.meta.resolve('y16index')));
const readSource = (...parts) => fs.readFileSync(path.join(source, ...parts), 'utf8');
const toSides = ([left, top, right, bottom]) => ({ left, top, right, bottom });

test('the package is the module, its types and the licence, with no dependencies', () => {
  const meta = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
  const header = readSource('include', 'GetIndexofY16.h');
  const version = ['MAJOR', 'MINOR', 'PATCH']
    .map((part) => header.match(new RegExp(`#define GETINDEXOFY16_VERSION_${part} (\\d+)`))[1]).join('.');
  assert.strictEqual(meta.version, version);
  assert.strictEqual(meta.license, 'MIT');
  assert.strictEqual(meta.dependencies, undefined);
  assert.strictEqual(fs.readFileSync(path.join(installed, 'LICENSE'), 'utf8'), readSource('LICENSE'));
  const shipped = fs.readdirSync(installed, { recursive: true }).sort();
  assert.deepStrictEqual(shipped, ['LICENSE', 'README.md', 'index.d.ts', 'index.js', 'package.json', 'wasm',
                                   'wasm/GetIndexofY16.mjs', 'wasm/GetIndexofY16.wasm']);
  const kept = path.join(source, 'tools', 'y16index', 'report', 'wasm', 'GetIndexofY16.wasm');
  assert.ok(fs.readFileSync(path.join(installed, 'wasm', 'GetIndexofY16.wasm')).equals(fs.readFileSync(kept)));
});

test('before init, evaluate says to await it', () => {
  assert.throws(() => evaluate(new Uint16Array(4), 2, 2, toSides([0, 0, 2, 2]), toSides([0, 0, 2, 2])),
                { name: 'Error', message: /await init\(\) first/ });
});

test('loaded from its own folder, it gives the golden records bit for bit', async () => {
  await Promise.all([init(), init()]);  // one module for both
  const records = parseRecords(readSource('tests', 'golden', 'records.txt'));
  const { wrong, count } = checkGolden(records, (samples, width, height, a, b) =>
    evaluate(samples, width, height, toSides(a), toSides(b)));
  assert.deepStrictEqual(wrong, []);
  assert.strictEqual(count, records.size);
});

test('inputs it refuses, with the error each gets; the module goes on', async () => {
  await init();
  const frame = Uint16Array.from([1, 2, 3, 4, 5, 6]);  // 3x2
  const whole = { left: 0, top: 0, right: 3, bottom: 2 };
  const cases = [
    ['samples as a plain array', [[1, 2, 3, 4, 5, 6], 3, 2, whole, whole], TypeError, /Uint16Array/],
    ['samples as an Int16Array', [Int16Array.from(frame), 3, 2, whole, whole], TypeError, /Uint16Array/],
    ['a fractional width', [frame, 2.5, 2, whole, whole], TypeError, /width must be an integer/],
    ['a height given as text', [frame, 3, '2', whole, whole], TypeError, /height must be an integer/],
    ['a rectangle as an array', [frame, 3, 2, [0, 0, 3, 2], whole], TypeError, /rectangle a's .*integers/],
    ['a missing rectangle', [frame, 3, 2, whole, undefined], TypeError, /rectangle b must be an object/],
    ['a fractional side', [frame, 3, 2, whole, { ...whole, right: 1.5 }], TypeError, /rectangle b/],
    ['width 0', [frame, 0, 2, whole, whole], RangeError, /width must be from 1/],
    ['one row', [frame, 6, 1, whole, whole], RangeError, /height must be from 2/],
    ['samples too few', [frame, 3, 3, whole, whole], RangeError, /9 samples, but samples holds 6/],
    ['one extent negative (the library would throw)', [frame, 3, 2, { ...whole, right: -1 }, whole], RangeError,
     /empty or inverted/],
    ['inverted on both axes', [frame, 3, 2, whole, { left: 2, top: 2, right: 1, bottom: 1 }], RangeError,
     /empty or inverted/],
    ['empty', [frame, 3, 2, { ...whole, right: 0 }, whole], RangeError, /empty or inverted/],
    ['outside the frame', [frame, 3, 2, whole, { ...whole, bottom: 3 }], RangeError, /outside the 3x2 frame/],
    ['left of the frame', [frame, 3, 2, { ...whole, left: -1 }, whole], RangeError, /outside/],
  ];
  for (const [label, args, type, message] of cases) {
    assert.throws(() => evaluate(...args), (e) => e instanceof type && message.test(e.message), label);
  }
  // More samples than the frame needs: the first width * height are the frame.
  const longer = Uint16Array.from([1, 2, 3, 4, 5, 6, 60000, 60000]);
  assert.deepStrictEqual(evaluate(longer, 3, 2, whole, whole), evaluate(frame, 3, 2, whole, whole));
  assert.strictEqual(evaluate(frame, 3, 2, whole, whole).mean, 3);
});
