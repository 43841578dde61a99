// A case against the real daemon: start() runs it and connects the raw
// client; the daemon must end cleanly at the case's end.  Rules go in through
// its queues, events through sysl_postEvent.
#ifndef ALARMD_TESTS_DAEMON_FIXTURE_H
#define ALARMD_TESTS_DAEMON_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>

#include "daemon_harness.h"
#include "sysl_event.h"

namespace harness {

class DaemonTest : public ::testing::Test {
protected:
    void start()
    {
        d = std::make_unique<Daemon>();
        ASSERT_TRUE(d->wait_started()) << d->err();
        ASSERT_TRUE(c.connect());
    }
    void TearDown() override
    {
        if (d) {
            EXPECT_EQ(d->terminate(), 0) << d->err();
        }
    }
    void add(const EventRuleSetting &r) { ASSERT_EQ(add_rule(c, r), 0) << r.token; }
    void post(int type, int source, uint32_t mask) { ASSERT_EQ(sysl_postEvent(type, source, &mask, sizeof mask), 0); }
    void post(int type, int source) { ASSERT_EQ(sysl_postEvent(type, source, nullptr, 0), 0); }

    std::unique_ptr<Daemon> d;
    RawClient c;
};

}  // namespace harness

#endif
