/* A minimal C host: makes a camera-like 640 x 512 frame, evaluates it and
 * prints the five figures. Optionally reads a raw little-endian Y16 frame:
 *   evaluate_frame [FILE WIDTH HEIGHT]
 */
#include <stdio.h>
#include <stdlib.h>

#include "GetIndexofY16.h"

/* A warm disc on a gently sloping background, with a little noise. */
static void make_frame(uint16_t* frame, int32_t width, int32_t height) {
    uint32_t state = 12345u;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            int32_t dx = x - width / 2, dy = y - height / 2;
            int32_t v = 8000 + x + y / 2 + (int32_t)(state >> 28);
            if (dx * dx + dy * dy < (height / 6) * (height / 6)) v += 1500;
            frame[(size_t)y * width + x] = (uint16_t)v;
        }
    }
}

static int read_frame(const char* path, uint16_t* frame, size_t samples) {
    FILE* file = fopen(path, "rb");
    if (!file) return 0;
    unsigned char pair[2];
    size_t i = 0;
    while (i < samples && fread(pair, 1, 2, file) == 2)
        frame[i++] = (uint16_t)(pair[0] | pair[1] << 8);
    fclose(file);
    return i == samples;
}

int main(int argc, char** argv) {
    int32_t width = 640, height = 512;
    if (argc == 4) {
        width = atoi(argv[2]);
        height = atoi(argv[3]);
    } else if (argc != 1) {
        fprintf(stderr, "usage: %s [FILE WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    if (width < 1 || height < 2 || width > 32768 || height > 32768) {
        fprintf(stderr, "a frame must be 1 to 32768 wide and 2 to 32768 high\n");
        return 2;
    }
    uint16_t* frame = malloc((size_t)width * height * sizeof *frame);
    if (!frame) return 1;
    if (argc == 4) {
        if (!read_frame(argv[1], frame, (size_t)width * height)) {
            fprintf(stderr, "%s: cannot read %d x %d samples\n", argv[1], width, height);
            free(frame);
            return 1;
        }
    } else {
        make_frame(frame, width, height);
    }

    /* Signal: the centre of the frame; reference: the top-left corner. */
    IndexofY16 r =
        GetIndexofY16(frame, width * 2 / 5, height * 2 / 5, width * 3 / 5, height * 3 / 5, 0, 0,
                      width / 5 + 1, height / 5 + 1, width, height);
    printf("halfDiff        %d\n", r.halfDiff);
    printf("mean            %.17g\n", r.mean);
    printf("stdDev          %.17g\n", r.stdDev);
    printf("nonUniformity   %.17g\n", r.nonUniformity);
    printf("contrastToNoise %.17g\n", r.contrastToNoise);
    free(frame);
    return 0;
}
