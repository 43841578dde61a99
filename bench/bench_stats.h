// Figures the benchmarks take from their rounds.  vltx_benchmark() puts this
// folder on each benchmark's include path.
#ifndef VLTX_BENCH_STATS_H
#define VLTX_BENCH_STATS_H

#include <algorithm>
#include <vector>

namespace bench_stats {

// The middle value of the rounds (the upper one of an even count).
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench_stats

#endif
