/* Event subscription: the request record of the event family's subscription
 * commands (add, renew, cancel).  332 bytes in the layout of EventHttpSetting:
 * the subscription's id and timeout lie in the words that record leaves
 * without a key.  Integers are 32-bit little-endian; texts NUL-terminated. */
#ifndef EVENT_SUBSCRIPTION_H
#define EVENT_SUBSCRIPTION_H

#include <stddef.h>
#include <stdint.h>

#define EVENT_SUBSCRIPTION_SIZE 332

typedef struct SEventSubscription {
    int32_t enabled; /* not read */
    int32_t id;      /* chosen by the client */
    int32_t timeout; /* lifetime in seconds */
    uint8_t reserved[28];
    char destURL[128];
    char destMsg[128];
    char username[16]; /* not read */
    char password[20]; /* not read */
} SEventSubscription;

#ifdef __cplusplus
static_assert(sizeof(SEventSubscription) == EVENT_SUBSCRIPTION_SIZE, "SEventSubscription is 332 bytes");
static_assert(offsetof(SEventSubscription, id) == 4, "id at 4");
static_assert(offsetof(SEventSubscription, timeout) == 8, "timeout at 8");
static_assert(offsetof(SEventSubscription, destURL) == 40, "destURL at 40");
static_assert(offsetof(SEventSubscription, destMsg) == 168, "destMsg at 168");
#endif

#endif
