// MPEG-4 motion detection on hand-built 24-byte macroblock records: window
// sensitivities and the 4096 outside them, the SAD threshold over the
// learned background, the intra counter, field order, 32-bit map cells,
// and the process-wide global-change guard shared by two states.
#include "venc_mpeg4enc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const int kColumns = 8, kRows = 6;

struct Mb {
    int16_t type, a, b;
    uint32_t sad;
};

// Records for one run: every macroblock still (type 0, vector 0, SAD 0)
// unless set.
class Records {
public:
    Records() : bytes_(kColumns * kRows * FV_MB_INFO_SIZE, 0) {}
    void set(int r, int c, Mb mb)
    {
        uint8_t *p = &bytes_[(r * kColumns + c) * FV_MB_INFO_SIZE];
        memcpy(p + FV_MB_TYPE, &mb.type, 2);
        memcpy(p + FV_MB_A, &mb.a, 2);
        memcpy(p + FV_MB_B, &mb.b, 2);
        memcpy(p + FV_MB_SAD, &mb.sad, 4);
    }
    void block(int r0, int c0, int n, Mb mb)
    {
        for (int r = r0; r < r0 + n; r++)
            for (int c = c0; c < c0 + n; c++)
                set(r, c, mb);
    }
    // Every macroblock not still: vector (1, 0) smooths to 0, no energy,
    // and the background stays where it is.
    void fill(Mb mb)
    {
        for (int r = 0; r < kRows; r++)
            for (int c = 0; c < kColumns; c++)
                set(r, c, mb);
    }
    const uint8_t *data() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

// Window 0: columns 0-3, rows 0-5, sensitivity 1000; window 1: columns 4-5,
// sensitivity 100; window 2: none; columns 6-7 lie outside all.
struct mcfg config()
{
    struct mcfg cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.enable = 1;
    cfg.interval = 1;
    const int rects[FV_WINDOWS][4] = {{0, 0, 4, kRows}, {4, 0, 6, kRows}, {0, 0, 0, 0}};
    memcpy(cfg.rect, rects, sizeof rects);
    cfg.window[0].sensitivity = 1000;
    cfg.window[1].sensitivity = 100;
    cfg.window[2].sensitivity = 1;
    return cfg;
}

class FvMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        fv_sad_mask = 0;
        ASSERT_EQ(fv_motion_info_init(kColumns, kRows, &md_), 0);
    }
    void TearDown() override { fv_motion_info_end(&md_); }
    std::vector<uint32_t> run(const Records &rec, const struct mcfg &cfg, struct fv_mdinfo *md = nullptr)
    {
        std::vector<uint32_t> counts(FV_WINDOWS, 99);
        EXPECT_EQ(fv_motion_detection(rec.data(), &cfg, counts.data(), kColumns, kRows, md ? md : &md_), 0);
        return counts;
    }
    struct fv_mdinfo md_;
};

}  // namespace

