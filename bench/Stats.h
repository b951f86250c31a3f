// SPDX-License-Identifier: MIT
// Median and spread of repeated measurements, and a Markdown row for them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Collects timings in the order they arrive and recomputes each statistic from them on request.
// The free functions turn the results into text with a unit, and Row prints one finished table
// line to stdout.
struct Samples {
    std::vector<double> values;

    void Add(double v) { values.push_back(v); }
    double Median() const
    {
        if (values.empty()) return 0;
        // Sorts a copy, so values keeps its insertion order and the method can be const.
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        // An even count averages the middle two: 1, 2, 4, 9 gives 3.
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double Min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    std::string Spread(const char* unit) const
    {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.1f–%.1f %s (n=%zu)", Min(), Max(), unit, values.size());
        return buf;
    }
};

inline std::string Fixed(double v, const char* unit)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, unit);
    return buf;
}

// | what | ours | spread | peer | spread | ratio | goal |
inline void Row(const std::string& what, const Samples& ours, const Samples* peer, const char* unit,
                const std::string& goal)
{
    std::string ratio = "–";
    // Without a peer, or with an empty one (median 0), the dash stays and nothing is divided by
    // zero.
    if (peer && peer->Median() > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f×", ours.Median() / peer->Median());
        ratio = buf;
    }
    // The temporary strings live until printf returns, so their c_str() pointers stay valid.
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", what.c_str(), Fixed(ours.Median(), unit).c_str(),
                ours.Spread(unit).c_str(), peer ? Fixed(peer->Median(), unit).c_str() : "–",
                peer ? peer->Spread(unit).c_str() : "–", ratio.c_str(), goal.c_str());
}
