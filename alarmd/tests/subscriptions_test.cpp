// Event subscriptions kept by the daemon: the list limit, duplicates,
// renewal and cancellation, and the trace of an added destination.
#include <gtest/gtest.h>

#include "daemon_harness.h"
#include "event_commands.h"
#include "event_notify.h"
#include "event_subscription.h"

using namespace harness;

namespace {

class Subscriptions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(d.wait_started()) << d.err(); }
    void TearDown() override { EXPECT_EQ(d.terminate(), 0); }

    int32_t call(int32_t msgid, int32_t id, int32_t timeout = 60, const char *url = "http://127.0.0.1/n",
                 int32_t len = EVENT_SUBSCRIPTION_SIZE)
    {
        SEventSubscription s{};
        s.id = id;
        s.timeout = timeout;
        strncpy(s.destURL, url, sizeof s.destURL - 1);
        snprintf(s.destMsg, sizeof s.destMsg, "msg-%d", id);
        RawClient::Request r;
        r.msgid = msgid;
        r.data = bytes_of(s);
        r.len = len;
        Reply reply;
        EXPECT_TRUE(c.exchange(r, reply));
        EXPECT_EQ(reply.len, 0);
        return reply.result;
    }
    int32_t add(int32_t id, const char *url = "http://127.0.0.1/n")
    {
        return call(MSG_ADD_EVENT_SUBSCRIPTION, id, 60, url);
    }
    int32_t cancel(int32_t id) { return call(MSG_CANCEL_EVENT_SUBSCRIPTION, id); }
    int32_t renew(int32_t id, int32_t timeout) { return call(MSG_RENEW_EVENT_SUBSCRIPTION, id, timeout); }

    Daemon d;
    RawClient c;
};

TEST_F(Subscriptions, ThirtyFitAndTheThirtyFirstIsRefusedUntilOneIsCancelled)
{
    for (int i = 1; i <= 30; i++)
        ASSERT_EQ(add(i), 0) << i;
    EXPECT_EQ(add(31), 1);
    ASSERT_TRUE(c.fence());
    EXPECT_EQ(count_of(d.err(), "Error: max subscriptions 30 exceeded\n"), 1u);
    EXPECT_EQ(cancel(7), 0);
    EXPECT_EQ(add(31), 0);
    EXPECT_EQ(add(32), 1);
}

TEST_F(Subscriptions, DuplicateIdsAreCancelledOneAtATime)
{
    ASSERT_EQ(add(5), 0);
    ASSERT_EQ(add(5), 0);
    EXPECT_EQ(cancel(5), 0);
    EXPECT_EQ(cancel(5), 0);
    EXPECT_EQ(cancel(5), 1);
    EXPECT_EQ(renew(5, 10), 1);
}

TEST_F(Subscriptions, RenewAndCancelNeedTheWholeRecordAddDoesNot)
{
    EXPECT_EQ(call(MSG_ADD_EVENT_SUBSCRIPTION, 9, 60, "http://127.0.0.1/s", 12), 0);
    EXPECT_EQ(call(MSG_RENEW_EVENT_SUBSCRIPTION, 9, 0, "", EVENT_SUBSCRIPTION_SIZE - 1), 1);
    EXPECT_EQ(call(MSG_CANCEL_EVENT_SUBSCRIPTION, 9, 0, "", EVENT_SUBSCRIPTION_SIZE - 1), 1);
    EXPECT_EQ(renew(9, 0), 0);
    EXPECT_EQ(cancel(9), 0);
    ASSERT_TRUE(c.fence());
    // The short add carried only id and timeout: its texts are empty, not
    // whatever an earlier request left in the daemon's buffer.
    EXPECT_NE(d.out().find("list->tail.transport.destURL = \nlist->tail.transport.destMsg = \n"), std::string::npos)
        << d.out();
}

TEST_F(Subscriptions, TraceOfAnAddShowsNoCredentials)
{
    ASSERT_EQ(add(1, "http://admin:pw123@127.0.0.1:8080/notify?x=a@b"), 0);
    ASSERT_TRUE(c.fence());
    std::string out = d.out();
    EXPECT_NE(out.find("list->tail.transport.destURL = http://127.0.0.1:8080/notify?x=a@b\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("list->tail.transport.destMsg = msg-1\n"), std::string::npos);
    EXPECT_EQ(out.find("pw123"), std::string::npos);
}

// The list itself, in the daemon's own process.
TEST(SubscriptionList, CancellingTheTailKeepsOrderAndAppendsAfterTheNewTail)
{
    eventNotify_init();
    SEventSubscription s{};
    for (int id : {1, 2, 3}) {
        s.id = id;
        ASSERT_EQ(eventNotify_add(&s), 0);
    }
    s.id = 3;
    ASSERT_EQ(eventNotify_cancel(&s), 0);
    s.id = 4;
    ASSERT_EQ(eventNotify_add(&s), 0);
    std::vector<int> ids;
    for (Subscription *n = eventSubscriptions.head; n; n = n->next)
        ids.push_back(n->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(eventSubscriptions.tail->id, 4);
    EXPECT_EQ(eventSubscriptions.count, 3);

    s.id = 1;
    s.timeout = 100;
    ASSERT_EQ(eventNotify_renew(&s), 0);
    timeval expiry = eventSubscriptions.head->expires;
    s.timeout = 0;
    ASSERT_EQ(eventNotify_renew(&s), 0);
    EXPECT_EQ(eventSubscriptions.head->expires.tv_sec, expiry.tv_sec) << "timeout 0 keeps the expiry";
    EXPECT_EQ(eventSubscriptions.head->timeout, 0);
    eventNotify_deinit();
    EXPECT_EQ(eventSubscriptions.head, nullptr);
}

TEST(SubscriptionTrace, UserPartOfAUrlIsLeftOut)
{
    struct Case {
        const char *url, *shown;
    } cases[] = {
        {"http://u:p@host/x", "http://host/x"},
        {"http://host/x@y", "http://host/x@y"},
        {"u:p@host", "host"},
        {"rtsp://a@b@host:554", "rtsp://host:554"},
        {"", ""},
    };
    for (const Case &k : cases)
        EXPECT_EQ(url_without_userinfo(k.url), k.shown) << k.url;
}

}  // namespace
