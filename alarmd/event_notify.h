// Event subscriptions: destinations that clients add, renew and cancel.
// Only the main thread touches the list.
#ifndef ALARMD_EVENT_NOTIFY_H
#define ALARMD_EVENT_NOTIFY_H

#include <stdint.h>
#include <sys/time.h>

#include <string>

#include "event_subscription.h"

#define MAX_SUBSCRIPTIONS 30

struct Subscription {
    Subscription *next;
    int32_t id;
    int32_t timeout;
    char destURL[128];
    char destMsg[128];
    timeval created;
    timeval expires;
};

struct SubscriptionList {
    int32_t count;
    Subscription *head;
    Subscription *tail;
};

extern SubscriptionList eventSubscriptions;

int eventNotify_init();
int eventNotify_deinit();
int eventNotify_add(const SEventSubscription *request);
int eventNotify_renew(const SEventSubscription *request);
int eventNotify_cancel(const SEventSubscription *request);

// A URL fit for a log: "scheme://user:password@host/..." loses its user part.
std::string url_without_userinfo(const std::string &url);

#endif
