// Motion detection on hand-built macroblock information: smoothing, the
// sensitivity test, intra persistence, the darkness and brightness-jump
// rules, the two map filters, windows, the last row and field order.
#include "venc_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Mb {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    unsigned luminance = 1000;
    unsigned type = 0;  // 5 or 6: intra
};

// A picture of columns x rows macroblocks and the detection's records.
class Motion : public ::testing::Test {
protected:
    static constexpr int kColumns = 8, kRows = 7;
    void SetUp() override
    {
        memset(&cfg, 0, sizeof cfg);
        memset(&res, 0, sizeof res);
        memset(&md, 0, sizeof md);
        ASSERT_EQ(favc_motion_info_init(&cfg, &res, &md, kColumns, kRows), 0);
        mbs.assign(kColumns * kRows, Mb{});
        // Three disjoint windows: columns 0-1, 3-4 and 6-7, rows 0-4.
        const int firstColumns[3] = {0, 3, 6};
        for (int w = 0; w < MD_WINDOWS; w++) {
            cfg.window[MD_WIN_FIRST_COLUMN][w] = firstColumns[w];
            cfg.window[MD_WIN_COLUMN_END][w] = firstColumns[w] + 2;
            cfg.window[MD_WIN_FIRST_ROW][w] = 0;
            cfg.window[MD_WIN_ROW_END][w] = 5;
        }
    }
    void TearDown() override { favc_motion_info_end(&cfg, &res, &md); }

    Mb &at(int row, int column) { return mbs[row * kColumns + column]; }

    std::vector<uint8_t> encode() const
    {
        std::vector<uint8_t> info(mbs.size() * MD_MB_INFO_SIZE, 0xEE);  // unread bytes stay noise
        for (size_t i = 0; i < mbs.size(); i++) {
            const Mb &m = mbs[i];
            const uint32_t a = (m.x1 & 0x7f) | (m.y1 & 0x7f) << 8 | (m.luminance & 0xff) << 20 | m.type << 28;
            const uint32_t b = (m.x2 & 0x7f) | (m.y2 & 0x7f) << 8 | ((m.luminance >> 8) & 0xff) << 20;
            memcpy(&info[i * MD_MB_INFO_SIZE + MD_MB_WORD_A], &a, 4);
            memcpy(&info[i * MD_MB_INFO_SIZE + MD_MB_WORD_B], &b, 4);
        }
        return info;
    }
    std::vector<uint32_t> run()
    {
        const std::vector<uint8_t> info = encode();
        favc_motion_detection(info.data(), &cfg, &res, &md);
        return {res.count[0], res.count[1], res.count[2]};
    }
    // Runs until the background has settled (a first change blanks two runs).
    void warmUp()
    {
        for (int i = 0; i < 4; i++)
            run();
    }
    void move(int row, int column, unsigned luminance = 3000)
    {
        Mb &m = at(row, column);
        m.x1 = m.y1 = m.x2 = m.y2 = 6;
        m.luminance = luminance;
    }

    struct md_cfg cfg;
    struct md_res res;
    struct favc_md md;
    std::vector<Mb> mbs;
};

using Counts = std::vector<uint32_t>;

TEST_F(Motion, InitSetsTheDefaultsAndClearedMaps)
{
    EXPECT_EQ(cfg.brightnessCheck, 1);
    EXPECT_EQ(cfg.brightnessOffset, 300);
    EXPECT_EQ(cfg.intraPersistence, 4);
    EXPECT_EQ(cfg.brightnessLimit, 40);
    EXPECT_EQ(cfg.fieldOrder, 0);
    EXPECT_EQ(md.columns, kColumns);
    EXPECT_EQ(md.rows, kRows);
    for (int i = 0; i < kColumns * kRows; i++)
        ASSERT_EQ(cfg.sensitivityMap[i] | md.intraCount[i] | md.smoothX1[i], 0);
    EXPECT_EQ(favc_motion_info_end(&cfg, &res, &md), 0);
    EXPECT_EQ(cfg.sensitivityMap, nullptr);
    EXPECT_EQ(md.intraActive, nullptr);
    EXPECT_EQ(favc_motion_info_end(&cfg, &res, &md), 0);  // twice is harmless
}

TEST_F(Motion, VectorsAreSmoothedOverRuns)
{
    at(1, 1).x1 = -3;
    at(1, 1).y2 = 60;
    run();
    EXPECT_EQ(md.smoothX1[kColumns + 1], -1);
    EXPECT_EQ(md.smoothY2[kColumns + 1], 20);
    at(1, 1) = Mb{};
    for (int i = 0; i < 12; i++)
        run();
    EXPECT_EQ(md.smoothX1[kColumns + 1], 0);
    EXPECT_EQ(md.smoothY2[kColumns + 1], 0);
    EXPECT_EQ(md.motionActive[kColumns + 1], 0);  // sensitivity 0, yet no energy left
}

