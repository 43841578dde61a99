// The AES block cipher against the FIPS-197 example vectors (every lane) and
// against OpenSSL's libcrypto and command-line tool (host), and the buffer
// cipher's layout, filler and refusals.
#include "cam_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef CIPHER_ORACLE
#include "test_support.h"
#include <openssl/evp.h>
#include <fstream>
#include <unistd.h>
#endif

namespace {

// Reads two digits per byte, so "0a1b" gives 0x0a, 0x1b. A lone last digit is dropped by the i + 1
// bound, and a pair that does not start as a number makes stoul throw.
std::vector<uint8_t> hex(const std::string &text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Lower case with two digits per byte, the spelling of the vectors below, so a mismatch prints as
// readable text rather than raw bytes.
std::string hexOf(const uint8_t *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The round count is bits / 32 + 6: 128 gives 10, 192 gives 12, 256 gives 14.
struct Vector {
    int bits, rounds;
    const char *key, *cipherText;
};

// FIPS-197 appendix C: plain text 00112233445566778899aabbccddeeff.
const Vector kFips[] = {
    {128, 10, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, 12, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, 14, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

// Decryption is fed the block just enciphered, under a schedule of its own from the same key, so
// each key size is checked in both directions.
TEST(Rijndael, Fips197ExamplesBothWays)
{
    const std::vector<uint8_t> pt = hex("00112233445566778899aabbccddeeff");
    for (const Vector &v : kFips) {
        SCOPED_TRACE(v.bits);
        std::vector<uint8_t> k = hex(v.key);
        uint32_t enc[RIJNDAEL_MAX_ROUND_KEYS], dec[RIJNDAEL_MAX_ROUND_KEYS];
        ASSERT_EQ(rijndaelSetupEncrypt(enc, k.data(), v.bits), v.rounds);
        ASSERT_EQ(rijndaelSetupDecrypt(dec, k.data(), v.bits), v.rounds);
        uint8_t out[16], back[16];
        rijndaelEncrypt(enc, v.rounds, pt.data(), out);
        EXPECT_EQ(hexOf(out, 16), v.cipherText);
        rijndaelDecrypt(dec, v.rounds, out, back);
        EXPECT_EQ(hexOf(back, 16), "00112233445566778899aabbccddeeff");
    }
}

TEST(Rijndael, KeyScheduleWordsAndSizes)
{
    // FIPS-197 appendix A.1 (128-bit key 2b7e1516...) and A.3 (256-bit key
    // 603deb10...): first derived word and the last word of the schedule.
    struct Case {
        int bits;
        const char *key;
        // Index of the first word not copied from the key, bits / 32: a 192-bit key fills words 0
        // to 5, so the first derived one is 6.
        int wordAt;
        uint32_t first, last;
    } cases[] = {
        {128, "2b7e151628aed2a6abf7158809cf4f3c", 4, 0xa0fafe17, 0xb6630ca6},
        {192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 6, 0xfe0c91f7, 0x01002202},
        {256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 8, 0x9ba35411, 0x706c631e},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<uint8_t> k = hex(c.key);
        // Four words more than the largest schedule, so the guard word read at 4 * (rounds + 1)
        // still lies inside the array: index 60 for a 256-bit key.
        uint32_t rk[RIJNDAEL_MAX_ROUND_KEYS + 4];
        for (uint32_t &w : rk)
            w = 0xdeadbeef;
        int rounds = rijndaelSetupEncrypt(rk, k.data(), c.bits);
        // Key bytes are packed with the first one highest: 2b 7e 15 16 becomes 0x2b7e1516 on a
        // host of either byte order.
        EXPECT_EQ(rk[0], static_cast<uint32_t>(k[0] << 24 | k[1] << 16 | k[2] << 8 | k[3]));
        EXPECT_EQ(rk[c.wordAt], c.first);
        EXPECT_EQ(rk[4 * (rounds + 1) - 1], c.last);
        EXPECT_EQ(rk[4 * (rounds + 1)], 0xdeadbeefu) << "written past the schedule";
        // The decryption schedule starts with the last round key unchanged
        // and ends with the cipher key.
        uint32_t dk[RIJNDAEL_MAX_ROUND_KEYS];
        ASSERT_EQ(rijndaelSetupDecrypt(dk, k.data(), c.bits), rounds);
        // The inverse cipher uses the round keys in reverse order. Only the two outer ones are
        // compared, because the equivalent inverse cipher transforms those in between.
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(dk[i], rk[4 * rounds + i]);
            EXPECT_EQ(dk[4 * rounds + i], rk[i]);
        }
    }
    uint8_t k[32] = {1};
    uint32_t rk[RIJNDAEL_MAX_ROUND_KEYS] = {7};
    // Neighbours of the valid sizes, a multiple of 128 that is too large, and a negative size.
    // Each must return 0 and leave the 7 in rk[0] alone.
    for (int bits : {0, 100, 127, 129, 255, 257, 512, -128}) {
        EXPECT_EQ(rijndaelSetupEncrypt(rk, k, bits), 0) << bits;
        EXPECT_EQ(rijndaelSetupDecrypt(rk, k, bits), 0) << bits;
    }
    EXPECT_EQ(rk[0], 7u) << "a refused size wrote round keys";
    EXPECT_EQ(rijndaelSetupEncrypt(nullptr, k, 256), 0);
    EXPECT_EQ(rijndaelSetupEncrypt(rk, nullptr, 256), 0);
    // The 9 is a marker that a written block would almost surely replace; the first 16 bytes of k
    // serve as the input block.
    uint8_t out[16] = {9};
    rijndaelEncrypt(rk, 0, k, out);  // no schedule: nothing done
    rijndaelDecrypt(rk, 13, k, out);
    EXPECT_EQ(out[0], 9);
}

// The buffers are process-wide, so key and plain are refilled before each test and nothing a
// previous test left in them matters. cipher is not reset.
class BufferCipher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The literal has exactly 32 characters, one for each key byte, so its NUL is never
        // copied.
        for (size_t i = 0; i < sizeof key; i++)
            key[i] = static_cast<unsigned char>("0123456789abcdefghijklmnopqrstuv"[i]);
        // i * 7 alone would repeat every 256 bytes as a byte value; adding i >> 8 makes the
        // stretches differ: plain[0] is 0, plain[256] is 1.
        for (size_t i = 0; i < sizeof plain; i++)
            plain[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
        memcpy(original, plain, sizeof plain);
    }
    // Decrypt() overwrites plain, so the expected bytes are kept apart.
    unsigned char original[sizeof plain];
};

TEST_F(BufferCipher, RoundTripWithFreshFillerEachTime)
{
    ASSERT_EQ(Encrypt(), 1);
    std::vector<unsigned char> first(cipher, cipher + sizeof cipher);
    // Cleared so that the comparison passes only if Decrypt() really writes the data back.
    memset(plain, 0, sizeof plain);
    ASSERT_EQ(Decrypt(), 1);
    EXPECT_EQ(memcmp(plain, original, sizeof plain), 0);

    // plain holds the original data again by now, so a difference between the two cipher texts can
    // come only from the filler.
    ASSERT_EQ(Encrypt(), 1);
    EXPECT_NE(memcmp(first.data(), cipher, sizeof cipher), 0) << "the same filler twice";
    // Every block differs: each carries eight fresh filler bytes.
    for (size_t k = 0; k < 256; k++)
        EXPECT_NE(memcmp(first.data() + 16 * k, cipher + 16 * k, 16), 0) << "block " << k;
    memset(plain, 0, sizeof plain);
    Decrypt();
    EXPECT_EQ(memcmp(plain, original, sizeof plain), 0);
}

TEST_F(BufferCipher, LayoutIsFillerThenPlainPerByteInEcbBlocks)
{
    ASSERT_EQ(Encrypt(), 1);
    uint32_t dk[RIJNDAEL_MAX_ROUND_KEYS];
    int rounds = rijndaelSetupDecrypt(dk, key, 256);
    std::vector<unsigned char> work(sizeof cipher);
    // Each block is deciphered on its own, with nothing carried over from the one before; chained
    // blocks would fail the check below.
    for (size_t k = 0; k < 256; k++)
        rijndaelDecrypt(dk, rounds, cipher + 16 * k, work.data() + 16 * k);
    for (size_t i = 0; i < sizeof plain; i++)
        ASSERT_EQ(work[2 * i + 1], original[i]) << i;
    // Filler bytes look random, not a constant or a copy of the data.
    int histogram[256] = {0};
    for (size_t i = 0; i < sizeof plain; i++)
        histogram[work[2 * i]]++;
    int used = 0;
    for (int h : histogram)
        used += h > 0;
    // 2048 filler bytes over 256 values average 8 each, so random filler leaves hardly a value
    // unused and 200 is a wide margin.
    EXPECT_GT(used, 200);
}

TEST_F(BufferCipher, UnsetKeyClearsTheCipherAndFails)
{
    // Filled with a non-zero byte first, so the zeros found afterwards must have been written by
    // the refused call.
    memset(cipher, 0x5a, sizeof cipher);
    memset(key, 0, sizeof key);
    EXPECT_EQ(Encrypt(), 0);
    for (unsigned char c : cipher)
        ASSERT_EQ(c, 0);
    // One non-zero byte is a key.
    key[31] = 1;
    // The non-zero byte is the last one, so a check that stopped early would wrongly refuse this
    // key.
    EXPECT_EQ(Encrypt(), 1);
}

TEST_F(BufferCipher, FillerLeavesTheHostsRandomSequenceAlone)
{
    // The first value after the seed is noted and the seed set again; had Encrypt() called rand()
    // or srand(), the next value would differ.
    srand(42);
    int expected = rand();
    srand(42);
    Encrypt();
    EXPECT_EQ(rand(), expected);
}

#ifdef CIPHER_ORACLE

// One block through libcrypto's AES-ECB without padding.
std::vector<uint8_t> evp(const EVP_CIPHER *type, bool enc, const uint8_t *k, const uint8_t *in, int len)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(len + 32);
    int n = 0, tail = 0;
    EVP_CipherInit_ex(ctx, type, nullptr, k, nullptr, enc);
    // With padding on, enciphering 16 bytes would give 32, and deciphering would reject a block
    // without valid padding.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in, len);
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + tail);
    return out;
}

TEST(Rijndael, RandomKeysAndBlocksAgreeWithLibcrypto)
{
    // A fixed seed gives the same keys and blocks on every run, so a reported trial number can be
    // reproduced.
    std::mt19937 gen(20261216);
    struct Size {
        int bits;
        const EVP_CIPHER *type;
    } sizes[] = {{128, EVP_aes_128_ecb()}, {192, EVP_aes_192_ecb()}, {256, EVP_aes_256_ecb()}};
    for (const Size &s : sizes) {
        for (int trial = 0; trial < 200; trial++) {
            // All 32 key bytes are drawn for each size; the smaller sizes use just the first 16 or
            // 24.
            uint8_t k[32], in[16], out[16], back[16];
            for (uint8_t &c : k)
                c = static_cast<uint8_t>(gen());
            for (uint8_t &c : in)
                c = static_cast<uint8_t>(gen());
            uint32_t rk[RIJNDAEL_MAX_ROUND_KEYS];
            int rounds = rijndaelSetupEncrypt(rk, k, s.bits);
            rijndaelEncrypt(rk, rounds, in, out);
            std::vector<uint8_t> want = evp(s.type, true, k, in, 16);
            ASSERT_EQ(hexOf(out, 16), hexOf(want.data(), 16)) << s.bits << " trial " << trial;
            // The encryption schedule is overwritten here. rounds stays valid because it depends
            // on the key size alone.
            rijndaelSetupDecrypt(rk, k, s.bits);
            // Deciphers the random input, not the block enciphered above, so an error shared by
            // both directions cannot cancel out.
            rijndaelDecrypt(rk, rounds, in, back);
            std::vector<uint8_t> wantBack = evp(s.type, false, k, in, 16);
            ASSERT_EQ(hexOf(back, 16), hexOf(wantBack.data(), 16)) << s.bits << " trial " << trial;
        }
    }
}

// The openssl tool decrypts our cipher text with the same key and finds
// `plain` at the odd offsets; re-enciphering what it found gives our cipher
// text back.
TEST_F(BufferCipher, OpensslToolReadsAndRewritesTheFormat)
{
    ASSERT_EQ(Encrypt(), 1);
    std::string dir = testing::TempDir();
    std::string in = dir + "/cipher.bin", out = dir + "/work.bin", again = dir + "/again.bin";
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before the tool opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(cipher), sizeof cipher);
    std::string hexKey = hexOf(key, sizeof key);
    auto r = testsupport::run({"openssl", "enc", "-d", "-aes-256-ecb", "-nopad", "-K", hexKey, "-in", in, "-out", out});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string work = testsupport::readFile(out);
    ASSERT_EQ(work.size(), sizeof cipher);
    for (size_t i = 0; i < sizeof plain; i++)
        ASSERT_EQ(static_cast<unsigned char>(work[2 * i + 1]), original[i]) << i;
    r = testsupport::run({"openssl", "enc", "-aes-256-ecb", "-nopad", "-K", hexKey, "-in", out, "-out", again});
    ASSERT_EQ(r.status, 0) << r.out;
    // The tool's input still holds our filler, and ECB has no other varying input, so the result
    // must match byte for byte.
    EXPECT_EQ(testsupport::readFile(again), std::string(reinterpret_cast<const char *>(cipher), sizeof cipher));

    // And the other way: a cipher text made by the tool decrypts here.
    std::string mine(sizeof cipher, '\0');
    // The data is the original inverted, so plain as SetUp() left it cannot pass: original[0] is
    // 0, and 0xff is expected back.
    for (size_t i = 0; i < sizeof plain; i++) {
        mine[2 * i] = static_cast<char>(0xa5 ^ i);
        mine[2 * i + 1] = static_cast<char>(original[i] ^ 0xff);
    }
    std::ofstream(out, std::ios::binary) << mine;
    r = testsupport::run({"openssl", "enc", "-aes-256-ecb", "-nopad", "-K", hexKey, "-in", out, "-out", again});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string theirs = testsupport::readFile(again);
    ASSERT_EQ(theirs.size(), sizeof cipher);
    memcpy(cipher, theirs.data(), sizeof cipher);
    ASSERT_EQ(Decrypt(), 1);
    for (size_t i = 0; i < sizeof plain; i++)
        ASSERT_EQ(plain[i], static_cast<unsigned char>(original[i] ^ 0xff)) << i;
}

#endif

}  // namespace
