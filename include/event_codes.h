/* Event codes and sources carried in an SEventPacket.  The names in the
 * comments are the event types' names in event rules. */
#ifndef EVENT_CODES_H
#define EVENT_CODES_H

#define EVENT_MD 0x30001          /* "MD": motion; payload a 4-byte region mask, bit i = region i+1 */
#define EVENT_IVAMD 0x30002       /* "IVAMD": analytics motion */
#define EVENT_IVAFZ 0x30003       /* "IVAFZ": analytics forbidden zone */
#define EVENT_IVAPC 0x30004       /* "IVAPC": analytics people counting */
#define EVENT_DI 0x40001          /* "DI": digital input */
#define EVENT_PIR 0x40002         /* "PIR": PIR sensor */
#define EVENT_AD 0x40003          /* "AD": sound detection */
#define EVENT_DI2 0x40004         /* "DI2": second digital input */
#define EVENT_SCHEDULE 0x0FFFFFFF /* "SCHEDULE": time-scheduled rules only, never in a packet */

/* Channel-bound events: EVENT_SOURCE_CH1 plus the zero-based channel index. */
#define EVENT_SOURCE_CH1 0x20001
#define EVENT_SOURCE_CHANNEL(n) (0x20000 + (n)) /* channel n, 1 to 5 */
/* Source of the sound detector's events. */
#define EVENT_SOURCE_AUDIO 0x40003

#endif
