// The machine-readable line every benchmark prints beside its own text, one per figure:
//   RESULT <benchmark> <figure> <value> <unit> [<baseline> <baseline value> <ratio>]
// scripts/bench collects these lines into out/bench/results.json. Names have no spaces.
#pragma once
#include <cstdio>

namespace vumo::bench {

inline void Report(const char* benchmark, const char* figure, double value, const char* unit)
{
    std::printf("RESULT %s %s %.6g %s\n", benchmark, figure, value, unit);
}

// A figure measured against a baseline doing the same work the plain way (raw socket, raw
// write, memcpy); ratio = value / baseline value, in the figure's own unit.
inline void Report(const char* benchmark, const char* figure, double value, const char* unit, const char* baseline,
                   double baselineValue)
{
    std::printf("RESULT %s %s %.6g %s %s %.6g %.4f\n", benchmark, figure, value, unit, baseline, baselineValue,
                baselineValue != 0 ? value / baselineValue : 0.0);
}

} // namespace vumo::bench
