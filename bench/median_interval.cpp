/*
 * Sorts its own copy of the samples, then sums the binomial's lower tail to pick the two order
 * statistics that bound the median.
 */
#include "median_interval.h"

#include <algorithm>
#include <cmath>

MedianInterval medianInterval(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    if (n == 0) {
        return {0, 0, 0, false};
    }
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    // P(B < k) for B ~ Binomial(n, 1/2), summed term by term in logarithms.
    std::size_t k = 0;
    double below = 0;
    for (std::size_t count = 0; count < n; ++count) {
        // In logarithms because n! overflows a double from n = 171.
        const double logTerm = std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(count) + 1)
            - std::lgamma(static_cast<double>(n - count) + 1) - static_cast<double>(n) * std::log(2.0);
        below += std::exp(logTerm);
        if (below > 0.025) {
            break;
        }
        k = count + 1;
    }
    if (k == 0) {
        return {median, samples.front(), samples.back(), false};
    }
    // Ranks count from 1, indices from 0: n = 9 gives k = 2, so samples[1] and samples[7].
    return {median, samples[k - 1], samples[n - k], true};
}
