// The benchmark's statistics and verdicts, which decide whether CI fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "median_interval.h"
#include "verdict.h"

namespace {

// The order statistic k of the 95 % interval, by exact integer binomials:
// the largest k with P(B < k) <= 2.5 %, B ~ Binomial(n, 1/2).
std::size_t exactK(std::size_t n)
{
    std::uint64_t choose = 1;  // C(n, count)
    std::uint64_t below = 0;  // the sum of C(n, i) for i < count
    const std::uint64_t all = std::uint64_t{1} << n;
    std::size_t k = 0;
    for (std::size_t count = 0; count < n; ++count) {
        below += choose;
        // below / 2^n <= 0.025, in integers: 40 * below <= 2^n.
        if (40 * below > all) {
            break;
        }
        k = count + 1;
        choose = choose * (n - count) / (count + 1);
    }
    return k;
}

TEST(MedianInterval, takes_the_order_statistics_of_the_exact_binomial)
{
    for (std::size_t n = 6; n <= 60; ++n) {
        std::vector<double> samples(n);
        std::iota(samples.begin(), samples.end(), 1.0);
        // Out of order, so that the interval's own sort is what orders them.
        std::reverse(samples.begin(), samples.end());
        std::rotate(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n / 3), samples.end());
        const MedianInterval interval = medianInterval(samples);
        const std::size_t k = exactK(n);
        ASSERT_GE(k, 1U) << n;
        EXPECT_TRUE(interval.valid) << n;
        EXPECT_EQ(interval.lower, static_cast<double>(k)) << "x(k) for n = " << n;
        EXPECT_EQ(interval.upper, static_cast<double>(n + 1 - k)) << "x(n + 1 - k) for n = " << n;
        EXPECT_EQ(interval.median, static_cast<double>(n + 1) / 2) << n;
    }
}

TEST(MedianInterval, matches_the_published_table)
{
    // From the usual tables of the sign test's interval: n, k.
    const std::pair<std::size_t, std::size_t> rows[] = {{6, 1}, {9, 2}, {12, 3}, {20, 6}, {30, 10}, {59, 22}};
    for (const auto& [n, k] : rows) {
        std::vector<double> samples(n);
        std::iota(samples.begin(), samples.end(), 1.0);
        const MedianInterval interval = medianInterval(samples);
        EXPECT_EQ(interval.lower, static_cast<double>(k)) << n;
        EXPECT_EQ(interval.upper, static_cast<double>(n + 1 - k)) << n;
    }
}

TEST(MedianInterval, gives_no_interval_below_six_samples)
{
    for (std::size_t n = 1; n < 6; ++n) {
        std::vector<double> samples(n);
        std::iota(samples.begin(), samples.end(), 10.0);
        const MedianInterval interval = medianInterval(samples);
        EXPECT_FALSE(interval.valid) << n;
        EXPECT_EQ(interval.lower, 10.0) << n;
        EXPECT_EQ(interval.upper, 10.0 + static_cast<double>(n - 1)) << n;
    }
    EXPECT_FALSE(medianInterval({}).valid);
}

TEST(Verdict, is_met_only_when_the_whole_interval_is_at_most_the_target)
{
    EXPECT_EQ(judge(0.1, 0.5, 0.5), Verdict::met);
    EXPECT_EQ(judge(0.1, 0.500001, 0.5), Verdict::undecided);
    EXPECT_EQ(judge(0.5, 0.9, 0.5), Verdict::undecided);
    EXPECT_EQ(judge(0.500001, 0.9, 0.5), Verdict::missed);
    EXPECT_EQ(judge(0.1, 0.2, 0.5, false), Verdict::undecided);
    EXPECT_EQ(judge(0.8, 0.9, 0.5, false), Verdict::undecided);
}

TEST(Verdict, fails_the_quick_run_only_past_twice_the_target)
{
    EXPECT_TRUE(failsTheRun(Verdict::missed, 0.6, 0.5, false));
    EXPECT_FALSE(failsTheRun(Verdict::missed, 1.0, 0.5, true));
    EXPECT_TRUE(failsTheRun(Verdict::missed, 1.000001, 0.5, true));
    EXPECT_FALSE(failsTheRun(Verdict::undecided, 5.0, 0.5, false));
    EXPECT_FALSE(failsTheRun(Verdict::met, 0.1, 0.5, true));
}

}  // namespace
