/* The library's own time for the frames of a raw file: the file is read into
 * memory first, then every frame is evaluated in one thread, with the tool's
 * default rectangles. Prints the seconds of the evaluation alone.
 * usage: library_loop FILE WIDTH HEIGHT */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "GetIndexofY16.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: library_loop FILE WIDTH HEIGHT\n");
        return 2;
    }
    const int32_t width = atoi(argv[2]), height = atoi(argv[3]);
    FILE* file = fopen(argv[1], "rb");
    if (!file || width < 4 || height < 4) return 1;
    fseek(file, 0, SEEK_END);
    const long bytes = ftell(file);
    fseek(file, 0, SEEK_SET);
    const size_t frame = (size_t)width * (size_t)height;
    const size_t frames = (size_t)bytes / (frame * 2);
    uint16_t* samples = malloc(frames * frame * 2);
    if (!samples || fread(samples, 2, frames * frame, file) != frames * frame) return 1;
    fclose(file);
    /* The tool's defaults: A a quarter-size box at the centre, B the same top left. */
    const int32_t w = width / 4, h = height / 4, l = (width - w) / 2, t = (height - h) / 2;
    struct timespec start, end;
    double keep = 0;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t i = 0; i < frames; ++i) {
        const IndexofY16 r =
            GetIndexofY16(samples + i * frame, l, t, l + w, t + h, 0, 0, w, h, width, height);
        keep += r.mean;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.6f %zu %g\n",
           (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9, frames,
           keep);
    free(samples);
    return 0;
}
