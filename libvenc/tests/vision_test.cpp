// The analytics overlays and readers against records this test writes
// itself, as an engine would (run isolated: the keys are the camera's).
#include "venc_vision.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One engine record, removed again at the end of the test.
class Record {
public:
    Record(int key, size_t size)
    {
        // IPC_EXCL makes a segment left under the key an error instead of silently reusing its
        // contents. A new segment is zero-filled, and the tests rely on that for the fields they
        // do not set.
        id_ = shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
        EXPECT_GE(id_, 0) << "key " << std::hex << key;
        base_ = id_ >= 0 ? static_cast<uint8_t *>(shmat(id_, nullptr, 0)) : nullptr;
    }
    ~Record()
    {
        if (base_)
            shmdt(base_);
        // Removal frees the key at once, even while the library is still attached to the old
        // segment, so the next Record can be created under the same key.
        if (id_ >= 0)
            shmctl(id_, IPC_RMID, nullptr);
    }
    // Takes a byte offset, not an index. It is unchecked: the offset must be a multiple of 4
    // inside the segment, and the attach must have succeeded.
    int32_t &at(size_t offset) { return *reinterpret_cast<int32_t *>(base_ + offset); }
    void rect(size_t offset, int k, int x0, int y0, int x1, int y1)
    {
        // A rectangle is four 32-bit words, 16 bytes. With the list at offset 64, rectangle 2
        // starts at 64 + 32 = 96.
        at(offset + 16 * k) = x0;
        at(offset + 16 * k + 4) = y0;
        at(offset + 16 * k + 8) = x1;
        at(offset + 16 * k + 12) = y1;
    }
    int id() const { return id_; }

private:
    int id_ = -1;
    uint8_t *base_ = nullptr;
};

// A tiled 4:2:0 frame filled with 0x55.
struct Frame {
    Frame(int w, int h) : width(w), height(h), luma(w * h, 0x55), chroma(w * h / 2, 0x55) {}
    // The returned planes point into the vectors, so they are valid only as long as this Frame
    // lives.
    struct IVAFrame planes() { return {luma.data(), chroma.data(), nullptr, 0}; }
    CaptureFrame capture() { return {luma.data(), chroma.data(), nullptr, {0, 0}}; }
    uint8_t Y(int x, int y) const { return luma[(((y / 16) * (width / 16) + x / 16) * 16 + y % 16) * 16 + x % 16]; }
    int count(uint8_t value) const
    {
        int n = 0;
        for (uint8_t v : luma)
            n += v == value;
        return n;
    }
    bool untouched() const { return count(0x55) == width * height; }
    int width, height;
    std::vector<uint8_t> luma, chroma;
};

void motion(Record &md, int newData, int count, int state, int srcW, int srcH)
{
    // The first word counts the units of new data still to be taken. The header words end well
    // before offset 64, where the rectangles start.
    md.at(0) = newData;
    md.at(4) = count;
    md.at(8) = state;
    md.at(12) = srcW;
    md.at(16) = srcH;
}

struct MDOut {
    // The start values are ones the tests never expect from a record, so an entry the reader did
    // not write still shows as 0x7F7F7F7F.
    int32_t count = -9, state = -9;
    VisionRect rects[VISION_MAX_RECTS];
    MDOut() { memset(rects, 0x7F, sizeof rects); }
    int read() { return ReadShareMemory_MD(&count, &state, rects); }
};

