/* Posting a detection to the event manager. */
#ifndef SYSL_EVENT_H
#define SYSL_EVENT_H

#include "event_packet.h"
#include "result_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Posts an SEventPacket of the given type and source, stamped with the
 * current time, carrying `length` bytes of `data` (data may be NULL when
 * length is 0).  0 when posted; 1 when length exceeds
 * EVENT_PACKET_MAX_PAYLOAD (nothing posted); RC_MSGQ_ERROR when the post
 * failed (the event manager is not running or its queue is gone). */
int sysl_postEvent(int type, int source, const void *data, unsigned length);

#ifdef __cplusplus
}
#endif

#endif
