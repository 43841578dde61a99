#include "event_notify.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "record_field.h"
#include "singly_list.h"

SubscriptionList eventSubscriptions = {0, nullptr, nullptr};

namespace {

void free_all()
{
    Subscription *s = eventSubscriptions.head;
    while (s) {
        Subscription *next = s->next;
        free(s);
        s = next;
    }
    eventSubscriptions = {0, nullptr, nullptr};
}

Subscription *find(int32_t id, Subscription **before)
{
    return list_find(
        eventSubscriptions, [id](const Subscription *s) { return s->id == id; }, before);
}

}  // namespace

std::string url_without_userinfo(const std::string &url)
{
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

int eventNotify_init()
{
    printf("eventNotify: init\n");
    free_all();
    return 0;
}

int eventNotify_deinit()
{
    printf("eventNotify: deinit\n");
    free_all();
    return 0;
}

int eventNotify_add(const SEventSubscription *request)
{
    if (eventSubscriptions.count >= MAX_SUBSCRIPTIONS) {
        fprintf(stderr, "Error: max subscriptions %d exceeded\n", MAX_SUBSCRIPTIONS);
        return 1;
    }
    Subscription *s = static_cast<Subscription *>(calloc(1, sizeof(Subscription)));
    if (!s) {
        perror("malloc");
        return 1;
    }
    s->id = request->id;
    s->timeout = request->timeout;
    gettimeofday(&s->created, nullptr);
    s->expires = s->created;
    s->expires.tv_sec += request->timeout;
    field_copy(s->destURL, request->destURL);
    field_copy(s->destMsg, request->destMsg);

    list_append(eventSubscriptions, s);
    printf("list->tail.transport.destURL = %s\n", url_without_userinfo(s->destURL).c_str());
    printf("list->tail.transport.destMsg = %s\n", s->destMsg);
    return 0;
}

int eventNotify_renew(const SEventSubscription *request)
{
    Subscription *s = find(request->id, nullptr);
    if (!s)
        return 1;
    s->timeout = request->timeout;
    if (request->timeout != 0) {
        gettimeofday(&s->expires, nullptr);
        s->expires.tv_sec += request->timeout;
    }
    return 0;
}

int eventNotify_cancel(const SEventSubscription *request)
{
    Subscription *prev = nullptr;
    Subscription *s = find(request->id, &prev);
    if (!s)
        return 1;
    list_unlink(eventSubscriptions, prev, s);
    free(s);
    return 0;
}
