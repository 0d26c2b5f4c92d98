/* Writes COUNT thermal-like Y16 frames of WIDTH x HEIGHT to stdout, raw
 * little-endian, for feeding the tool through a pipe runs far longer than a
 * disk would hold. A cycle of 64 frames, each a slope, a warm object that
 * warms up and noise, some with hot pixels, so that the figures vary.
 *   frame_stream COUNT WIDTH HEIGHT | y16index --width WIDTH --height HEIGHT - */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kCycle = 64 };

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: frame_stream COUNT WIDTH HEIGHT\n");
        return 2;
    }
    const unsigned long long count = strtoull(argv[1], NULL, 10);
    const size_t width = strtoul(argv[2], NULL, 10), height = strtoul(argv[3], NULL, 10);
    const size_t samples = width * height;
    uint16_t* frames = malloc(kCycle * samples * sizeof *frames);
    if (frames == NULL) return 1;
    uint32_t state = 7;
    for (size_t f = 0; f < kCycle; ++f) {
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                unsigned v = 8000 + 2 * x + y + (state >> 24) / 2 * (1 + f % 4);
                if (x > width / 3 && x < width * 2 / 3 && y > height / 3 && y < height * 2 / 3)
                    v += 600 + 10 * f;
                frames[f * samples + y * width + x] = (uint16_t)v; /* little-endian hosts */
            }
        }
        if (f % 8 == 0) frames[f * samples + samples / 2] = 65535;
    }
    for (unsigned long long i = 0; i < count; ++i) {
        const char* p = (const char*)(frames + (i % kCycle) * samples);
        size_t left = samples * sizeof *frames;
        while (left > 0) {
            const ssize_t n = write(1, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return 1;
            p += n;
            left -= (size_t)n;
        }
    }
    free(frames);
    return 0;
}
