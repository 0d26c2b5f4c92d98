// Run by npm pack: brings into this folder what the package ships from
// elsewhere in the repository, the licence and the WebAssembly module kept
// in tools/y16index/report/wasm/ (built from the library's sources as they
// are; CI checks it).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const wasmDir = path.join(root, 'tools', 'y16index', 'report', 'wasm');
const copies = [
  [path.join(root, 'LICENSE'), path.join(here, 'LICENSE')],
  [path.join(wasmDir, 'GetIndexofY16.mjs'), path.join(here, 'wasm', 'GetIndexofY16.mjs')],
  [path.join(wasmDir, 'GetIndexofY16.wasm'), path.join(here, 'wasm', 'GetIndexofY16.wasm')],
];
fs.mkdirSync(path.join(here, 'wasm'), { recursive: true });
for (const [from, to] of copies) {
  if (!fs.existsSync(from)) {
    console.error(`prepack: ${from} is missing; the package cannot be made without it`);
    process.exit(1);
  }
  fs.copyFileSync(from, to);
}