TEST_F(FvMotion, EnergyMeetsTheSensitivityOfItsWindowOr4096Outside)
{
    struct Case {
        const char *name;
        int column;  // of a 2x2 block at rows 2-3
        int16_t a;   // raw component A; the first run smooths it to a / 2
        uint32_t sad;
        std::vector<uint32_t> counts;
        bool active;
    };
    const Case cases[] = {
        {"window 0, energy 2500 over 1000", 1, 100, 200, {4, 0, 0}, true},
        {"window 0, energy 900 under 1000", 1, 60, 200, {0, 0, 0}, false},
        {"window 0, SAD under the threshold 50", 1, 100, 49, {0, 0, 0}, false},
        {"window 0, SAD at the threshold", 1, 100, 50, {4, 0, 0}, true},
        {"window 1, energy 400 over 100", 4, 40, 200, {0, 4, 0}, true},
        {"outside, energy 2500 under 4096", 6, 100, 200, {0, 0, 0}, false},
        {"outside, energy 4096: active, in no window", 6, 128, 200, {0, 0, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct fv_mdinfo md;
        ASSERT_EQ(fv_motion_info_init(kColumns, kRows, &md), 0);
        Records rec;
        rec.block(2, c.column, 2, {0, c.a, 0, c.sad});
        EXPECT_EQ(run(rec, config(), &md), c.counts);
        EXPECT_EQ(md.energy[2 * kColumns + c.column] != 0, c.active);
        EXPECT_EQ(md.sadThreshold, 50u);
        fv_motion_info_end(&md);
    }
}

TEST_F(FvMotion, IntraCountsAfterThreeRunsAndOnlyAsASquare)
{
    Records rec;
    rec.block(2, 1, 2, {3, 0, 0, 200});  // a 2x2 intra square inside window 0
    rec.set(4, 6, {3, 0, 0, 200});       // a lone intra macroblock
    EXPECT_EQ(run(rec, config()), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(run(rec, config()), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(run(rec, config()), (std::vector<uint32_t>{4, 0, 0}));
    EXPECT_EQ(md_.intraCount[2 * kColumns + 1], 3u);
    EXPECT_EQ(md_.intraActive[2 * kColumns + 1], 3);
    EXPECT_EQ(md_.intraActive[4 * kColumns + 6], 0);  // no square
    // An inter run resets the counter.
    rec.block(2, 1, 2, {0, 0, 0, 200});
    run(rec, config());
    EXPECT_EQ(md_.intraCount[2 * kColumns + 1], 0u);
}

TEST_F(FvMotion, StaticMacroblocksTeachTheBackgroundSad)
{
    Records rec;
    rec.fill({0, 0, 0, 400});  // all still, SAD 400
    run(rec, config());
    // 48 steps of background = (400 + 3 background) >> 2 from 0.
    uint32_t expected = 0;
    for (int i = 0; i < kColumns * kRows; i++)
        expected = (400 + 3 * expected) >> 2;
    EXPECT_EQ(md_.background, expected);
    EXPECT_EQ(md_.sadThreshold, expected + 50);
    EXPECT_EQ(md_.staticCount, static_cast<uint32_t>(kColumns * kRows));
}

TEST_F(FvMotion, FieldOrderInterleavesTheHalvesJudgedByTheUpper)
{
    struct mcfg cfg = config();
    md_.fieldOrder = 1;
    Records rec;
    // Read rows 1 and 2 (upper field) and 4 and 5 (lower field), columns 1-2:
    // frame rows 2-5.  The lower records say intra, but the upper ones judge.
    for (int r : {1, 2})
        for (int c : {1, 2}) {
            rec.set(r, c, {0, 100, 0, 200});
            rec.set(kRows / 2 + r, c, {3, 100, 0, 0});
        }
    EXPECT_EQ(run(rec, cfg), (std::vector<uint32_t>{8, 0, 0}));
    for (int r = 2; r <= 5; r++)
        EXPECT_NE(md_.energy[r * kColumns + 1], 0u) << r;
    EXPECT_EQ(md_.energy[1 * kColumns + 1], 0u);
    EXPECT_EQ(md_.intraCount[3 * kColumns + 1], 0u);  // judged inter
}

TEST_F(FvMotion, FiltersWorkOnWholeWords)
{
    std::vector<uint32_t> energy(kColumns * kRows, 0);
    energy[1 * kColumns + 1] = 0x100;  // a pair of cells whose low byte is 0
    energy[1 * kColumns + 2] = 0x10000;
    energy[4 * kColumns + 6] = 0x100;  // alone
    fv_do_noise_filtering(energy.data(), kColumns, kRows);
    EXPECT_EQ(energy[1 * kColumns + 1], 0x100u);
    EXPECT_EQ(energy[1 * kColumns + 2], 0x10000u);
    EXPECT_EQ(energy[4 * kColumns + 6], 0u);

    std::vector<int32_t> intra(kColumns * kRows, 0);
    for (int r : {2, 3})
        for (int c : {2, 3})
            intra[r * kColumns + c] = 0x300;
    intra[0] = 3;  // border
    fv_do_IMB_filtering(intra.data(), kColumns, kRows);
    EXPECT_EQ(intra[2 * kColumns + 2], 0x300);
    EXPECT_EQ(intra[0], 0);
}

// A background jump of 300 passes; 301 blanks this run and the next one of
// any state in the process, since the flag is one word.
TEST_F(FvMotion, GlobalChangeGuardIsSharedByEveryState)
{
    Records rec;
    rec.fill({0, 1, 0, 0});
    rec.block(2, 1, 2, {0, 100, 0, 1000});
    for (uint32_t jump : {300u, 301u}) {
        SCOPED_TRACE(jump);
        struct fv_mdinfo md;
        ASSERT_EQ(fv_motion_info_init(kColumns, kRows, &md), 0);
        md.background = jump;  // as if learned; no macroblock is still
        const std::vector<uint32_t> counts = run(rec, config(), &md);
        EXPECT_EQ(counts, (std::vector<uint32_t>{jump == 300 ? 4u : 0u, 0, 0}));
        EXPECT_EQ(fv_sad_mask, jump == 300 ? 0 : 1);
        EXPECT_EQ(md.previousBackground, jump == 300 ? 150 : 301);
        fv_motion_info_end(&md);
    }
    // The mask set by the other state blanks this state's next run, once.
    md_.background = 0;
    EXPECT_EQ(run(rec, config()), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(fv_sad_mask, 0);
    EXPECT_EQ(run(rec, config()), (std::vector<uint32_t>{4, 0, 0}));
}