class Vision : public ::testing::Test {
protected:
    // Failing here skips the body, so no segment is created under the camera's keys outside the
    // isolated run.
    void SetUp() override { ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated"; }
};

TEST_F(Vision, OverlayAndReaderEachTakeOneUnit)
{
    // The overlay runs first and takes one unit, then the reader takes one if any is left. From 1
    // the overlay leaves 0 and the reader returns 0; from 3 the overlay leaves 2 and the reader 1.
    // With 0 nothing is drawn, yet Draw_MD still returns 0.
    const struct {
        int newData;
        bool drawn;
        int read, left;
    } cases[] = {{0, false, 0, 0}, {1, true, 0, 0}, {2, true, 1, 0}, {3, true, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.newData);
        Record md(VISION_KEY_MD, sizeof(ShareMemory_MD));
        motion(md, c.newData, 1, 0, 320, 240);
        md.rect(64, 0, 10, 12, 40, 30);
        Frame f(320, 240);
        EXPECT_EQ(Draw_MD(320, 240, f.planes()), 0);
        EXPECT_EQ(f.Y(10, 12) == 120 && f.Y(40, 30) == 120, c.drawn);
        MDOut out;
        EXPECT_EQ(out.read(), c.read);
        if (c.read == 1) {
            EXPECT_EQ(out.count, 1);
            EXPECT_EQ(out.state, 0);
            EXPECT_EQ(out.rects[0].x0, 10);
            EXPECT_EQ(out.rects[0].y1, 30);
        }
        EXPECT_EQ(md.at(0), c.left);
    }
}

TEST_F(Vision, MotionStateAboveOneDrawsTheCross)
{
    for (int state : {1, 2}) {
        SCOPED_TRACE(state);
        Record md(VISION_KEY_MD, sizeof(ShareMemory_MD));
        // No rectangles are announced, so any changed pixel belongs to the cross.
        motion(md, 1, 0, state, 320, 240);
        Frame f(320, 240);
        EXPECT_EQ(Draw_MD(320, 240, f.planes()), 0);
        EXPECT_EQ(f.Y(0, 0) == 82, state == 2);
        EXPECT_EQ(f.Y(160, 120) == 82, state == 2);
        // At x = 2 the offset 2 x -0.75 = -1.5 truncates to -1, giving row 239. Truncating the sum
        // 238.5 instead would give 238.
        EXPECT_EQ(f.Y(2, 239) == 82, state == 2);  // (0, 240) + i x -0.75, truncated
        EXPECT_EQ(f.count(0x55) == 320 * 240, state == 1);
    }
}

TEST_F(Vision, SourceCoordinatesAreScaledToTheFrame)
{
    // One factor serves both axes. 1280x720 on a 640 wide frame halves everything, so row 20 lands
    // on 10; stretching to the full 480 lines would put it at 13. The picture starts at the top,
    // with no offset for the unused lines.
    const struct {
        int srcW, srcH, w, h;
        int x0, y0, x1, y1;  // where the rectangle (10, 20)-(100, 50) lands
    } cases[] = {
        {640, 360, 1280, 720, 20, 40, 200, 100},
        {1280, 720, 640, 480, 5, 10, 50, 25},  // shown height 360 of 480
        {0, 0, 320, 240, 10, 20, 100, 50},     // no source size: unscaled
    };
    {  // Extreme values from a record only draw what falls inside the frame.
        // The block removes both records before the loop below creates its own under the same
        // motion key.
        Record md(VISION_KEY_MD, sizeof(ShareMemory_MD));
        motion(md, 1, 1, 0, 1, 2147483647);
        md.rect(64, 0, -2147483647, -2147483647, 2147483647, 2147483647);
        Record pc(VISION_KEY_PC, sizeof(ShareMemory_PC));
        pc.at(0) = 1;
        pc.at(8) = pc.at(12) = 2147483647;
        pc.at(16) = pc.at(20) = 2147483647;
        pc.at(32) = 1;
        pc.at(72) = 1;
        pc.at(76) = 2147483647;
        Frame f(320, 240);
        EXPECT_EQ(Draw_MD(320, 240, f.planes()), 0);
        EXPECT_TRUE(f.untouched());
        EXPECT_EQ(Draw_PC(320, 240, f.planes()), 1);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcW << " on " << c.w);
        Record md(VISION_KEY_MD, sizeof(ShareMemory_MD));
        motion(md, 1, 1, 0, c.srcW, c.srcH);
        md.rect(64, 0, 10, 20, 100, 50);
        Frame f(c.w, c.h);
        EXPECT_EQ(Draw_MD(c.w, c.h, f.planes()), 0);
        EXPECT_EQ(f.Y(c.x0, c.y0), 120);
        EXPECT_EQ(f.Y(c.x1, c.y1), 120);
        // The outline is one pixel thick and its four corners belong to two sides each, hence the
        // - 4. The first case gives 2 * 181 + 2 * 61 - 4 = 480. An exact count also shows that
        // nothing else was drawn in this colour.
        EXPECT_EQ(f.count(120), 2 * (c.x1 - c.x0 + 1) + 2 * (c.y1 - c.y0 + 1) - 4);
    }
}

