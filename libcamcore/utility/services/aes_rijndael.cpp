// AES (FIPS-197) with 32-bit lookup tables: each round is sixteen table
// reads and XORs per block.  The tables are computed at compile time from
// the field arithmetic, so no hand-copied constant can be wrong.
#include "cam_cipher.h"

#include <array>
#include <cstddef>

namespace {

// Doubles x in the AES field. A bit shifted out of the top is folded back with 0x1b: 0x80 becomes
// 0x100, then 0x11b, and the cast leaves 0x1b.
constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication with XOR as the addition: for gmul(0x63, 3), r takes 0x63, a
// doubles to 0xc6, and r ends as 0xa5.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

constexpr std::array<uint8_t, 256> makeSbox()
{
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; x++) {
        // The multiplicative inverse is x^254 (0 for 0), by square and multiply:
        // few enough steps for every compiler's constant evaluation.
        uint8_t inv = 1, base = static_cast<uint8_t>(x);
        // 254 has every bit set but the lowest, so inv gathers x^2, x^4 up to x^128, whose
        // exponents add up to 254. For x = 0 it ends as 0, which makes the S-box entry 0x63.
        for (int e = 254; e; e >>= 1) {
            if (e & 1)
                inv = gmul(inv, base);
            base = gmul(base, base);
        }
        s[x] = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> kS = makeSbox();

// Inverts kS by swapping index and value, which fills every slot because the S-box is a
// permutation: kS[0] is 0x63, so entry 0x63 becomes 0.
constexpr std::array<uint8_t, 256> makeInvSbox()
{
    std::array<uint8_t, 256> si{};
    for (int x = 0; x < 256; x++)
        si[kS[x]] = static_cast<uint8_t>(x);
    return si;
}

constexpr std::array<uint8_t, 256> kSi = makeInvSbox();

constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

// n must be 1 to 31: with 0 the left shift would be by 32 bits, which is undefined. That is why
// the table builders use w directly for k = 0.
constexpr uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// table k is table 0 turned right by 8k bits (the column's byte position).
using Tables = std::array<std::array<uint32_t, 256>, 4>;

constexpr Tables makeTe()
{
    Tables t{};
    for (int x = 0; x < 256; x++) {
        uint8_t s = kS[x];
        // One entry joins SubBytes and a MixColumns column: for x = 0, s is 0x63 and the word is
        // c6 63 63 a5.
        uint32_t w = word(gmul(s, 2), s, s, gmul(s, 3));
        for (int k = 0; k < 4; k++)
            t[k][x] = k ? ror(w, 8 * k) : w;
    }
    return t;
}

constexpr Tables makeTd()
{
    Tables t{};
    for (int x = 0; x < 256; x++) {
        uint8_t s = kSi[x];
        // The decryption counterpart: the inverse S-box value times the InvMixColumns
        // coefficients.
        uint32_t w = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
        for (int k = 0; k < 4; k++)
            t[k][x] = k ? ror(w, 8 * k) : w;
    }
    return t;
}

constexpr Tables kTe = makeTe();
constexpr Tables kTd = makeTd();

// Successive doublings in the top byte, wrapping from 0x80 to 0x1b. Ten are enough: a 128-bit key
// makes 44 words, so i / nk - 1 reaches 43 / 4 - 1 = 9, and longer keys use fewer.
constexpr uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

static_assert(kS[0x00] == 0x63 && kS[0x53] == 0xed && kS[0xff] == 0x16, "S-box");
static_assert(kTe[0][0] == 0xc66363a5 && kTd[0][0] == 0x51f4a750, "round tables");

// Builds the word from single bytes, first byte on top, so the result depends on neither host byte
// order nor alignment.
inline uint32_t load(const uint8_t *p) { return word(p[0], p[1], p[2], p[3]); }

inline void store(uint8_t *p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

inline uint32_t subWord(uint32_t w)
{
    return word(kS[w >> 24], kS[(w >> 16) & 0xff], kS[(w >> 8) & 0xff], kS[w & 0xff]);
}

// 0 marks an unsupported key size; both setup functions pass it on as their failure result.
int roundsFor(int keyBits)
{
    switch (keyBits) {
    case 128: return 10;
    case 192: return 12;
    case 256: return 14;
    default: return 0;
    }
}

bool validRounds(int rounds) { return rounds == 10 || rounds == 12 || rounds == 14; }

// Byte n counted from the top, so b(0x11223344, 1) is 0x22.
inline uint8_t b(uint32_t w, int n) { return static_cast<uint8_t>(w >> (24 - 8 * n)); }

}  // namespace

// Expands the key into 4 * (rounds + 1) words and returns the round count that the block functions
// need. The caller's rk must have room for them: 60 words for a 256-bit key. On 0, rk has not been
// written.
extern "C" int rijndaelSetupEncrypt(uint32_t *rk, const uint8_t *cipherKey, int keyBits)
{
    int rounds = roundsFor(keyBits);
    if (!rounds || !rk || !cipherKey)
        return 0;
    const int nk = keyBits / 32, total = 4 * (rounds + 1);
    for (int i = 0; i < nk; i++)
        rk[i] = load(cipherKey + 4 * i);
    // Each word is the one nk places back XORed with its predecessor, which is first transformed
    // at every nk-th word. Turning right by 24 bits is the one-byte left rotation AES calls for;
    // 256-bit keys also substitute halfway, at words 12, 20 and so on.
    for (int i = nk; i < total; i++) {
        uint32_t t = rk[i - 1];
        if (i % nk == 0)
            t = subWord(ror(t, 24)) ^ kRcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        rk[i] = rk[i - nk] ^ t;
    }
    return rounds;
}

// Builds the encryption schedule, then converts it in place. The result fits only rijndaelDecrypt,
// whose rounds apply the table lookup before the round key and so need keys that have been through
// InvMixColumns.
extern "C" int rijndaelSetupDecrypt(uint32_t *rk, const uint8_t *cipherKey, int keyBits)
{
    int rounds = rijndaelSetupEncrypt(rk, cipherKey, keyBits);
    if (!rounds)
        return 0;
    // The rounds in reverse order ...
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
        for (int k = 0; k < 4; k++) {
            uint32_t t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    // ... and InvMixColumns on every round key but the first and the last.
    // Td[S[x]] is InvMixColumns of x alone in its byte position.
    for (int i = 4; i < 4 * rounds; i++) {
        uint32_t w = rk[i];
        // The Td tables begin with the inverse S-box, so looking up through kS cancels it and
        // leaves just the column mixing.
        rk[i] = kTd[0][kS[b(w, 0)]] ^ kTd[1][kS[b(w, 1)]] ^ kTd[2][kS[b(w, 2)]] ^ kTd[3][kS[b(w, 3)]];
    }
    return rounds;
}

// in and out may be the same buffer, since the whole block is loaded before the first store. A
// null pointer or unsupported round count leaves out untouched.
extern "C" void rijndaelEncrypt(const uint32_t *rk, int rounds, const uint8_t in[16], uint8_t out[16])
{
    if (!rk || !in || !out || !validRounds(rounds))
        return;
    uint32_t s0 = load(in) ^ rk[0], s1 = load(in + 4) ^ rk[1], s2 = load(in + 8) ^ rk[2], s3 = load(in + 12) ^ rk[3];
    const auto &T0 = kTe[0], &T1 = kTe[1], &T2 = kTe[2], &T3 = kTe[3];
    for (int r = 1; r < rounds; r++) {
        rk += 4;
        // Each output column takes its bytes from four successive columns, here s0, s1, s2, s3,
        // which performs ShiftRows within the lookups.
        uint32_t t0 = T0[s0 >> 24] ^ T1[(s1 >> 16) & 0xff] ^ T2[(s2 >> 8) & 0xff] ^ T3[s3 & 0xff] ^ rk[0];
        uint32_t t1 = T0[s1 >> 24] ^ T1[(s2 >> 16) & 0xff] ^ T2[(s3 >> 8) & 0xff] ^ T3[s0 & 0xff] ^ rk[1];
        uint32_t t2 = T0[s2 >> 24] ^ T1[(s3 >> 16) & 0xff] ^ T2[(s0 >> 8) & 0xff] ^ T3[s1 & 0xff] ^ rk[2];
        uint32_t t3 = T0[s3 >> 24] ^ T1[(s0 >> 16) & 0xff] ^ T2[(s1 >> 8) & 0xff] ^ T3[s2 & 0xff] ^ rk[3];
        // The state is replaced only now because all four lookups above need the old columns.
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    // The loop ran rounds - 1 times, so this steps to the last round key, word 56 for 14 rounds.
    rk += 4;
    // Last round: SubBytes and ShiftRows without MixColumns.
    store(out, word(kS[s0 >> 24], kS[(s1 >> 16) & 0xff], kS[(s2 >> 8) & 0xff], kS[s3 & 0xff]) ^ rk[0]);
    store(out + 4, word(kS[s1 >> 24], kS[(s2 >> 16) & 0xff], kS[(s3 >> 8) & 0xff], kS[s0 & 0xff]) ^ rk[1]);
    store(out + 8, word(kS[s2 >> 24], kS[(s3 >> 16) & 0xff], kS[(s0 >> 8) & 0xff], kS[s1 & 0xff]) ^ rk[2]);
    store(out + 12, word(kS[s3 >> 24], kS[(s0 >> 16) & 0xff], kS[(s1 >> 8) & 0xff], kS[s2 & 0xff]) ^ rk[3]);
}

// Runs the same steps as rijndaelEncrypt with the inverse tables; rk must come from
// rijndaelSetupDecrypt with the round count it returned.
extern "C" void rijndaelDecrypt(const uint32_t *rk, int rounds, const uint8_t in[16], uint8_t out[16])
{
    if (!rk || !in || !out || !validRounds(rounds))
        return;
    uint32_t s0 = load(in) ^ rk[0], s1 = load(in + 4) ^ rk[1], s2 = load(in + 8) ^ rk[2], s3 = load(in + 12) ^ rk[3];
    const auto &T0 = kTd[0], &T1 = kTd[1], &T2 = kTd[2], &T3 = kTd[3];
    for (int r = 1; r < rounds; r++) {
        rk += 4;
        // Columns are taken in the opposite direction, s0, s3, s2, s1, to undo ShiftRows.
        uint32_t t0 = T0[s0 >> 24] ^ T1[(s3 >> 16) & 0xff] ^ T2[(s2 >> 8) & 0xff] ^ T3[s1 & 0xff] ^ rk[0];
        uint32_t t1 = T0[s1 >> 24] ^ T1[(s0 >> 16) & 0xff] ^ T2[(s3 >> 8) & 0xff] ^ T3[s2 & 0xff] ^ rk[1];
        uint32_t t2 = T0[s2 >> 24] ^ T1[(s1 >> 16) & 0xff] ^ T2[(s0 >> 8) & 0xff] ^ T3[s3 & 0xff] ^ rk[2];
        uint32_t t3 = T0[s3 >> 24] ^ T1[(s2 >> 16) & 0xff] ^ T2[(s1 >> 8) & 0xff] ^ T3[s0 & 0xff] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    // The last round reads kSi directly and skips InvMixColumns, which is why the setup leaves the
    // final round key unmixed.
    store(out, word(kSi[s0 >> 24], kSi[(s3 >> 16) & 0xff], kSi[(s2 >> 8) & 0xff], kSi[s1 & 0xff]) ^ rk[0]);
    store(out + 4, word(kSi[s1 >> 24], kSi[(s0 >> 16) & 0xff], kSi[(s3 >> 8) & 0xff], kSi[s2 & 0xff]) ^ rk[1]);
    store(out + 8, word(kSi[s2 >> 24], kSi[(s1 >> 16) & 0xff], kSi[(s0 >> 8) & 0xff], kSi[s3 & 0xff]) ^ rk[2]);
    store(out + 12, word(kSi[s3 >> 24], kSi[(s2 >> 16) & 0xff], kSi[(s1 >> 8) & 0xff], kSi[s0 & 0xff]) ^ rk[3]);
}
