// The golden cases (tests/golden) in JavaScript: the same generated frames and
// rectangle pairs as tests/golden/golden_records.cpp, so that a module can be
// checked against tests/golden/records.txt in Node.js and in a browser. The
// generator is tests/support/frames.cpp's SplitMix64, on 32-bit halves; every
// case's name must match the records file's, which checks the transcription.

const TWO_32 = 4294967296;

// a * b mod 2^64, each as [high, low] unsigned 32-bit halves.
function multiply(ah, al, bh, bl) {
  const a0 = al & 0xffff, a1 = al >>> 16, b0 = bl & 0xffff, b1 = bl >>> 16;
  const p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const middle = (p00 >>> 16) + (p01 & 0xffff) + (p10 & 0xffff);
  const low = (((middle & 0xffff) << 16) | (p00 & 0xffff)) >>> 0;
  const carry = p11 + (p01 >>> 16) + (p10 >>> 16) + (middle >>> 16);
  return [(carry + Math.imul(ah, bl) + Math.imul(al, bh)) >>> 0, low];
}

// z ^ (z >> shift), for 0 < shift < 32.
function xorShift(h, l, shift) {
  return [(h ^ (h >>> shift)) >>> 0, (l ^ ((l >>> shift) | (h << (32 - shift)))) >>> 0];
}

export class Random {
  constructor(seed) {
    this.high = Math.floor(seed / TWO_32) >>> 0;
    this.low = seed >>> 0;
  }

  // The next 64 bits as [high, low].
  next() {
    const low = this.low + 0x7f4a7c15;
    this.low = low >>> 0;
    this.high = (this.high + 0x9e3779b9 + (low >= TWO_32 ? 1 : 0)) >>> 0;
    let [h, l] = xorShift(this.high, this.low, 30);
    [h, l] = multiply(h, l, 0xbf58476d, 0x1ce4e5b9);
    [h, l] = xorShift(h, l, 27);
    [h, l] = multiply(h, l, 0x94d049bb, 0x133111eb);
    return xorShift(h, l, 31);
  }

  // next() % m, for m below 2^21.
  nextModulo(m) {
    const [h, l] = this.next();
    return ((h % m) * TWO_32 + l) % m;
  }

  between(lo, hi) {
    return lo + this.nextModulo(hi - lo + 1);
  }

  noise(sigma) {
    let sum = 0;
    for (let i = 0; i < 4; ++i) {
      const [h, l] = this.next();
      sum += (h * 2097152 + (l >>> 11)) * 2 ** -53 - 0.5;  // the top 53 bits
    }
    return sum * sigma * 1.7320508075688772;
  }
}

function clamp(v) {
  return Math.min(65535, Math.max(0, Math.round(v)));  // v >= 0 wherever ties could differ
}

function thermal(width, height, seed) {
  const random = new Random(seed);
  const samples = new Uint16Array(width * height);
  const level = random.between(2000, 16000);
  const gradX = random.noise(300) / Math.max(1, width);
  const gradY = random.noise(300) / Math.max(1, height);
  const sigma = random.between(5, 60);
  const discX = random.between(0, width - 1), discY = random.between(0, height - 1);
  const discR = Math.max(1, Math.min(width, height) / 6);
  const discHeat = random.between(200, 3000);
  const columnOffset = Array.from({ length: width }, () => random.noise(15));
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      let v = level + gradX * x + gradY * y + columnOffset[x] + random.noise(sigma);
      if (Math.hypot(x - discX, y - discY) < discR) v += discHeat;
      const defect = random.nextModulo(10000);
      if (defect === 0) v = 0;
      else if (defect === 1) v = 16383;
      else if (defect === 2) v = 65535;
      samples[y * width + x] = clamp(v);
    }
  }
  return samples;
}

function fullRangeNoise(width, height, seed) {
  const random = new Random(seed);
  return Uint16Array.from({ length: width * height }, () => random.next()[0] >>> 16);
}

function extremes(width, height, seed) {
  const random = new Random(seed);
  return Uint16Array.from({ length: width * height }, () => (random.next()[0] >>> 31 ? 65535 : 0));
}

function bimodal(width, height, seed) {
  const random = new Random(seed);
  return Uint16Array.from({ length: width * height },
                          () => clamp(random.next()[0] >>> 31 ? 300 + random.noise(40) : 65200 + random.noise(40)));
}

function flat(width, height, value) {
  return new Uint16Array(width * height).fill(value);
}

function randomRect(random, width, height) {
  switch (random.between(0, 5)) {
    case 0: {
      const x = random.between(0, width - 1), y = random.between(0, height - 1);
      return [x, y, x + 1, y + 1];
    }
    case 1: {
      const y = random.between(0, height - 1), l = random.between(0, width - 1);
      return [l, y, random.between(l + 1, width), y + 1];
    }
    case 2: {
      const x = random.between(0, width - 1), t = random.between(0, height - 1);
      return [x, t, x + 1, random.between(t + 1, height)];
    }
    case 3:
      return [0, 0, width, height];
    default: {
      const l = random.between(0, width - 1), t = random.between(0, height - 1);
      return [l, t, random.between(l + 1, width), random.between(t + 1, height)];
    }
  }
}

