// sysl_postEvent: the one builder of event packets.
#include "sysl_event.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "msgq.h"

extern "C" int sysl_postEvent(int type, int source, const void *data, unsigned length)
{
    if (length > EVENT_PACKET_MAX_PAYLOAD) {
        fprintf(stderr, "Warning: event size %d exceeds packet. Dropped!\n", static_cast<int>(length));
        return 1;
    }
    // Only the header and the payload are posted: nothing past them is
    // written.
    SEventPacket packet;
    packet.type = type;
    packet.source = source;
    packet.time = static_cast<int32_t>(time(NULL));
    packet.length = length;
    if (length)
        memcpy(packet.payload, data, length);
    if (event_msgq_post(&packet, EVENT_PACKET_HEADER_SIZE + length, MSG_POST_EVENT))
        return RC_MSGQ_ERROR;
    return 0;
}
