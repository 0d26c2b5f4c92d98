/* r = y16index(frame, a, b): the five figures of one Y16 frame, for MATLAB
 * and Octave.
 *
 *   frame  a uint16 matrix of H rows by W columns, the frame as the camera
 *          wrote it: frame(y + 1, x + 1) is the sample in row y, column x.
 *   a, b   the signal and the reference rectangle, [left top right bottom],
 *          counted from 0 with right and bottom exclusive, as the library
 *          counts them: a covers frame(top + 1 : bottom, left + 1 : right).
 *   r      a struct: halfDiff (int32), mean, stdDev, nonUniformity and
 *          contrastToNoise (double).
 *
 * Every argument is checked before the library is called, so that a bad one
 * is a MATLAB error with an identifier (y16index:usage, y16index:badType,
 * y16index:badSize, y16index:badRect) and never the library's C++
 * exception, which would end the host.
 */
#include <math.h>
#include <stdint.h>

#include "GetIndexofY16.h"
#include "mex.h"

typedef struct {
    int32_t left, top, right, bottom;
} Rect;

/* Element i of a real numeric array, as a double. */
static double ElementAt(const mxArray* array, size_t i) {
    const void* data = mxGetData(array);
    switch (mxGetClassID(array)) {
        case mxDOUBLE_CLASS: return ((const double*)data)[i];
        case mxSINGLE_CLASS: return ((const float*)data)[i];
        case mxINT8_CLASS: return ((const int8_T*)data)[i];
        case mxUINT8_CLASS: return ((const uint8_T*)data)[i];
        case mxINT16_CLASS: return ((const int16_T*)data)[i];
        case mxUINT16_CLASS: return ((const uint16_T*)data)[i];
        case mxINT32_CLASS: return ((const int32_T*)data)[i];
        case mxUINT32_CLASS: return ((const uint32_T*)data)[i];
        case mxINT64_CLASS: return (double)((const int64_T*)data)[i];
        case mxUINT64_CLASS: return (double)((const uint64_T*)data)[i];
        default: return NAN; /* not reached: the class is checked first */
    }
}

static Rect RectangleOf(const mxArray* array, const char* name, int32_t width, int32_t height) {
    double v[4];
    Rect r;
    size_t i;
    if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array))
        mexErrMsgIdAndTxt("y16index:badType",
                          "rectangle %s must be a real numeric vector [left top right bottom]",
                          name);
    if (mxGetNumberOfElements(array) != 4)
        mexErrMsgIdAndTxt("y16index:badRect",
                          "rectangle %s must have 4 elements [left top right bottom], not %lu",
                          name, (unsigned long)mxGetNumberOfElements(array));
    for (i = 0; i < 4; ++i) {
        v[i] = ElementAt(array, i);
        if (!(v[i] == floor(v[i]) && v[i] >= INT32_MIN && v[i] <= INT32_MAX))
            mexErrMsgIdAndTxt("y16index:badRect",
                              "rectangle %s must hold whole numbers [left top right bottom]", name);
    }
    r.left = (int32_t)v[0];
    r.top = (int32_t)v[1];
    r.right = (int32_t)v[2];
    r.bottom = (int32_t)v[3];
    /* Inside these bounds both extents are positive: the library's one
       exception, for exactly one negative extent, cannot happen. */
    if (!(r.left < r.right && r.top < r.bottom))
        mexErrMsgIdAndTxt("y16index:badRect",
                          "rectangle %s = [%d %d %d %d] is empty or inverted: needs left < right "
                          "and top < bottom",
                          name, r.left, r.top, r.right, r.bottom);
    if (!(r.left >= 0 && r.right <= width && r.top >= 0 && r.bottom <= height))
        mexErrMsgIdAndTxt("y16index:badRect",
                          "rectangle %s = [%d %d %d %d] reaches outside the frame: needs "
                          "0 <= left < right <= %d and 0 <= top < bottom <= %d (counted from 0, "
                          "right and bottom exclusive)",
                          name, r.left, r.top, r.right, r.bottom, width, height);
    return r;
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    static const char* fields[] = {"halfDiff", "mean", "stdDev", "nonUniformity",
                                   "contrastToNoise"};
    const mxArray* frame;
    size_t rows, columns, x, y;
    int32_t width, height;
    Rect a, b;
    const uint16_t* columnMajor;
    uint16_t* rowMajor;
    IndexofY16 r;
    mxArray* halfDiff;

    if (nrhs != 3 || nlhs > 1)
        mexErrMsgIdAndTxt("y16index:usage", "usage: r = y16index(frame, a, b)");
    frame = prhs[0];
    if (!mxIsUint16(frame) || mxIsComplex(frame) || mxIsSparse(frame) ||
        mxGetNumberOfDimensions(frame) != 2)
        mexErrMsgIdAndTxt("y16index:badType",
                          "frame must be a real 2-D uint16 matrix of rows by columns, "
                          "as the camera wrote it");
    rows = mxGetM(frame);
    columns = mxGetN(frame);
    if (columns < 1 || rows < 2)
        mexErrMsgIdAndTxt("y16index:badSize",
                          "a frame needs at least 1 column and 2 rows, got %lu x %lu",
                          (unsigned long)rows, (unsigned long)columns);
    if (columns > INT32_MAX || rows > INT32_MAX)
        mexErrMsgIdAndTxt("y16index:badSize", "a frame has at most %d rows and %d columns",
                          INT32_MAX, INT32_MAX);
    width = (int32_t)columns;
    height = (int32_t)rows;
    a = RectangleOf(prhs[1], "a", width, height);
    b = RectangleOf(prhs[2], "b", width, height);

    /* MATLAB keeps a matrix column by column; the library reads rows back
       to back. mxMalloc's memory is freed by the host if the call fails. */
    columnMajor = (const uint16_t*)mxGetData(frame);
    rowMajor = (uint16_t*)mxMalloc(rows * columns * sizeof *rowMajor);
    for (x = 0; x < columns; ++x)
        for (y = 0; y < rows; ++y) rowMajor[y * columns + x] = columnMajor[x * rows + y];
    r = GetIndexofY16(rowMajor, a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
                      width, height);
    mxFree(rowMajor);

    plhs[0] = mxCreateStructMatrix(1, 1, 5, fields);
    halfDiff = mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL);
    *(int32_t*)mxGetData(halfDiff) = r.halfDiff;
    mxSetField(plhs[0], 0, "halfDiff", halfDiff);
    mxSetField(plhs[0], 0, "mean", mxCreateDoubleScalar(r.mean));
    mxSetField(plhs[0], 0, "stdDev", mxCreateDoubleScalar(r.stdDev));
    mxSetField(plhs[0], 0, "nonUniformity", mxCreateDoubleScalar(r.nonUniformity));
    mxSetField(plhs[0], 0, "contrastToNoise", mxCreateDoubleScalar(r.contrastToNoise));
}
