/* The loop over a stack of frames, for evaluate_many. A loop in Python pays
 * about a microsecond of ctypes per frame, more than the library takes for a
 * small frame; here a whole stack is one call, which also lets other Python
 * threads run meanwhile. The package passes the library's GetIndexofY16, so
 * the loop uses whichever library the package loaded. */
#include <stddef.h>
#include <stdint.h>

#include "GetIndexofY16.h"

#if defined(_WIN32)
#  define STACK_LOOP_API __declspec(dllexport)
#else
#  define STACK_LOOP_API __attribute__((visibility("default")))
#endif

typedef IndexofY16 (*GetIndexFunction)(const uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, int32_t, int32_t, int32_t, int32_t);

/* rects: a's left, top, right, bottom, then b's. frames: count frames of
 * width x height samples back to back. */
STACK_LOOP_API void EvaluateStack(GetIndexFunction get_index, const uint16_t* frames, int64_t count,
                                  int32_t width, int32_t height, const int32_t* rects,
                                  IndexofY16* records) {
    const size_t frame_samples = (size_t)width * (size_t)height;
    for (int64_t i = 0; i < count; ++i)
        records[i] = get_index(frames + (size_t)i * frame_samples, rects[0], rects[1], rects[2],
                               rects[3], rects[4], rects[5], rects[6], rects[7], width, height);
}
