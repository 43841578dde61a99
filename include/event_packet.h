/* Event packet: how every detection reaches the event manager.
 *
 * The payload of a MsgqMessage with msgid MSG_POST_EVENT, posted on the event
 * family without reply.  All fields 32-bit little-endian; the message's len is
 * 16 plus `length`.
 */
#ifndef EVENT_PACKET_H
#define EVENT_PACKET_H

#include <stddef.h>
#include <stdint.h>

#include "event_codes.h"

#define MSG_POST_EVENT 0xC001
#define EVENT_PACKET_HEADER_SIZE 16
#define EVENT_PACKET_MAX_PAYLOAD 2048

typedef struct SEventPacket {
    int32_t type;    /* event code (event_codes.h) */
    int32_t source;  /* EVENT_SOURCE_CH1 + channel index, or the detector's own code */
    int32_t time;    /* sender's wall clock at posting, seconds since the epoch */
    uint32_t length; /* payload bytes, 0 to EVENT_PACKET_MAX_PAYLOAD */
    uint8_t payload[EVENT_PACKET_MAX_PAYLOAD];
} SEventPacket;

#ifdef __cplusplus
static_assert(sizeof(SEventPacket) == EVENT_PACKET_HEADER_SIZE + EVENT_PACKET_MAX_PAYLOAD,
              "SEventPacket is 2064 bytes");
static_assert(offsetof(SEventPacket, source) == 4, "source at 4");
static_assert(offsetof(SEventPacket, time) == 8, "time at 8");
static_assert(offsetof(SEventPacket, length) == 12, "length at 12");
static_assert(offsetof(SEventPacket, payload) == EVENT_PACKET_HEADER_SIZE, "payload at 16");
#endif

#endif
