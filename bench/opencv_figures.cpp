/*
 * Takes the five figures one after another with whole-matrix OpenCV calls on a view of the
 * caller's samples, which are read in place; the trimmed figure goes through a full histogram and
 * a mask.
 */
#include "opencv_figures.h"

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

IndexofY16 OpenCvFigures(const uint16_t* y16, int32_t aLeft, int32_t aTop, int32_t aRight,
                         int32_t aBottom, int32_t bLeft, int32_t bTop, int32_t bRight,
                         int32_t bBottom, int32_t width, int32_t height) {
    const cv::Mat frame(height, width, CV_16UC1, const_cast<uint16_t*>(y16));
    const int half = height / 2;
    IndexofY16 r{};
    const double upper = cv::mean(frame.rowRange(0, half))[0];
    // For an odd height the middle row is in neither half.
    const double lower = cv::mean(frame.rowRange(height - half, height))[0];
    r.halfDiff = static_cast<int32_t>(std::fabs(lower - upper));

    cv::Scalar mean, dev;
    cv::meanStdDev(frame, mean, dev);
    r.mean = mean[0];
    r.stdDev = dev[0];

    cv::Mat hist;
    const int bins = 65536;
    const float range[] = {0.0f, 65536.0f};
    const float* ranges[] = {range};
    const int channel = 0;
    cv::calcHist(&frame, 1, &channel, cv::Mat(), hist, 1, &bins, ranges);
    const double k = static_cast<double>(width) * height / 1000;
    int low = 0, high = 65535;
    // Each cut is the first level from its end where the running count reaches a thousandth of the
    // samples: 327.68 for 640 x 512, so the 328th sample.
    for (double running = 0; low < 65535 && (running += hist.at<float>(low)) < k;) ++low;
    for (double running = 0; high > 0 && (running += hist.at<float>(high)) < k;) --high;
    cv::Mat accepted;
    // Both cut levels are left out. On a flat frame of 5000 the bounds become 5001 and 4999, and
    // the mask is empty.
    cv::inRange(frame, cv::Scalar(low + 1), cv::Scalar(high - 1), accepted);
    cv::meanStdDev(frame, mean, dev, accepted);
    r.nonUniformity = dev[0] / mean[0];

    const cv::Mat a = frame(cv::Range(aTop, aBottom), cv::Range(aLeft, aRight));
    const cv::Mat b = frame(cv::Range(bTop, bBottom), cv::Range(bLeft, bRight));
    cv::meanStdDev(b, mean, dev);
    r.contrastToNoise = (cv::mean(a)[0] - mean[0]) / dev[0];
    return r;
}
