// The 4096-byte buffer cipher: plain data interleaved with random filler,
// AES-256 in ECB mode.
//
// The filler comes from the kernel's /dev/urandom (the camera's kernel has no
// getrandom call) rather than rand(): rand() is unseeded, so its sequence
// (and with it every first cipher text after a start) repeated, and drawing
// from it moved the host program's own sequence.
#include "cam_cipher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
unsigned char plain[2048];
unsigned char cipher[4096];
unsigned char key[32];
}

namespace {

constexpr size_t kBlocks = sizeof cipher / 16;

bool readRandom(unsigned char *buf, size_t size)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "Encrypt: /dev/urandom: %s\n", strerror(errno));
        return false;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fprintf(stderr, "Encrypt: /dev/urandom gave too little\n");
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    return got == size;
}

bool keyIsSet()
{
    unsigned char any = 0;
    for (unsigned char c : key)
        any |= c;
    return any != 0;
}

// Clears memory that held round keys or plain data, in a way the compiler
// cannot drop.
void wipe(void *p, size_t n)
{
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n--)
        *v++ = 0;
}

}  // namespace

extern "C" int Encrypt(void)
{
    if (!keyIsSet()) {
        // An unset key would encipher under a key everyone knows.
        fprintf(stderr, "Encrypt: no key set\n");
        memset(cipher, 0, sizeof cipher);
        return 0;
    }
    unsigned char filler[sizeof plain];
    if (!readRandom(filler, sizeof filler)) {
        memset(cipher, 0, sizeof cipher);
        return 0;
    }
    uint32_t rk[RIJNDAEL_MAX_ROUND_KEYS];
    int rounds = rijndaelSetupEncrypt(rk, key, 256);
    unsigned char block[16];
    for (size_t k = 0; k < kBlocks; k++) {
        for (size_t j = 0; j < 8; j++) {
            block[2 * j] = filler[8 * k + j];
            block[2 * j + 1] = plain[8 * k + j];
        }
        rijndaelEncrypt(rk, rounds, block, cipher + 16 * k);
    }
    wipe(rk, sizeof rk);
    wipe(block, sizeof block);
    return 1;
}

extern "C" int Decrypt(void)
{
    uint32_t rk[RIJNDAEL_MAX_ROUND_KEYS];
    int rounds = rijndaelSetupDecrypt(rk, key, 256);
    unsigned char block[16];
    for (size_t k = 0; k < kBlocks; k++) {
        rijndaelDecrypt(rk, rounds, cipher + 16 * k, block);
        for (size_t j = 0; j < 8; j++)
            plain[8 * k + j] = block[2 * j + 1];
    }
    wipe(rk, sizeof rk);
    wipe(block, sizeof block);
    return 1;
}
