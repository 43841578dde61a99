/* The camera's queue families: one request/reply queue pair each, with fixed
 * System V keys (request key first).  Every serving daemon opens its family
 * with these keys in server mode; every other process opens it as a client.
 *
 * MSGQ_FAMILIES(X) lists the families as X(name, request key, reply key) so
 * that every per-family table is derived from this one list.
 */
#ifndef MSGQ_FAMILY_KEYS_H
#define MSGQ_FAMILY_KEYS_H

#define MSGQ_FAMILIES(X)                \
    X(rc, 0xAAAAAAAAu, 0xAAAA0001u)     \
    X(net, 0x11111111u, 0x11110001u)    \
    X(wl, 0x22222222u, 0x22220001u)     \
    X(cam, 0x33333333u, 0x33330001u)    \
    X(admin, 0x44444444u, 0x44440001u)  \
    X(sys, 0x55555555u, 0x55550001u)    \
    X(stream, 0x66666666u, 0x66660001u) \
    X(AV, 0x77777777u, 0x77770001u)     \
    X(RL, 0x88888888u, 0x88880001u)     \
    X(IO, 0x99999999u, 0x99990001u)     \
    X(event, 0xCCCCCCCCu, 0xCCCC0001u)  \
    X(PTZ, 0xEEEEEEEEu, 0xEEEE0001u)

/* Keys are passed to the queue calls as signed 32-bit ints. */
#define MSGQ_KEY(k) ((int)(unsigned)(k))

enum MsgqFamilyKeys {
#define MSGQ_FAMILY_KEY_ENUM(name, req, rep) \
    MSGQ_KEY_##name##_REQUEST = MSGQ_KEY(req), MSGQ_KEY_##name##_REPLY = MSGQ_KEY(rep),
    MSGQ_FAMILIES(MSGQ_FAMILY_KEY_ENUM)
#undef MSGQ_FAMILY_KEY_ENUM
};

#endif
