/*
 * GetIndexofY16.h - quality figures of one raw thermal frame (Y16).
 *
 * A Y16 frame is width x height unsigned 16-bit samples, row-major, rows back
 * to back with no gap: the sample at column x, row y is y16[y * width + x].
 *
 * One call of GetIndexofY16 returns five figures of merit of one frame. Every
 * "integer mean" below is formed row by row with truncation at every division:
 * each row sum is divided by the width (truncating), the row means are added,
 * and their total is divided by the row count (truncating). It is never the
 * exact arithmetic mean, and it is what every figure reports or uses as a
 * centre. All divisions of integers truncate toward zero; every double sum is
 * taken in frame order (row by row, each row in column order), so the figures
 * are the same to the last bit on every machine.
 *
 * CONTRACT
 *
 *   halfDiff        |IntMean(last height/2 rows) - IntMean(first height/2 rows)|.
 *                   For an odd height the middle row takes no part.
 *   mean            IntMean of the whole frame (always an integral value).
 *   stdDev          sqrt( sum over rows of (sum over the row of (v - mean)^2)
 *                   / width, divided by height ): the population deviation
 *                   about `mean`, with the division by the width done per row.
 *   nonUniformity   Let k = (width * height) / 1000. The low cut is the k-th
 *                   smallest sample value, the high cut the k-th largest (for
 *                   k = 0: 0 and 65535). Of the samples v with low < v < high
 *                   (both strict), let m be their truncated integer mean and
 *                   n their count: nonUniformity = sqrt(sum (v - m)^2 / n) / m.
 *                   NaN when no sample lies strictly between the cuts (for
 *                   example a flat frame of 1,000 or more samples).
 *   contrastToNoise (IntMean(A) - IntMean(B)) / Deviation(B about IntMean(B)),
 *                   A the signal and B the reference rectangle; the deviation
 *                   is formed like stdDev, over region B's rows. Signed; +inf or
 *                   -inf for a uniform region B whose mean differs from A's,
 *                   NaN for a uniform B with the same mean.
 *
 * Rectangles are given as left, top, right, bottom in frame coordinates: left
 * and top inclusive, right and bottom exclusive.
 *
 * Limits of the arguments (inside them the figures are exactly as above):
 *   - y16 points to at least width * height readable samples;
 *   - 1 <= width <= 32768, 2 <= height <= 32768, width * height <= 2^31 - 1;
 *   - each rectangle is non-empty and inside the frame:
 *     0 <= left < right <= width, 0 <= top < bottom <= height.
 *
 * Outside the limits the call still never reads outside the frame, never
 * divides by zero and never crashes:
 *   - (right - left) * (bottom - top) negative for either rectangle (exactly
 *     one extent negative): the call throws std::bad_array_new_length before
 *     anything is read. This is the only exception the call raises; a C host
 *     must therefore never pass such a rectangle.
 *   - y16 null, width < 1 or height < 2: halfDiff 0 and the four doubles NaN;
 *     the frame is not read.
 *   - a rectangle that is empty, inverted on both axes or reaches outside the
 *     frame: contrastToNoise NaN, the other four figures as usual.
 *   - width or height above 32768, or more than 2^31 - 1 samples: the same
 *     truncating means and ordered sums, with accumulators wide enough that
 *     nothing wraps.
 * The call needs no heap memory, so it never fails for lack of it.
 *
 * Threads and memory: the library has no state. Any number of threads may call
 * at once, on the same or on different frames, as long as nobody writes to a
 * frame while it is evaluated. The frame is only read. A call needs less than
 * 56 KiB of its thread's stack (the exact sums of up to 2,176 rows and two
 * small histograms of the darkest and brightest samples), so it also runs on
 * threads with small stacks.
 */
#ifndef GETINDEXOFY16_H
#define GETINDEXOFY16_H

#include <stddef.h>
#include <stdint.h>

/* The library's version. CMake's project version is read from these lines,
 * so they are the one place it is set. */
#define GETINDEXOFY16_VERSION_MAJOR 1
#define GETINDEXOFY16_VERSION_MINOR 0
#define GETINDEXOFY16_VERSION_PATCH 0

#if defined(_WIN32)
#  if defined(GETINDEXOFY16_BUILDING)
#    define GETINDEXOFY16_API __declspec(dllexport)
#  else
#    define GETINDEXOFY16_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define GETINDEXOFY16_API __attribute__((visibility("default")))
#else
#  define GETINDEXOFY16_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The result record: 40 bytes, natural alignment, returned by value. */
typedef struct IndexofY16 {
    int32_t halfDiff;       /* offset 0 (4 bytes of padding follow) */
    double mean;            /* offset 8 */
    double stdDev;          /* offset 16 */
    double nonUniformity;   /* offset 24 */
    double contrastToNoise; /* offset 32 */
} IndexofY16;

GETINDEXOFY16_API IndexofY16 GetIndexofY16(const uint16_t* y16, int32_t aLeft, int32_t aTop,
                                           int32_t aRight, int32_t aBottom, int32_t bLeft,
                                           int32_t bTop, int32_t bRight, int32_t bBottom,
                                           int32_t width, int32_t height);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is part of the ABI that C#, Python and other hosts rely on. */
#if defined(__cplusplus)
static_assert(sizeof(IndexofY16) == 40, "IndexofY16 must be 40 bytes");
static_assert(offsetof(IndexofY16, halfDiff) == 0, "halfDiff at 0");
static_assert(offsetof(IndexofY16, mean) == 8, "mean at 8");
static_assert(offsetof(IndexofY16, stdDev) == 16, "stdDev at 16");
static_assert(offsetof(IndexofY16, nonUniformity) == 24, "nonUniformity at 24");
static_assert(offsetof(IndexofY16, contrastToNoise) == 32, "contrastToNoise at 32");
#else
/* C99 has no static_assert: a negative array size stops the build instead. */
typedef char IndexofY16_size_is_40[sizeof(IndexofY16) == 40 ? 1 : -1];
typedef char
    IndexofY16_offsets_ok[(offsetof(IndexofY16, halfDiff) == 0 && offsetof(IndexofY16, mean) == 8 &&
                           offsetof(IndexofY16, stdDev) == 16 &&
                           offsetof(IndexofY16, nonUniformity) == 24 &&
                           offsetof(IndexofY16, contrastToNoise) == 32)
                              ? 1
                              : -1];
#endif

#endif /* GETINDEXOFY16_H */
