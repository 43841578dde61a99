// One line per benchmark figure, the same for every benchmark of the bench
// target: what was measured, its ratio (or count) to the peer, the target,
// and met, MISSED or (without a target) reported; then the figures it comes
// from.  vltx_benchmark() puts this folder on each benchmark's include path.
//
//   bench_row::ratio("idle get round trip", ours / bare, bench_row::at_most(1.5),
//                    "mean %.1f us, bare ping-pong mean %.1f us", ours, bare);
//   idle get round trip                            ratio     1.95   target <= 1.5     MISSED     mean 12.1 us, ...
#ifndef VLTX_BENCH_ROW_H
#define VLTX_BENCH_ROW_H

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace bench_row {

// What a figure must be, or none (only reported).
struct Target {
    enum Kind { AtMost, AtLeast, Within, None } kind;
    double low, high;

    bool met(double v) const
    {
        switch (kind) {
        case AtMost: return v <= high;
        case AtLeast: return v >= low;
        case Within: return v >= low && v <= high;
        case None: break;
        }
        return true;
    }
};

inline Target at_most(double t) { return {Target::AtMost, t, t}; }
inline Target at_least(double t) { return {Target::AtLeast, t, t}; }
inline Target within(double low, double high) { return {Target::Within, low, high}; }
inline Target reported() { return {Target::None, 0, 0}; }

// Prints the row; true when the target is met (or there is none).  `measure`
// names the figure ("ratio", "count"), printed with `digits` decimals.
inline bool vrow(const char *what, const char *measure, double value, int digits, Target target, const char *detail,
                 va_list args)
{
    char goal[48];
    switch (target.kind) {
    case Target::AtMost:
        if (target.high == 0)
            snprintf(goal, sizeof goal, "0");
        else
            snprintf(goal, sizeof goal, "<= %g", target.high);
        break;
    case Target::AtLeast: snprintf(goal, sizeof goal, ">= %g", target.low); break;
    case Target::Within: snprintf(goal, sizeof goal, "%g..%g", target.low, target.high); break;
    case Target::None: snprintf(goal, sizeof goal, "none"); break;
    }
    const bool met = !std::isnan(value) && target.met(value);
    const char *verdict = target.kind == Target::None ? "reported" : met ? "met" : "MISSED";
    printf("%-46s %-5s %8.*f   target %-10s %-8s   ", what, measure, digits, value, goal, verdict);
    vprintf(detail, args);
    printf("\n");
    fflush(stdout);
    return met;
}

__attribute__((format(printf, 6, 7))) inline bool row(const char *what, const char *measure, double value, int digits,
                                                      Target target, const char *detail, ...)
{
    va_list args;
    va_start(args, detail);
    const bool met = vrow(what, measure, value, digits, target, detail, args);
    va_end(args);
    return met;
}

// A ratio of ours to the peer's, two decimals.
__attribute__((format(printf, 4, 5))) inline bool ratio(const char *what, double value, Target target,
                                                        const char *detail, ...)
{
    va_list args;
    va_start(args, detail);
    const bool met = vrow(what, "ratio", value, 2, target, detail, args);
    va_end(args);
    return met;
}

// A count of occurrences (target usually 0).
__attribute__((format(printf, 4, 5))) inline bool count(const char *what, double value, Target target,
                                                        const char *detail, ...)
{
    va_list args;
    va_start(args, detail);
    const bool met = vrow(what, "count", value, 0, target, detail, args);
    va_end(args);
    return met;
}

}  // namespace bench_row

#endif