// A zone record of n = 4: zones as closed squares (5 points, 4 segments).
void zones(Record &fz, int newData, int count, int drawSwitch, int alarm, int highlight)
{
    // The zone header takes 80 bytes: single words first, then ten per-zone segment counts from
    // offset 40. The points follow, n + 1 per zone at 8 bytes each, so n = 4 gives a stride of 40
    // bytes.
    fz.at(0) = newData;
    fz.at(4) = count;
    fz.at(8) = 4;
    fz.at(12) = drawSwitch;
    fz.at(16) = alarm;
    fz.at(20) = 320;
    fz.at(24) = 240;
    fz.at(28) = highlight;
    for (int z = 0; z < count && z < 10; z++) {
        fz.at(40 + 4 * z) = 4;
        // Zone z spans x from 10 + 30z to 30 + 30z, so zone 1 covers 40 to 60 and zone 2 covers 70
        // to 90. The fifth point repeats the first to close the square.
        const int x = 10 + 30 * z, pts[5][2] = {{x, 10}, {x + 20, 10}, {x + 20, 30}, {x, 30}, {x, 10}};
        for (int k = 0; k < 5; k++) {
            fz.at(80 + z * 40 + 8 * k) = pts[k][0];
            fz.at(80 + z * 40 + 8 * k + 4) = pts[k][1];
        }
    }
}

TEST_F(Vision, ZonesInTheirColoursOnlyWhenSwitchedOn)
{
    {
        Record fz(VISION_KEY_FZ, 80 + 10 * 40);
        zones(fz, 2, 3, 0, 0, 0);
        Frame f(320, 240);
        EXPECT_EQ(Draw_FZ(320, 240, f.planes()), 0);
        EXPECT_TRUE(f.untouched());
        // With the switch off the overlay does not take its unit either.
        EXPECT_EQ(fz.at(0), 2);
    }
    Record fz(VISION_KEY_FZ, 80 + 10 * 40);
    // Bit z of each mask stands for zone z: zone 2 is in the alarm mask and zone 1 in the
    // highlight mask. The pixels checked below lie on an edge of each square.
    zones(fz, 2, 3, 1, 1 << 2, 1 << 1);
    Frame f(320, 240);
    EXPECT_EQ(Draw_FZ(320, 240, f.planes()), 0);
    EXPECT_EQ(fz.at(0), 1);
    EXPECT_EQ(f.Y(20, 10), 210);   // zone 0: plain
    EXPECT_EQ(f.Y(50, 30), 165);   // zone 1: highlighted
    EXPECT_EQ(f.Y(90, 20), 82);    // zone 2: triggered
    EXPECT_EQ(f.Y(15, 20), 0x55);  // inside zone 0
}

TEST_F(Vision, CountingTextsLinesAndRectangles)
{
    // The text column depends on the frame width; the three text rows come from the record, at
    // offsets 44, 52 and 60.
    const struct {
        int w, h, column;
    } cases[] = {{1280, 720, 1100}, {640, 480, 500}, {720, 576, 500}, {352, 288, 170}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.w);
        Record pc(VISION_KEY_PC, sizeof(ShareMemory_PC));
        pc.at(0) = 1;
        pc.at(16) = 5;
        pc.at(20) = 1234;
        // Deliberately not 5 + 1234, which shows that the total is taken from the record and not
        // added up.
        pc.at(24) = 42;
        pc.at(44) = 20;
        pc.at(52) = 40;
        pc.at(60) = 60;
        pc.at(72) = c.w;
        pc.at(76) = c.h;
        Frame f(c.w, c.h), expected(c.w, c.h);
        EXPECT_EQ(Draw_PC(c.w, c.h, f.planes()), 1);
        // The numbers are padded so that each text is 11 characters long. The expected frame is
        // drawn with TextOut itself, so this checks text, place and colour but not the glyph
        // shapes.
        TextOut(c.column, 20, c.w, c.h, "In=       5", 0xA910A9A6u, 1, expected.planes());
        TextOut(c.column, 40, c.w, c.h, "Out=   1234", 0xD292D210u, 1, expected.planes());
        TextOut(c.column, 60, c.w, c.h, "Total=   42", 0xFFFFFFFFu, 1, expected.planes());
        EXPECT_TRUE(f.luma == expected.luma);
        EXPECT_TRUE(f.chroma == expected.chroma);
        // Guards the comparison above, which would also hold if TextOut drew nothing at all.
        EXPECT_FALSE(expected.untouched());
        EXPECT_EQ(pc.at(0), 0);
        EXPECT_EQ(Draw_PC(c.w, c.h, f.planes()), 0);  // nothing new
    }
    // Lines at the scaled source rows + 3, rectangles scaled, on their flags.
    Record pc(VISION_KEY_PC, sizeof(ShareMemory_PC));
    pc.at(0) = 1;
    pc.at(4) = 1;
    // The 3 is added before scaling: (97 + 3) * 2 = 200 and (147 + 3) * 2 = 300. Adding it
    // afterwards would give 197 and 297.
    pc.at(8) = 97;
    pc.at(12) = 147;
    pc.at(32) = 1;
    pc.at(36) = 1;
    // Keeps the three texts away from the rows checked below.
    pc.at(44) = pc.at(52) = pc.at(60) = 600;
    pc.at(72) = 640;
    pc.at(76) = 360;
    pc.rect(256, 0, 10, 10, 30, 20);
    Frame f(1280, 720);
    EXPECT_EQ(Draw_PC(1280, 720, f.planes()), 1);
    for (int x : {0, 640, 1279}) {
        EXPECT_EQ(f.Y(x, 200), 169);
        EXPECT_EQ(f.Y(x, 300), 210);
    }
    EXPECT_EQ(f.Y(20, 20), 120);
    EXPECT_EQ(f.Y(60, 40), 120);
}

