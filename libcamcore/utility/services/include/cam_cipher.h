/* libcamcore's fixed-size buffer cipher and the AES block cipher under it.
 *
 * Encrypt() takes the 2048 bytes of `plain`, puts each after one random
 * filler byte (byte 2i filler, byte 2i+1 plain[i]) and enciphers the 4096
 * bytes with AES-256 in ECB mode under `key` into `cipher`; Decrypt() does
 * the inverse and drops the filler.  The three buffers are process-wide: a
 * caller fills the input, calls and reads the output without another caller
 * in between.
 *
 * The format has no IV and no integrity check (blocks can be reordered or
 * replaced undetected); it stays because peers read it.  The table-driven AES
 * is not constant-time. */
#ifndef CAM_CIPHER_H
#define CAM_CIPHER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern unsigned char plain[2048];
extern unsigned char cipher[4096];
extern unsigned char key[32];

/* 1, or 0 with `cipher` cleared when `key` is all zero (not set) or no
 * random filler could be read. */
int Encrypt(void);
/* 1. */
int Decrypt(void);

/* Round-key words needed for any key size: 4 * (14 + 1). */
#define RIJNDAEL_MAX_ROUND_KEYS 60

/* The FIPS-197 key schedule into roundKeys (4 * (rounds + 1) words); the
 * number of rounds, 10, 12 or 14 for 128-, 192- or 256-bit keys, 0 for any
 * other size (nothing written). */
int rijndaelSetupEncrypt(uint32_t *roundKeys, const uint8_t *key, int keyBits);
/* The same for decryption: the equivalent inverse cipher's schedule. */
int rijndaelSetupDecrypt(uint32_t *roundKeys, const uint8_t *key, int keyBits);
/* One 16-byte block with a schedule from the matching set-up; nothing is
 * done for a round count other than 10, 12 or 14. */
void rijndaelEncrypt(const uint32_t *roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);
void rijndaelDecrypt(const uint32_t *roundKeys, int rounds, const uint8_t in[16], uint8_t out[16]);

#ifdef __cplusplus
}
#endif

#endif
