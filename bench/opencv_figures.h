// The same five figures the way an OpenCV user would take them: exact means
// and deviations rather than the row-wise truncating ones, so the values
// differ slightly; the work is the same and that is what is timed.
#pragma once
#include <cstdint>

#include "GetIndexofY16.h"

IndexofY16 OpenCvFigures(const uint16_t* y16, int32_t aLeft, int32_t aTop, int32_t aRight,
                         int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight,
                         int32_t bBottom, int32_t width, int32_t height);
