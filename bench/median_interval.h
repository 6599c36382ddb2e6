#ifndef SENDBITS_BENCH_MEDIAN_INTERVAL_H
#define SENDBITS_BENCH_MEDIAN_INTERVAL_H

#include <vector>

// A distribution-free 95 % confidence interval for the median of the
// population the samples come from: the order statistics x(k) and
// x(n + 1 - k) with the largest k for which fewer than k samples fall below
// the median with a probability of at most 2.5 % (the binomial, p = 1/2).
// It assumes nothing of the shape, so it suits skewed timings, paired
// differences among them. Fewer than 6 samples give no interval: lower is
// the smallest, upper the largest, and valid is false.
struct MedianInterval {
    double median;
    double lower;
    double upper;
    bool valid;
};

MedianInterval medianInterval(std::vector<double> samples);

#endif
