/** A rectangle of the frame in samples; right and bottom are exclusive. */
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The five figures of one frame, as libGetIndexofY16 returns them. */
export interface Figures {
  /** The level difference between the lower and the upper half of the frame (an integer). */
  halfDiff: number;
  /** The integer mean of the frame. */
  mean: number;
  /** The deviation of the frame about that mean, per row. */
  stdDev: number;
  /** The relative spread once the darkest and brightest 0.1 % are cut; NaN when none lie between the cuts. */
  nonUniformity: number;
  /** How many noise units of rectangle B the level of rectangle A stands above B's. */
  contrastToNoise: number;
}

/**
 * Loads the WebAssembly module: from `bytes` (the contents of
 * GetIndexofY16.wasm) when given, otherwise from the package's own folder
 * (read from disk under Node.js, fetched in a browser). Later calls return the
 * same promise. Rejects with a TypeError when `bytes` is not an ArrayBuffer or
 * typed array, and with WebAssembly.CompileError when they are not the module.
 */
export function init(bytes?: ArrayBuffer | ArrayBufferView): Promise<void>;

/**
 * The figures of one frame: `samples` row by row, `width * height` of them
 * (more are ignored); `a` the signal rectangle and `b` the reference
 * rectangle, each inside the frame and non-empty.
 * Throws Error before init() has resolved; TypeError when samples is not a
 * Uint16Array or a size or side is not an integer; RangeError when width < 1,
 * height < 2, samples are too few, or a rectangle is empty, inverted or
 * reaches outside the frame.
 */
export function evaluate(samples: Uint16Array, width: number, height: number, a: Rect, b: Rect): Figures;
