/* A plain C host built against the installed library through pkg-config.
   Checks the worked example: the 4 x 4 frame with sample 10 * y + x. */
#include <stdio.h>
#include "GetIndexofY16.h"

int main(void) {
    uint16_t frame[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) frame[y * 4 + x] = (uint16_t)(10 * y + x);

    const IndexofY16 r = GetIndexofY16(frame, 2, 2, 4, 4, 0, 0, 2, 2, 4, 4);
    printf("%d %.17g %.17g %.17g %.17g\n", r.halfDiff, r.mean, r.stdDev, r.nonUniformity,
           r.contrastToNoise);
    const int ok = r.halfDiff == 20 && r.mean == 16.0 && r.stdDev == 11.247221879201993 &&
                   r.nonUniformity == 0.6326378747020266 && r.contrastToNoise == 4.356649189097367;
    if (!ok) fprintf(stderr, "c host: figures differ from the worked example\n");
    return ok ? 0 : 1;
}
