// y16index: the five quality figures of one raw Y16 thermal frame, computed by
// libGetIndexofY16 built for WebAssembly, to the same bits as the native
// library. await init() once, then call evaluate() as often as needed.
import createGetIndexofY16 from './wasm/GetIndexofY16.mjs';

const INT32_MAX = 2147483647;
let loading = null;  // init's promise, kept so that every caller waits for the one module
let library = null;  // the module, once loaded

// The .wasm beside this file: read from disk under Node.js, fetched elsewhere.
async function ownModuleBytes() {
  const url = new URL('./wasm/GetIndexofY16.wasm', import.meta.url);
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions && process.versions.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`y16index: fetching ${url} failed: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

async function load(bytes) {
  if (bytes === undefined) bytes = await ownModuleBytes();
  else if (!(bytes instanceof ArrayBuffer || ArrayBuffer.isView(bytes))) {
    throw new TypeError(`y16index: init takes the module's bytes (an ArrayBuffer or a typed array), got ${kindOf(bytes)}`);
  }
  // Compiled here, so that bad bytes reject init with the engine's CompileError.
  const compiled = await WebAssembly.compile(bytes);
  return new Promise((resolve, reject) => {
    createGetIndexofY16({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled), reject);
        return {};
      },
    }).then(resolve, reject);
  });
}

// Loads the module: from `bytes` (the contents of GetIndexofY16.wasm) when
// given, otherwise from the package's own folder. Later calls return the same
// promise; after a failure, the next call tries again.
export function init(bytes) {
  if (!loading) {
    loading = load(bytes).then((m) => { library = m; });
    loading.catch(() => { loading = null; });
  }
  return loading;
}

function kindOf(value) {
  return value === null || typeof value !== 'object' ? String(value) : Object.prototype.toString.call(value);
}

function checkSize(name, value, least) {
  if (!Number.isInteger(value)) throw new TypeError(`y16index: ${name} must be an integer, got ${kindOf(value)}`);
  if (value < least || value > INT32_MAX) {
    throw new RangeError(`y16index: ${name} must be from ${least} to ${INT32_MAX}, got ${value}`);
  }
}

// [left, top, right, bottom] of a rectangle inside the frame. An empty or
// inverted rectangle is refused too: one with a single negative extent would
// make the library throw.
function sidesOf(name, r, width, height) {
  if (r === null || typeof r !== 'object') {
    throw new TypeError(`y16index: rectangle ${name} must be an object {left, top, right, bottom}, got ${kindOf(r)}`);
  }
  const sides = [r.left, r.top, r.right, r.bottom];
  const shown = `{left: ${r.left}, top: ${r.top}, right: ${r.right}, bottom: ${r.bottom}}`;
  if (!sides.every(Number.isInteger)) {
    throw new TypeError(`y16index: rectangle ${name}'s left, top, right and bottom must be integers, got ${shown}`);
  }
  if (!(r.left < r.right && r.top < r.bottom)) {
    throw new RangeError(`y16index: rectangle ${name} ${shown} is empty or inverted: needs left < right and top < bottom`);
  }
  if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height) {
    throw new RangeError(`y16index: rectangle ${name} ${shown} reaches outside the ${width}x${height} frame`);
  }
  return sides;
}

// The figures of one frame: samples row by row, width * height of them
// (more are ignored); a the signal rectangle, b the reference rectangle, each
// {left, top, right, bottom} with right and bottom exclusive.
export function evaluate(samples, width, height, a, b) {
  if (!library) throw new Error('y16index: the module is not loaded: await init() first');
  if (!(samples instanceof Uint16Array)) {
    throw new TypeError(`y16index: samples must be a Uint16Array, got ${kindOf(samples)}`);
  }
  checkSize('width', width, 1);
  checkSize('height', height, 2);
  const count = width * height;
  if (count > INT32_MAX) throw new RangeError(`y16index: a ${width}x${height} frame has more than ${INT32_MAX} samples`);
  if (samples.length < count) {
    throw new RangeError(`y16index: a ${width}x${height} frame has ${count} samples, but samples holds ${samples.length}`);
  }
  const sidesA = sidesOf('a', a, width, height);
  const sidesB = sidesOf('b', b, width, height);
  return library.evaluate(samples.subarray(0, count), width, height, sidesA, sidesB);
}