TEST_F(Vision, MissingForeignOrShortRecordsAreMinusOne)
{
    auto everything = [] {
        Frame f(320, 240);
        MDOut md;
        int32_t a, b, c, d, e, g, h, i, used[10], points[220];
        VisionRect rects[VISION_MAX_RECTS];
        // A braced list is evaluated from left to right, so each result has a fixed place. The
        // uninitialised outputs are never looked at, as every call is expected to fail.
        std::vector<int> r = {Draw_MD(320, 240, f.planes()),
                              Draw_FZ(320, 240, f.planes()),
                              Draw_PC(320, 240, f.planes()),
                              md.read(),
                              ReadShareMemory_FZ(&a, &b, &c, &d, &e, used, points),
                              ReadShareMemory_PC(&a, &b, &c, &d, &e, &g, &h, &i, rects),
                              WriteShareMemory_PARA(5),
                              ReadShareMemory_PARA()};
        EXPECT_TRUE(f.untouched());
        return r;
    };
    const std::vector<int> missing(8, -1);
    EXPECT_EQ(everything(), missing);

    {  // Too small for their headers.
        Record md(VISION_KEY_MD, 32), fz(VISION_KEY_FZ, 60), pc(VISION_KEY_PC, 128), para(VISION_KEY_PARA, 2);
        // New data is announced, so -1 can only come from the size check and not from a lack of
        // units.
        md.at(0) = fz.at(0) = pc.at(0) = 2;
        fz.at(12) = 1;
        EXPECT_EQ(everything(), missing);
    }
    {  // Owned by another user.
        // These records are large enough and announce new data as well, so the owner is the one
        // thing left to refuse.
        Record md(VISION_KEY_MD, sizeof(ShareMemory_MD)), fz(VISION_KEY_FZ, 960),
            pc(VISION_KEY_PC, sizeof(ShareMemory_PC)), para(VISION_KEY_PARA, 4);
        md.at(0) = fz.at(0) = pc.at(0) = 2;
        fz.at(12) = 1;
        for (int id : {md.id(), fz.id(), pc.id(), para.id()}) {
            struct shmid_ds ds;
            ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
            ds.shm_perm.uid = 4321;
            // The creator of a segment keeps the right to remove it after the owner has changed,
            // so the Record destructors still work.
            ASSERT_EQ(shmctl(id, IPC_SET, &ds), 0) << strerror(errno);
        }
        EXPECT_EQ(everything(), missing);
    }

    // The per-frame call keeps the record's fields and marks the copies missing.
    VisionInform vi;
    // A recognisable fill, so that the memcmp below notices a write to any field. Mode gets a real
    // value because it selects the work: 0 runs motion and zones, 1 runs counting.
    memset(&vi, 0x11, sizeof vi);
    vi.Mode = 0;
    const VisionInform before = vi;
    Frame f(320, 240);
    CaptureFrame planes = f.capture();
    // Set to a value the call does not produce, so each -1 below must have been written by it.
    MDInform = FZInform = PCInform = 7;
    EXPECT_EQ(VisionIVAAnalytic(320, 240, &planes, &vi), 0);
    EXPECT_EQ(MDInform, -1);
    EXPECT_EQ(FZInform, -1);
    vi.Mode = 1;
    EXPECT_EQ(VisionIVAAnalytic(320, 240, &planes, &vi), 0);
    EXPECT_EQ(PCInform, -1);
    // Undoes the test's own change so that the structures can be compared byte by byte.
    vi.Mode = 0;
    EXPECT_EQ(memcmp(&vi, &before, sizeof vi), 0);
    EXPECT_EQ(IVAFrame.y, f.luma.data());
    EXPECT_EQ(IVAFrame.uv, f.chroma.data());
}

