// A ring reader that keeps up as a streaming server's does: the test's
// reading thread runs at a real-time priority while it reads, so that a
// loaded machine does not hold it up for the two frame times the producer's
// two-buffer ring holds.  Where the priority is refused the thread reads as
// it is (the tests then read again a run in which the producer dropped
// pictures).
#ifndef VENC_TEST_READER_PRIORITY_H
#define VENC_TEST_READER_PRIORITY_H

#include <sched.h>

class ReaderPriority {
public:
    ReaderPriority()
    {
        // This thread only; a program started meanwhile gets the usual policy.
        policy_ = sched_getscheduler(0);
        sched_param rt{};
        rt.sched_priority = sched_get_priority_min(SCHED_FIFO);
        raised_ = policy_ >= 0 && sched_getparam(0, &param_) == 0 &&
                  sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &rt) == 0;
    }
    ~ReaderPriority()
    {
        if (raised_)
            sched_setscheduler(0, policy_, &param_);
    }
    ReaderPriority(const ReaderPriority &) = delete;
    ReaderPriority &operator=(const ReaderPriority &) = delete;

private:
    bool raised_ = false;
    int policy_ = SCHED_OTHER;
    sched_param param_{};
};

#endif
