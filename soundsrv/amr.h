/* AMR-NB streams on opencore-amr: frames in the file storage format (a
 * header byte, frame type in bits 6..3 and quality in bit 2, then the
 * frame's bits), with the homing rules of the reference coder added. */
#ifndef SOUNDSRV_AMR_H
#define SOUNDSRV_AMR_H

#include <stdint.h>

/* Payload bytes after the header byte, by frame type (0..7 speech modes,
 * 8 SID, 9..15 no speech bits). */
int amr_payload_bytes(int frame_type);

/* Speech bits of a mode's frame, and the mask of the payload bits that
 * carry its first subframe's parameters (LSF included), most significant
 * bit of payload byte 0 first. */
int amr_speech_bits(int mode);
const uint8_t *amr_first_subframe_mask(int mode);

#endif
