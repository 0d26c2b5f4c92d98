/* The loop over a stack of frames, for evaluate_many. A loop in Python pays
 * about a microsecond of ctypes per frame, more than the library takes for a
 * small frame; here a whole stack is one call, which also lets other Python
 * threads run meanwhile (ctypes releases the GIL around the call). The
 * package passes the library's GetIndexofY16, so the loop uses whichever
 * library the package loaded.
 *
 * A stack in any layout is read where it lies: a frame whose samples are
 * native, aligned and back to back goes to the library as it is, any other
 * (big-endian, cropped, strided, unaligned) is first converted into the
 * caller's one-frame scratch buffer, so a stack of any size costs one frame
 * of extra memory. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "GetIndexofY16.h"

#if defined(_WIN32)
#  define STACK_LOOP_API __declspec(dllexport)
#else
#  define STACK_LOOP_API __attribute__((visibility("default")))
#endif

typedef IndexofY16 (*GetIndexFunction)(const uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, int32_t, int32_t, int32_t, int32_t);

/* The byte steps between frames, rows and samples, as numpy's strides. */
typedef struct {
    int64_t frame, row, column;
} Steps;

static int ReadsInPlace(const unsigned char* frame, int32_t width, Steps steps, int swap) {
    return !swap && steps.column == 2 && steps.row == 2 * (int64_t)width &&
           (uintptr_t)frame % sizeof(uint16_t) == 0;
}

static void ConvertFrame(const unsigned char* frame, int32_t width, int32_t height, Steps steps,
                         int swap, uint16_t* out) {
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* row = frame + y * steps.row;
        uint16_t* target = out + (size_t)y * (size_t)width;
        if (steps.column == 2) {
            memcpy(target, row, 2 * (size_t)width);
        } else {
            for (int32_t x = 0; x < width; ++x) memcpy(target + x, row + x * steps.column, 2);
        }
        if (swap) {
            for (int32_t x = 0; x < width; ++x)
                target[x] = (uint16_t)((target[x] << 8) | (target[x] >> 8));
        }
    }
}

/* first: the first sample of frame 0. swap: the samples are in the other byte
 * order. scratch: width x height samples. rects: a's left, top, right,
 * bottom, then b's. */
STACK_LOOP_API void EvaluateStack(GetIndexFunction get_index, const unsigned char* first,
                                  int64_t count, int32_t width, int32_t height, int64_t frame_step,
                                  int64_t row_step, int64_t column_step, int32_t swap,
                                  uint16_t* scratch, const int32_t* rects, IndexofY16* records) {
    const Steps steps = {frame_step, row_step, column_step};
    for (int64_t i = 0; i < count; ++i) {
        const unsigned char* frame = first + i * steps.frame;
        const uint16_t* samples = scratch;
        if (ReadsInPlace(frame, width, steps, swap)) samples = (const uint16_t*)(const void*)frame;
        else ConvertFrame(frame, width, height, steps, swap, scratch);
        records[i] = get_index(samples, rects[0], rects[1], rects[2], rects[3], rects[4], rects[5],
                               rects[6], rects[7], width, height);
    }
}
