/* The baseline of the Python benchmark: a plain C loop calling the library
 * once per frame, as a C host would. frame_step 0 evaluates one frame again
 * and again. */
#include <stdint.h>

#include "GetIndexofY16.h"

__attribute__((visibility("default"))) void EvaluateFramesInC(const uint16_t* frames, int64_t count,
                                                              int64_t frame_step, int32_t width,
                                                              int32_t height, const int32_t* rects,
                                                              IndexofY16* records) {
    for (int64_t i = 0; i < count; ++i)
        records[i] = GetIndexofY16(frames + i * frame_step, rects[0], rects[1], rects[2], rects[3],
                                   rects[4], rects[5], rects[6], rects[7], width, height);
}
