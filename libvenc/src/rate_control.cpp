// Frame-level rate control: two leaky buckets (target and maximum rate), a
// running average of 2/QP, a running average of P-frame sizes, a carry of
// the fraction per QP value and a step of at most one QP per frame.  In the
// two-rate mode a hysteresis chooses between the buckets.  One template
// serves the H.264 and the MPEG-4 instance; they differ only in Traits.
//
// Arithmetic is in double except where integers are named.  Fullness over
// its divisor is integer division (both are integers); rate / 8 is double.
#include "venc_rate_control.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct H264Traits {
    using State = RateControlState;
    static constexpr int kCarries = 52;
    static constexpr double kFloor = 1.0 / 26;
    static constexpr const char *kReInitFail = "H264RateControlReInit fail\n";
};

struct MP4Traits {
    using State = MP4RateControlState;
    static constexpr int kCarries = 32;
    static constexpr double kFloor = 1.0 / 16;
    static constexpr const char *kReInitFail = "MP4RateControlReInit fail\n";
};

// Truncation toward zero that never meets an undefined conversion: values
// that are not finite give 0, values out of range saturate.
template <typename Int>
Int truncate(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (sizeof(Int) == 4) {
        if (v >= 2147483647.0)
            return static_cast<Int>(INT32_MAX);
        if (v <= -2147483648.0)
            return static_cast<Int>(INT32_MIN);
    } else {
        if (v >= 9.2e18)
            return static_cast<Int>(INT64_MAX);
        if (v <= -9.2e18)
            return static_cast<Int>(INT64_MIN);
    }
    return static_cast<Int>(v);
}

// A bucket whose expected size is not positive and finite (no Init yet, a
// frame rate of 0) cannot steer the QP.
bool usable(const RateBucket &b) { return std::isfinite(b.expected) && b.expected > 0; }

void initBucket(RateBucket &b, uint32_t rate, double frameRate)
{
    b.frames = 0;
    b.bytes = 0;
    b.rate = rate;
    b.expected = b.average = static_cast<double>(rate) / 8 / frameRate;
}

// Bytes above (positive) or below the bucket's budget for its frames.
int64_t fullness(const RateBucket &b, double frameRate)
{
    return truncate<int64_t>(b.bytes - static_cast<double>(b.rate) / 8 / frameRate * static_cast<double>(b.frames));
}

template <typename T>
int init(typename T::State *rc, uint32_t targetRate, int sizeWindow, int qpWindow, int fullnessDivisor, float frameRate,
         int maxQP, int minQP, int initialQP, uint32_t maxRate, int holdLength)
{
    int mode;
    if (targetRate == 0 && maxRate == 0) {
        printf("RC setting error: target_rate_max = 0 and target_rate = 0\n");
        mode = -1;
    } else if (targetRate == 0) {
        mode = 2;
    } else if (maxRate == 0) {
        mode = 0;
    } else if (maxRate < targetRate) {
        printf("RC setting error: target_rate_max (%d) must be higher than or equal to target_rate (%d)\n",
               static_cast<int>(maxRate), static_cast<int>(targetRate));
        mode = -1;
    } else {
        mode = 1;
    }
    rc->mode = mode;
    if (mode < 0)
        return -1;

    rc->frameRate = frameRate;
    initBucket(rc->target, targetRate, rc->frameRate);
    initBucket(rc->maximum, maxRate, rc->frameRate);
    rc->framesSeen = 0;
    rc->currentQP = initialQP;
    rc->initialQP = static_cast<int16_t>(initialQP);
    rc->maxQP = static_cast<int16_t>(maxQP);
    rc->minQP = static_cast<int16_t>(minQP);
    // By index: the packed layout leaves the doubles only 4-byte aligned, too
    // little for a reference to one.
    for (size_t i = 0; i < sizeof rc->carry / sizeof rc->carry[0]; i++)
        rc->carry[i] = 0;
    rc->average2QP = 2.0 / initialQP;
    rc->qpWindow = qpWindow;
    rc->sizeWindow = sizeWindow;
    rc->fullnessDivisor = fullnessDivisor;
    if (mode == 1) {
        const double t = rc->target.expected, m = rc->maximum.expected;
        rc->gap = m > 2 * t ? t : m - t;
        rc->holdFlag = 1;
        rc->switchCounter = 0;
        rc->holdLength = holdLength;
        rc->qpSum = rc->qpCount = 0;
        rc->threshold = rc->gap / 2;
    }
    rc->lastBucket = nullptr;
    return 0;
}