TEST_F(Vision, CountsAreClampedToTheCopiesAndTheSegment)
{
    {  // Three rectangles fit in the segment; a thousand are announced.
        // 64 + 3 * 16 = 112 bytes, so the count is cut to (112 - 64) / 16 = 3. The fourth output
        // rectangle must keep its fill.
        Record md(VISION_KEY_MD, 64 + 3 * 16);
        motion(md, 2, 1000, 0, 320, 240);
        for (int k = 0; k < 3; k++)
            md.rect(64, k, k, k, k + 5, k + 5);
        Frame f(320, 240);
        EXPECT_EQ(Draw_MD(320, 240, f.planes()), 0);
        MDOut out;
        EXPECT_EQ(out.read(), 1);
        EXPECT_EQ(out.count, 3);
        EXPECT_EQ(out.rects[2].x1, 7);
        EXPECT_EQ(out.rects[3].x0, 0x7F7F7F7F);
    }
    {  // A negative count is none.
        Record md(VISION_KEY_MD, sizeof(ShareMemory_MD));
        motion(md, 1, -4, 0, 320, 240);
        MDOut out;
        EXPECT_EQ(out.read(), 1);
        EXPECT_EQ(out.count, 0);
    }
    // A zone takes (n + 1) * 8 bytes. With n = 10 that is 88, so ten zones fill the copy and a
    // segment with 4 * 88 bytes of points yields four. With n = 200 it is 1608: two would fit the
    // segment, but not one fits the 880 byte copy, so no zone is returned although the used counts
    // still are.
    const struct {
        const char *what;
        size_t size;
        int zoneCount, n, used;
        int zones, usedOut;
    } cases[] = {
        {"ten zones of 11 points fill the 880 bytes", 80 + 880, 50, 10, 10, 10, 10},
        {"zones past the segment's end", 80 + 4 * 88, 10, 10, 3, 4, 3},
        {"zones too large for the copy", 80 + 4096, 2, 200, 5, 0, 5},
        {"used counts above n", 80 + 880, 1, 10, 99, 1, 10},
        {"negative counts", 80 + 880, -3, -2, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record fz(VISION_KEY_FZ, c.size);
        // One unit for the overlay and one for the reader.
        fz.at(0) = 2;
        fz.at(4) = c.zoneCount;
        fz.at(8) = c.n;
        fz.at(12) = 1;
        for (int z = 0; z < 10; z++)
            fz.at(40 + 4 * z) = c.used;
        Frame f(320, 240);
        EXPECT_EQ(Draw_FZ(320, 240, f.planes()), 0);
        VisionFZCopy out;
        memset(&out, 0x7F, sizeof out);
        EXPECT_EQ(ReadShareMemory_FZ(&out.zoneCount, &out.n, &out.drawSwitch, &out.alarmMask, &out.highlightMask,
                                     out.used, out.points),
                  1);
        EXPECT_EQ(out.zoneCount, c.zones);
        EXPECT_EQ(out.used[0], c.usedOut);
        const size_t copied = c.zones * (out.n + 1) * 8;
        // Checks that the first word behind the copied points kept its fill: four zones of 88
        // bytes end at 352, so points[88] is tested. In the first case the points fill the array
        // and there is no such word.
        if (copied < sizeof out.points) {
            EXPECT_EQ(out.points[copied / 4], 0x7F7F7F7F);
        }
    }
}

// A record stays attached from one call to the next; the calls still follow
// the key: a removed record is missing at once, one created again under the
// key is the one read, and a record handed to another user is refused.
TEST_F(Vision, CallsFollowTheRecordThatHoldsTheKey)
{
    MDOut out;
    // Held by pointer so that the record can be removed in the middle of the test.
    auto first = std::make_unique<Record>(VISION_KEY_MD, sizeof(ShareMemory_MD));
    motion(*first, 2, 1, 0, 320, 240);
    first->rect(64, 0, 1, 2, 3, 4);
    EXPECT_EQ(out.read(), 1);
    EXPECT_EQ(out.rects[0].x0, 1);

    first.reset();
    EXPECT_EQ(out.read(), -1);
    Frame f(320, 240);
    EXPECT_EQ(Draw_MD(320, 240, f.planes()), -1);

    Record second(VISION_KEY_MD, sizeof(ShareMemory_MD));
    motion(second, 2, 1, 0, 320, 240);
    // Differs from the first record's rectangle, so a read from the old, still attached segment
    // would show up as x0 = 1.
    second.rect(64, 0, 5, 6, 7, 8);
    EXPECT_EQ(out.read(), 1);
    EXPECT_EQ(out.rects[0].x0, 5);
    EXPECT_EQ(second.at(0), 1);  // the unit was taken from the new record

    struct shmid_ds ds;
    ASSERT_EQ(shmctl(second.id(), IPC_STAT, &ds), 0);
    ds.shm_perm.uid = 4321;
    ASSERT_EQ(shmctl(second.id(), IPC_SET, &ds), 0) << strerror(errno);
    EXPECT_EQ(out.read(), -1);
    EXPECT_EQ(Draw_MD(320, 240, f.planes()), -1);
    // The refused calls took no unit.
    EXPECT_EQ(second.at(0), 1);
    EXPECT_TRUE(f.untouched());
}

TEST_F(Vision, SharedParameterWord)
{
    Record para(VISION_KEY_PARA, 4);
    EXPECT_EQ(WriteShareMemory_PARA(77), 0);
    EXPECT_EQ(para.at(0), 77);
    // The value is returned directly, so a stored -1 could not be told from a missing record; the
    // test uses another negative number.
    para.at(0) = -1234;
    EXPECT_EQ(ReadShareMemory_PARA(), -1234);
}

TEST_F(Vision, PerFrameResultsInTheRecord)
{
    Record md(VISION_KEY_MD, sizeof(ShareMemory_MD)), fz(VISION_KEY_FZ, 80 + 10 * 40),
        pc(VISION_KEY_PC, sizeof(ShareMemory_PC));
    VisionInform vi;
    memset(&vi, 0, sizeof vi);
    Frame f(320, 240);
    CaptureFrame planes = f.capture();

    // Two units each, since the per-frame call runs both the overlay and the reader. The overlay
    // alone would use up a single one.
    motion(md, 2, 3, 0, 320, 240);
    zones(fz, 2, 3, 1, 4, 0);
    EXPECT_EQ(VisionIVAAnalytic(320, 240, &planes, &vi), 0);
    EXPECT_EQ(MDInform, 1);
    EXPECT_EQ(FZInform, 1);
    EXPECT_EQ(vi.motionNew, 1);
    EXPECT_EQ(vi.motionCount, 3);
    EXPECT_EQ(vi.zoneNew, 1);
    EXPECT_EQ(vi.zoneAlarmMask, 4);
    EXPECT_EQ(MDi.count, 3);
    EXPECT_EQ(FZi.zoneCount, 3);
    EXPECT_FALSE(f.untouched());

    // Drawn but not read (count 1): the fields keep their values.
    motion(md, 1, 0, 0, 320, 240);
    zones(fz, 1, 3, 1, 0, 0);
    EXPECT_EQ(VisionIVAAnalytic(320, 240, &planes, &vi), 0);
    EXPECT_EQ(MDInform, 0);
    // motionNew is not reset when there is nothing to read, so clearing it is left to the caller.
    EXPECT_EQ(vi.motionNew, 1);
    EXPECT_EQ(vi.motionCount, 3);

    vi.Mode = 1;
    // A change is judged by the sum of both counts: 3 + 4 and 4 + 3 are both 7, so the second row
    // reports none. In the last row the overlay takes the only unit; 9 + 9 is not read, lastInOut
    // stays 8 and countChanged, unlike motionNew, goes back to 0.
    const struct {
        int newData, in, out;
        int changed, last;
    } counting[] = {{2, 3, 4, 1, 7}, {2, 4, 3, 0, 7}, {2, 5, 3, 1, 8}, {1, 9, 9, 0, 8}};
    for (const auto &c : counting) {
        pc.at(0) = c.newData;
        pc.at(16) = c.in;
        pc.at(20) = c.out;
        EXPECT_EQ(VisionIVAAnalytic(320, 240, &planes, &vi), 0);
        EXPECT_EQ(vi.countChanged, c.changed) << c.in << "+" << c.out;
        EXPECT_EQ(vi.lastInOut, c.last);
    }
    // Still the values of the third row, the last one that was read.
    EXPECT_EQ(vi.in, 5);
    EXPECT_EQ(vi.out, 3);
}

}  // namespace
