// A TypeScript program using the installed package as its declarations
// describe it; the stage type-checks it with tsconfig.json beside it. The
// misuses marked as expected errors must be refused, or the check fails.
import { evaluate, init, type Figures, type Rect } from 'y16index';

await init();
await init(new Uint8Array(8));
const frame = new Uint16Array(6);
const whole: Rect = { left: 0, top: 0, right: 3, bottom: 2 };
const figures: Figures = evaluate(frame, 3, 2, whole, whole);
const mean: number = figures.mean;
console.log(mean + figures.halfDiff + figures.stdDev + figures.nonUniformity + figures.contrastToNoise);

// @ts-expect-error samples must be a Uint16Array
evaluate([1, 2, 3, 4, 5, 6], 3, 2, whole, whole);
// @ts-expect-error rectangles are {left, top, right, bottom}
evaluate(frame, 3, 2, [0, 0, 3, 2], whole);
// @ts-expect-error init takes bytes, not a path
await init('GetIndexofY16.wasm');
// @ts-expect-error the figures have no other field
console.log(figures.median);