template <typename T>
int reinit(typename T::State *rc, uint32_t targetRate, float frameRate, int maxQP, int minQP, uint32_t maxRate,
           int holdLength)
{
    const int64_t targetDeviation = fullness(rc->target, rc->frameRate);
    const int64_t maxDeviation = fullness(rc->maximum, rc->frameRate);
    if (init<T>(rc, targetRate, rc->sizeWindow, rc->qpWindow, rc->fullnessDivisor, frameRate, maxQP, minQP,
                rc->currentQP, maxRate, holdLength) < 0) {
        printf("%s", T::kReInitFail);
        return -1;
    }
    rc->target.bytes = static_cast<double>(targetDeviation);
    rc->maximum.bytes = static_cast<double>(maxDeviation);
    return 0;
}

// The outcome of the bucket choice: either a bucket and its deviation, or a
// QP decided at once (the nudges of modes 1 and 2).
struct Choice {
    RateBucket *bucket;
    int deviation;
    int nudgedQP;
};

// Step 1 of the two-rate mode: the weighted average of the QPs used.
template <typename S>
int qpAverage(S *rc, int q, int devT)
{
    if (devT < rc->gap / 2) {
        if (rc->qpCount < 128) {
            rc->qpCount += 4;
            rc->qpSum += 4 * q;
        } else {
            const int m = (rc->qpSum + 64) / 128;
            rc->qpSum = q < m ? rc->qpSum - 4 * m + 4 * q : rc->qpSum - m + q;
        }
    }
    return rc->qpCount >= 128 ? (rc->qpSum + 64) / 128 : 0;
}

template <typename S>
Choice twoRate(S *rc, int q, int devT, int devM, bool intra)
{
    const int m = qpAverage(rc, q, devT);
    if (rc->qpCount >= 128 && rc->lastBucket == &rc->target && !intra && (q == m + 1 || q == m - 1))
        rc->threshold = rc->threshold - rc->threshold / 32 + std::abs(devT) / 32;

    if (rc->holdFlag) {
        if (++rc->switchCounter >= rc->holdLength)
            rc->holdFlag = rc->switchCounter = 0;
        return {&rc->target, devT, 0};
    }
    if (intra && rc->lastBucket)
        return {rc->lastBucket, devT, 0};

    int direction = 0;
    if (m == 0)
        direction = 0;
    else if (devT > 0 && q > m)
        direction = rc->lastBucket == &rc->target ? -1 : -2;
    else if (q <= m + 1)
        direction = 1;
    const bool switches = (direction == 1 && devT > 2 * rc->threshold) ||
                          (direction == 0 && devT > 1.5 * rc->threshold) || (direction == -1 && devT > rc->threshold) ||
                          direction == -2;
    if (!switches) {
        rc->switchCounter = rc->switchCounter > 2 ? rc->switchCounter - 2 : 0;
        return {&rc->target, devT, 0};
    }
    if (++rc->switchCounter >= rc->holdLength) {
        rc->holdFlag = 1;
        rc->switchCounter = 0;
    }
    if (devM < 0 || intra) {
        int next = q;
        if (direction < 0 && q > m)
            next = q - 1;
        else if (direction > 0 && q < m)
            next = q + 1;
        if (rc->lastBucket)
            rc->lastBucket->average /= 2;
        return {nullptr, 0, next};
    }
    return {&rc->maximum, devM, 0};
}

template <typename T>
Choice choose(typename T::State *rc, int q, int devT, int devM, bool intra)
{
    switch (rc->mode) {
    case 2:
        if (devM < 0) {
            const int next = rc->initialQP < q ? q - 1 : (rc->initialQP > q ? q + 1 : q);
            return {nullptr, 0, next};
        }
        return {&rc->maximum, devM, 0};
    case 1: return twoRate(rc, q, devT, devM, intra);
    default:  // 0, and -1 after a refused initialisation
        return {&rc->target, devT, 0};
    }
}

