// Encrypt and Decrypt against OpenSSL's EVP aes-256-ecb doing the same job in
// the same run: key set-up, the filler read from /dev/urandom, the 4096-byte
// layout, 256 blocks.  Rounds alternate so both contenders see the same
// machine.  The camera has neither AES instructions nor SSSE3's byte
// shuffles, so the judged ratio is the one with OpenSSL's AES-NI and SSSE3
// masked (OPENSSL_ia32cap, read when libcrypto loads: the program runs itself
// once per mask): its table code, the way ours works.  Target: ours / EVP <=
// 1.0 so; with SSSE3 on (OpenSSL's vector-permute AES) and unmasked the ratios
// are only reported.
#include "bench_row.h"
#include "bench_stats.h"
#include "cam_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench_stats::median;

using Clock = std::chrono::steady_clock;

void readFiller(unsigned char *buf, size_t n)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, buf, n) != static_cast<ssize_t>(n))
        abort();
    close(fd);
}

// The 4096 bytes through EVP aes-256-ecb under `key`, key set-up included.
void evpEcb(bool encrypt, const unsigned char *in, unsigned char *out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out, &n, in, sizeof cipher);
    EVP_CipherFinal_ex(ctx, out + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
}

void evpEncrypt()
{
    unsigned char filler[sizeof plain], work[sizeof cipher];
    readFiller(filler, sizeof filler);
    for (size_t i = 0; i < sizeof plain; i++) {
        work[2 * i] = filler[i];
        work[2 * i + 1] = plain[i];
    }
    evpEcb(true, work, cipher);
}

void evpDecrypt()
{
    unsigned char work[sizeof cipher];
    evpEcb(false, cipher, work);
    for (size_t i = 0; i < sizeof plain; i++)
        plain[i] = work[2 * i + 1];
}

template <typename F>
double round(F f, int n)
{
    auto start = Clock::now();
    for (int i = 0; i < n; i++)
        f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

struct Mode {
    const char *name;
    const char *ia32cap;  // null: unmasked
    const char *label;
    bool judged;
};

// CPUID leaf 1 ECX bits, 32 up in OPENSSL_ia32cap: AES-NI (25), PCLMULQDQ (1),
// SSSE3 (9).
const Mode kModes[] = {
    {"scalar", "~0x200020200000000", "AES-NI and SSSE3 masked", true},
    {"vpaes", "~0x200000200000000", "AES-NI masked", false},
    {"unmasked", nullptr, "AES-NI on", false},
};

// Prints the ratios; 1 when the judged one misses the target.
int measure(const Mode &mode)
{
    for (size_t i = 0; i < sizeof key; i++)
        key[i] = static_cast<unsigned char>('a' + i % 26);
    for (size_t i = 0; i < sizeof plain; i++)
        plain[i] = static_cast<unsigned char>(i * 31);
    // The two must agree before their speed means anything.
    Encrypt();
    evpDecrypt();
    for (size_t i = 0; i < sizeof plain; i++)
        if (plain[i] != static_cast<unsigned char>(i * 31)) {
            fprintf(stderr, "cipher bench: EVP does not read our cipher text\n");
            return 1;
        }
    const int rounds = 41, perRound = 200;
    std::vector<double> oursEnc, evpEnc, oursDec, evpDec;
    for (int r = 0; r < rounds; r++) {
        bool evpFirst = r % 2;
        if (evpFirst)
            evpEnc.push_back(round(evpEncrypt, perRound));
        oursEnc.push_back(round(Encrypt, perRound));
        if (!evpFirst)
            evpEnc.push_back(round(evpEncrypt, perRound));
        if (evpFirst)
            evpDec.push_back(round(evpDecrypt, perRound));
        oursDec.push_back(round(Decrypt, perRound));
        if (!evpFirst)
            evpDec.push_back(round(evpDecrypt, perRound));
    }
    double e = median(oursEnc), ee = median(evpEnc), d = median(oursDec), de = median(evpDec);
    const bench_row::Target target = mode.judged ? bench_row::at_most(1.0) : bench_row::reported();
    const std::string enc = std::string("cipher Encrypt / EVP, ") + mode.label;
    const std::string dec = std::string("cipher Decrypt / EVP, ") + mode.label;
    const bool encrypt = bench_row::ratio(enc.c_str(), e / ee, target, "%.1f us, EVP aes-256-ecb %.1f us", e, ee);
    const bool decrypt = bench_row::ratio(dec.c_str(), d / de, target, "%.1f us, EVP aes-256-ecb %.1f us", d, de);
    return encrypt && decrypt ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        for (const Mode &mode : kModes)
            if (strcmp(argv[1], mode.name) == 0)
                return measure(mode);
        return 2;
    }
    int status = 0;
    for (const Mode &mode : kModes) {
        pid_t pid = fork();
        if (pid == 0) {
            if (mode.ia32cap)
                setenv("OPENSSL_ia32cap", mode.ia32cap, 1);
            else
                unsetenv("OPENSSL_ia32cap");
            execl("/proc/self/exe", argv[0], mode.name, static_cast<char *>(nullptr));
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            status = 1;
    }
    return status;
}
