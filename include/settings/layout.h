/* Compile-time layout checks for wire records.
 *
 * Settings records travel whole in queue payloads and between programs built
 * for different targets, so every size and every offset a peer reads is part
 * of the format.  These checks make a layout change a build error on every
 * lane instead of a silent mismatch on the camera. */
#ifndef VLTX_SETTINGS_LAYOUT_H
#define VLTX_SETTINGS_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#define VLTX_RECORD_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " must be " #bytes " bytes")

#define VLTX_RECORD_OFFSET(type, member, off) \
    static_assert(offsetof(type, member) == (off), #type "." #member " must lie at " #off)

#endif