// Both vectors must exceed the sensitivity; a pair of moving macroblocks
// counts in its own window only.
TEST_F(Motion, MovingPairCountsInItsWindow)
{
    struct Case {
        int column;
        int vector2;
        uint8_t sensitivity;
        Counts counts;
    };
    // Raw components of 6 settle on smoothed 4 (integer thirds): energy 32.
    const Case cases[] = {
        {0, 6, 0, {2, 0, 0}},  {3, 6, 0, {0, 2, 0}},  {6, 6, 0, {0, 0, 2}}, {3, 0, 0, {0, 0, 0}},  // vector 2 still
        {3, 6, 31, {0, 2, 0}}, {3, 6, 32, {0, 0, 0}},  // not below: inactive
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column * 1000 + c.vector2 * 100 + c.sensitivity);
        TearDown();
        SetUp();
        warmUp();
        for (int column : {c.column, c.column + 1}) {
            move(2, column);
            at(2, column).x2 = at(2, column).y2 = c.vector2;
            cfg.sensitivityMap[2 * kColumns + column] = c.sensitivity;
        }
        Counts counts;
        for (int i = 0; i < 20; i++)  // the smoothing settles on the raw vectors
            counts = run();
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(Motion, DarkMotionIsDiscounted)
{
    struct Case {
        int check;
        unsigned luminance;
        uint32_t count;
    };
    // Background 1000, offset 300.
    const Case cases[] = {{1, 1200, 0}, {1, 1300, 2}, {0, 1200, 2}, {1, 900, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.check) + "/" + std::to_string(c.luminance));
        TearDown();
        SetUp();
        cfg.brightnessCheck = c.check;
        warmUp();
        if (c.check) {
            EXPECT_GT(md.background, 990u);
        }
        move(2, 3, c.luminance);
        move(2, 4, c.luminance);
        Counts counts;
        for (int i = 0; i < 10; i++)
            counts = run();
        EXPECT_EQ(counts[1], c.count);
    }
}

TEST_F(Motion, IntraCountsAfterPersistingInASquare)
{
    warmUp();
    for (int r : {2, 3})
        for (int c : {3, 4}) {
            at(r, c).type = 5 + (r == 3);
            at(r, c).luminance = 3000;
        }
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(run()[1], 0u) << "intra run " << i;
    EXPECT_EQ(run()[1], 4u);
    at(2, 3).type = 0;  // the square broken: the three left lose it
    EXPECT_EQ(run()[1], 0u);
}

TEST_F(Motion, BrightnessJumpBlanksTwoRuns)
{
    for (Mb &m : mbs)
        m.luminance = 500;
    move(2, 3);
    move(2, 4);
    for (int i = 0; i < 8; i++)
        run();
    ASSERT_EQ(run(), (Counts{0, 2, 0}));
    for (Mb &m : mbs)
        if (m.x1 == 0)
            m.luminance = 560;
    EXPECT_EQ(run(), (Counts{0, 0, 0}));
    EXPECT_EQ(run(), (Counts{0, 0, 0}));
    EXPECT_EQ(run(), (Counts{0, 2, 0}));
}

TEST_F(Motion, LastRowNeverCounts)
{
    for (int w = 0; w < MD_WINDOWS; w++)
        cfg.window[MD_WIN_ROW_END][w] = kRows;
    warmUp();
    for (int c : {3, 4}) {
        move(kRows - 1, c);
        move(kRows - 2, c);
    }
    Counts counts;
    for (int i = 0; i < 10; i++)
        counts = run();
    EXPECT_EQ(counts, (Counts{0, 2, 0}));
}

// Field order: the rows read from the second half are the odd frame rows.
TEST_F(Motion, FieldOrderInterleavesTheHalves)
{
    cfg.fieldOrder = 1;
    cfg.brightnessCheck = 0;
    for (int w = 0; w < MD_WINDOWS; w++) {
        cfg.window[MD_WIN_FIRST_ROW][w] = w;  // window w: frame row w only
        cfg.window[MD_WIN_ROW_END][w] = w + 1;
        cfg.window[MD_WIN_FIRST_COLUMN][w] = 0;
        cfg.window[MD_WIN_COLUMN_END][w] = kColumns;
    }
    move(kRows / 2, 3);  // read at row 3 of 7: frame row 1
    move(kRows / 2, 4);
    Counts counts;
    for (int i = 0; i < 10; i++)
        counts = run();
    EXPECT_EQ(counts, (Counts{0, 2, 0}));
}

struct MapCase {
    const char *name;
    std::vector<std::string> in, out;
};

std::vector<uint8_t> toMap(const std::vector<std::string> &rows)
{
    std::vector<uint8_t> m;
    for (const std::string &r : rows)
        for (char ch : r)
            m.push_back(ch == '#');
    return m;
}

TEST(MotionFilters, NoiseFilterRemovesLoneCells)
{
    const MapCase cases[] = {
        {"lone", {"....", ".#..", "...."}, {"....", "....", "...."}},
        {"pair", {"....", ".##.", "...."}, {"....", ".##.", "...."}},
        {"diagonal", {"#...", ".#..", "...#"}, {"#...", ".#..", "...."}},
        {"corner", {"...#", "....", "#..."}, {"....", "....", "...."}},
    };
    for (const MapCase &c : cases) {
        std::vector<uint8_t> m = toMap(c.in);
        favc_do_noise_filtering(m.data(), 4, 3);
        EXPECT_EQ(m, toMap(c.out)) << c.name;
    }
}

TEST(MotionFilters, IntraFilterKeepsInteriorSquares)
{
    const MapCase cases[] = {
        {"border", {"#####", "#...#", "#####"}, {".....", ".....", "....."}},
        {"square", {".....", ".##..", ".##..", "....."}, {".....", ".##..", ".##..", "....."}},
        {"lone", {".....", "..#..", ".....", "....."}, {".....", ".....", ".....", "....."}},
        {"L shape", {".....", ".##..", "..#..", "....."}, {".....", ".....", ".....", "....."}},
        // In place: the border above and to the left is already cleared when
        // an interior cell looks at it; the border below is not yet.
        {"upper border", {"##...", "##...", "....."}, {".....", ".....", "....."}},
        {"lower border", {".....", ".##..", ".##.."}, {".....", ".##..", "....."}},
    };
    for (const MapCase &c : cases) {
        std::vector<uint8_t> m = toMap(c.in);
        favc_do_IMB_filtering(m.data(), 5, static_cast<int>(c.in.size()));
        EXPECT_EQ(m, toMap(c.out)) << c.name;
    }
}

}  // namespace
