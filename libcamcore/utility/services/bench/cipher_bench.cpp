// Encrypt and Decrypt against OpenSSL's EVP aes-256-ecb doing the same job in
// the same run: key set-up, the filler read from /dev/urandom, the 4096-byte
// layout, 256 blocks.  Rounds alternate so both contenders see the same
// machine.  The camera has no AES instructions, so the judged ratio is the one
// with OpenSSL's AES-NI masked (OPENSSL_ia32cap, read when libcrypto loads:
// the program runs itself once masked and once not).  Target: ours / EVP <= 1.0
// masked; the unmasked ratio is only reported.
#include "bench_row.h"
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Prints the ratios; 1 when the judged one misses the target.
int measure(bool masked)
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
    const bench_row::Target target = masked ? bench_row::at_most(1.0) : bench_row::reported();
    const bool encrypt = bench_row::ratio(masked ? "cipher Encrypt / EVP, AES-NI masked"
                                                 : "cipher Encrypt / EVP, AES-NI on",
                                          e / ee, target, "%.1f us, EVP aes-256-ecb %.1f us", e, ee);
    const bool decrypt = bench_row::ratio(masked ? "cipher Decrypt / EVP, AES-NI masked"
                                                 : "cipher Decrypt / EVP, AES-NI on",
                                          d / de, target, "%.1f us, EVP aes-256-ecb %.1f us", d, de);
    return encrypt && decrypt ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        return measure(strcmp(argv[1], "masked") == 0);
    // AES-NI (ECX bit 25) and PCLMULQDQ (bit 1) of CPUID leaf 1 cleared.
    int status = 0;
    for (const char *mode : {"masked", "unmasked"}) {
        pid_t pid = fork();
        if (pid == 0) {
            if (strcmp(mode, "masked") == 0)
                setenv("OPENSSL_ia32cap", "~0x200000200000000", 1);
            else
                unsetenv("OPENSSL_ia32cap");
            execl("/proc/self/exe", argv[0], mode, static_cast<char *>(nullptr));
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            status = 1;
    }
    return status;
}