// Steps 3 to 8: account the frame in the bucket and derive the next QP.
template <typename T>
int nextQP(typename T::State *rc, RateBucket &b, int d, int q, int s, bool intra)
{
    if (!((q == rc->minQP && d < 0) || (q == rc->maxQP && d > 0))) {
        b.frames++;
        b.bytes += s;
    }
    const int64_t f = fullness(b, rc->frameRate);

    if (rc->currentQP >= 2) {
        const double w = rc->qpWindow;
        const double a = rc->average2QP;
        rc->average2QP = a - a / w + 2.0 / rc->currentQP / w;
        if (!(rc->average2QP >= 0.1))
            rc->average2QP = 0.1;
        if (!intra) {
            const double sw = rc->sizeWindow;
            b.average = b.average - b.average / sw + s / sw;
        }
    }

    const double c = T::kFloor;
    const double ratio = b.expected / b.average;
    const double r = ratio * ratio;
    const double a = rc->average2QP;
    double t = r >= 1 ? 1 - (1 - a) / r : (a - c) * r + c;
    const int64_t divisor = rc->fullnessDivisor > 0 ? rc->fullnessDivisor : 1;
    t = t - static_cast<double>(f / divisor) * (t - c) / b.expected;
    if (!(t >= c))
        t = c;
    if (t > 2.0)
        t = 2.0;

    int qp = static_cast<int>(2 / t);
    if (qp >= 0 && qp < T::kCarries) {
        rc->carry[qp] += 2 / t - qp;
        if (rc->carry[qp] >= 1.0) {
            rc->carry[qp] -= 1.0;
            qp++;
        }
    }

    const int c0 = rc->currentQP;
    if (d > 0)
        qp = qp < c0 ? c0 : (qp > c0 + 1 ? c0 + 1 : qp);
    else if (d < 0)
        qp = qp < c0 - 1 ? c0 - 1 : (qp > c0 ? c0 : qp);
    else
        qp = c0;
    return qp;
}

template <typename T>
void update(typename T::State *rc, int16_t qp, int s, int intra)
{
    rc->framesSeen++;
    const bool needTarget = rc->mode != 2, needMaximum = rc->mode == 1 || rc->mode == 2;
    if ((needTarget && !usable(rc->target)) || (needMaximum && !usable(rc->maximum)))
        return;  // keep the QP: nothing to steer by

    const int q = qp;
    const int devT = truncate<int32_t>(s - rc->target.expected);
    const int devM = truncate<int32_t>(s - rc->maximum.expected);
    const Choice ch = choose<T>(rc, q, devT, devM, intra != 0);
    int next = ch.nudgedQP;
    if (ch.bucket)
        next = nextQP<T>(rc, *ch.bucket, ch.deviation, q, s, intra != 0);
    rc->lastBucket = ch.bucket;
    if (next < rc->minQP)
        next = rc->minQP;
    if (next > rc->maxQP)
        next = rc->maxQP;
    rc->currentQP = next;
}

}  // namespace

// The exported entry points of one instance.
#define RATE_CONTROL_EXPORTS(Prefix, Traits, State)                                                                    \
    extern "C" int Prefix##RateControlInit(State *rc, uint32_t targetRate, int sizeWindow, int qpWindow,               \
                                           int fullnessDivisor, float frameRate, int maxQP, int minQP, int initialQP,  \
                                           uint32_t maxRate, int holdLength)                                           \
    {                                                                                                                  \
        return init<Traits>(rc, targetRate, sizeWindow, qpWindow, fullnessDivisor, frameRate, maxQP, minQP, initialQP, \
                            maxRate, holdLength);                                                                      \
    }                                                                                                                  \
    extern "C" int Prefix##RateControlReInit(State *rc, uint32_t targetRate, float frameRate, int maxQP, int minQP,    \
                                             uint32_t maxRate, int holdLength)                                         \
    {                                                                                                                  \
        return reinit<Traits>(rc, targetRate, frameRate, maxQP, minQP, maxRate, holdLength);                           \
    }                                                                                                                  \
    extern "C" void Prefix##RateControlUpdate(State *rc, int16_t qp, int frameBytes, int intra)                        \
    {                                                                                                                  \
        update<Traits>(rc, qp, frameBytes, intra);                                                                     \
    }

RATE_CONTROL_EXPORTS(H264, H264Traits, RateControlState)
RATE_CONTROL_EXPORTS(MP4, MP4Traits, MP4RateControlState)
