// The report's WebAssembly module kept in the repository
// (tools/y16index/report/wasm/GetIndexofY16.js and .wasm), loaded as the
// report's page loads it, against the golden records bit for bit. The
// package's tests check the ES module loader beside it. Y16INDEX_SOURCE
// names the repository.
import assert from 'node:assert';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { checkGolden, parseRecords } from './golden.mjs';

const source = process.env.Y16INDEX_SOURCE;
const kept = path.join(source, 'tools', 'y16index', 'report', 'wasm');

test('the kept report module gives the golden records bit for bit', async () => {
  const createGetIndexofY16 = createRequire(import.meta.url)(path.join(kept, 'GetIndexofY16.js'));
  const module = await createGetIndexofY16({ wasmBinary: fs.readFileSync(path.join(kept, 'GetIndexofY16.wasm')) });
  const records = parseRecords(fs.readFileSync(path.join(source, 'tests', 'golden', 'records.txt'), 'utf8'));
  const { wrong, count } = checkGolden(records, (...args) => module.evaluate(...args));
  assert.deepStrictEqual(wrong, []);
  assert.strictEqual(count, records.size);
});