// tests/golden/golden_records.cpp's kSources; for flat frames the seed is the value.
const SOURCES = [
  ['thermal', thermal, 1, 2, 1], ['thermal', thermal, 3, 2, 2], ['thermal', thermal, 7, 3, 3],
  ['thermal', thermal, 16, 16, 4], ['thermal', thermal, 37, 27, 5], ['thermal', thermal, 40, 25, 6],
  ['thermal', thermal, 161, 121, 7], ['thermal', thermal, 384, 288, 8], ['thermal', thermal, 640, 512, 9],
  ['thermal', thermal, 1001, 3, 10], ['thermal', thermal, 1, 4097, 11], ['thermal', thermal, 32768, 2, 12],
  ['noise', fullRangeNoise, 999, 2, 20], ['noise', fullRangeNoise, 40, 25, 21],
  ['noise', fullRangeNoise, 640, 512, 22],
  ['extremes', extremes, 1000, 2, 30], ['extremes', extremes, 50, 40, 31],
  ['bimodal', bimodal, 160, 120, 40], ['bimodal', bimodal, 3072, 3072, 41],
  ['flat', flat, 3, 2, 0], ['flat', flat, 40, 25, 65535], ['flat', flat, 160, 120, 2000],
];

// Each frame with its three rectangle pairs ([left, top, right, bottom]) and
// the cases' names, one frame at a time.
export function* goldenFrames() {
  for (const [kind, make, width, height, seed] of SOURCES) {
    const samples = make(width, height, seed);
    const random = new Random(seed ^ 0x5eed);
    const whole = [0, 0, width, height];
    const some = randomRect(random, width, height);
    const pairs = [[whole, some], [randomRect(random, width, height), randomRect(random, width, height)],
                   [some, randomRect(random, width, height)]];
    yield {
      samples, width, height,
      cases: pairs.map(([a, b]) => ({ name: `${kind} ${width}x${height} seed ${seed} A ${a} B ${b}`, a, b })),
    };
  }
}

export const FIELDS = ['halfDiff', 'mean', 'stdDev', 'nonUniformity', 'contrastToNoise'];

// A record as records.txt writes it: the hex of each field's bits.
export function recordHex(record) {
  const view = new DataView(new ArrayBuffer(8));
  view.setInt32(0, record.halfDiff);
  const fields = [view.getUint32(0).toString(16).padStart(8, '0')];
  for (const key of FIELDS.slice(1)) {
    view.setFloat64(0, record[key]);
    fields.push(view.getBigUint64(0).toString(16).padStart(16, '0'));
  }
  return fields.join(' ');
}

function recordOfHex(hex) {
  const [halfDiff, ...doubles] = hex.split(' ');
  const view = new DataView(new ArrayBuffer(8));
  const record = { halfDiff: Number.parseInt(halfDiff, 16) | 0 };
  doubles.forEach((bits, i) => {
    view.setBigUint64(0, BigInt('0x' + bits));
    record[FIELDS[i + 1]] = view.getFloat64(0);
  });
  return record;
}

// records.txt's text as a Map from case name to record.
export function parseRecords(text) {
  const records = new Map();
  for (const line of text.split('\n')) {
    if (line.trim() === '' || line.startsWith('#')) continue;
    const [name, hex] = line.replace(/\r$/, '').split(' = ');
    records.set(name, recordOfHex(hex));
  }
  return records;
}

// Which fields differ from the expected record, bit for bit; any NaN matches
// any NaN, as in the C++ check.
export function differences(actual, expected) {
  return FIELDS.filter((key) => !(Object.is(actual[key], expected[key]) ||
                                  (Number.isNaN(actual[key]) && Number.isNaN(expected[key]))));
}

// Evaluates every golden case with evaluate(samples, width, height, a, b),
// rectangles as [left, top, right, bottom]; returns the cases whose names or
// figures differ from the records, and how many cases there were.
export function checkGolden(records, evaluate) {
  const wrong = [];
  let count = 0;
  for (const frame of goldenFrames()) {
    for (const c of frame.cases) {
      ++count;
      const expected = records.get(c.name);
      if (!expected) {
        wrong.push(`${c.name}: not in the records`);
        continue;
      }
      const actual = evaluate(frame.samples, frame.width, frame.height, c.a, c.b);
      const differing = differences(actual, expected);
      if (differing.length) wrong.push(`${c.name}: ${differing.join(', ')} = ${recordHex(actual)}`);
    }
  }
  return { wrong, count };
}
