#pragma once
// Percentiles of the times a benchmark took.
#include <algorithm>
#include <vector>

namespace benchstats {

// The value at fraction `p` (0..1) of the sorted times; 0 for none.
inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace benchstats
