// The H.264 ring reader against rings built by hand: the hand-out of
// parameter sets, the consume rules, and descriptors that lie.
#include "venc_ring.h"
#include "venc_shm.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The first bytes give NAL types in their low five bits: 0x67 & 0x1f is 7 and 0x68 & 0x1f is 8.
// Neither array has a start code, because the readers hand parameter sets out bare.
const uint8_t kSps[] = {0x67, 0x42, 0xC0, 0x1E, 0xAA};
const uint8_t kPps[] = {0x68, 0xCE, 0x38, 0x80};

// A ring as a producer leaves it, with the producer's side written here.
class Ring {
public:
    // Plain new does not clear the large frame buffers; the memset below clears just the header.
    // Indexes, counts and the toggle therefore start at 0, and a buffer's bytes mean nothing until
    // something is published into it.
    Ring() : mem_(new H264FrameRing)
    {
        memset(mem_.get(), 0, H264_RING_HEADER_SIZE);
        r().sendParamSets = 1;
        r().bufferCount = FRAME_RING_BUFFERS;
        r().bufferSize = FRAME_RING_BUFFER_SIZE;
        r().ready = 1;
        r().running = 1;
        memcpy(r().sps, kSps, sizeof kSps);
        r().spsLength = sizeof kSps;
        memcpy(r().pps, kPps, sizeof kPps);
        r().ppsLength = sizeof kPps;
        // There is no producer process and no attached segment behind this handle: the ring is
        // heap memory owned by mem_. The handle borrows that pointer, so it must not outlive the
        // Ring, and these tests do not pass it to a close call.
        handle_.pid = -1;
        handle_.segment = nullptr;
        handle_.header = mem_.get();
    }
    H264FrameRing &r() { return *mem_; }
    ProducerHandle *h() { return &handle_; }

    // Publishes raw buffer bytes with a descriptor.
    void publishRaw(const std::vector<uint8_t> &bytes, int32_t type = 0, uint32_t sec = 0, uint32_t usec = 0)
    {
        // The caller must keep the bytes within one buffer and read before publishing again once
        // the buffers are full; neither is checked here, and a further publish would overwrite a
        // waiting frame.
        uint32_t i = r().writeIndex;
        memcpy(r().buffers[i], bytes.data(), bytes.size());
        r().desc[i].frameType = type;
        r().desc[i].timeSec = sec;
        r().desc[i].timeUsec = usec;
        r().desc[i].length = static_cast<uint32_t>(bytes.size());
        // The slot index wraps at the buffer count while writeCount keeps rising. Both move after
        // the payload and descriptor are in place, so the counters never announce a half-written
        // frame.
        r().writeIndex = (i + 1) % FRAME_RING_BUFFERS;
        r().writeCount++;
    }
    // Publishes one NAL unit of the given type with its start code.
    void publishNal(int nalType, size_t payload = 10, int32_t frameType = 0)
    {
        // OR-ing with 0x60 leaves the type in the low five bits: type 5 becomes 0x65 and type 1
        // becomes 0x61. With the default payload the unit is 15 bytes long, 4 of them start code.
        std::vector<uint8_t> b = {0, 0, 0, 1, static_cast<uint8_t>(0x60 | nalType)};
        b.resize(5 + payload, static_cast<uint8_t>(nalType));
        publishRaw(b, frameType);
    }

private:
    std::unique_ptr<H264FrameRing> mem_;
    ProducerHandle handle_;
};

// The outcome of one read call. The data stays empty unless rc is 0, while type is copied in
// either case and keeps its preset of -7 if the reader did not write it.
struct Read {
    int rc;
    std::vector<uint8_t> data;
    int type;
};

Read readOne(Ring &ring, int capacity = 600000)
{
    // At least one byte is allocated so that the pointer stays usable for a capacity of 0 or less;
    // the reader is still told the capacity the test asked for.
    std::vector<uint8_t> buf(capacity > 0 ? capacity : 1, 0xEE);
    int len = -1, type = -7;
    struct timeval tv = {0, 0};
    Read out;
    out.rc = h264Video_get_frame(ring.h(), buf.data(), capacity, &len, &type, &tv);
    out.type = type;
    // On a refusal len may still be the preset -1, which would form an invalid range, so the bytes
    // are copied on success alone.
    if (out.rc == 0)
        out.data.assign(buf.begin(), buf.begin() + len);
    return out;
}

// What a read handed out: "SPS", "PPS", "nal<type>", or "none".
std::string kind(const Read &r)
{
    if (r.rc != 0)
        return "none";
    // The whole content is compared, so a parameter set that is cut short or still has its start
    // code is not reported as "SPS" but falls through to the last line.
    if (r.data == std::vector<uint8_t>(kSps, kSps + sizeof kSps))
        return "SPS";
    if (r.data == std::vector<uint8_t>(kPps, kPps + sizeof kPps))
        return "PPS";
    // at() throws on an empty result, so a read that succeeds with no bytes fails the test instead
    // of reading out of range.
    return "nal" + std::to_string(r.data.at(0) & 0x1f);
}

}  // namespace

TEST(RingReader, NothingToReadChangesNothing)
{
    // Two reasons for having nothing to read: with 0 a frame is waiting but the producer is
    // stopped, with 1 the producer runs but has published nothing.
    for (int running : {0, 1}) {
        Ring ring;
        ring.r().running = running;
        if (!running)
            ring.publishNal(1);
        // The snapshot is taken after the publish, so any difference found later comes from the
        // read itself. It covers the counters, indexes and parameter-set flags in the header.
        std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(&ring.r()),
                                    reinterpret_cast<uint8_t *>(&ring.r()) + H264_RING_HEADER_SIZE);
        EXPECT_EQ(readOne(ring).rc, -1);
        EXPECT_EQ(memcmp(before.data(), &ring.r(), H264_RING_HEADER_SIZE), 0) << running;
    }
}

TEST(RingReader, ParameterSetsGoOutBeforeTheFirstFrame)
{
    struct Case {
        int toggle;
        std::vector<std::string> reads;
    };
    // Each read hands out one item. Toggle 0 begins with the PPS, toggle 1 with the SPS followed
    // by the PPS, and the last read proves that the frame is not delivered twice.
    const Case cases[] = {{0, {"PPS", "nal1", "none"}}, {1, {"SPS", "PPS", "nal1", "none"}}};
    for (const Case &c : cases) {
        Ring ring;
        ring.r().paramSetToggle = c.toggle;
        ring.publishNal(1);
        std::vector<std::string> got;
        for (size_t k = 0; k < c.reads.size(); k++)
            got.push_back(kind(readOne(ring)));
        EXPECT_EQ(got, c.reads) << "toggle " << c.toggle;
        // Three or four reads, yet one frame consumed: handing out a parameter set leaves the
        // waiting frame in the ring.
        EXPECT_EQ(ring.r().readCount, 1u);
    }
}

TEST(RingReader, FrameComesWithoutStartCodeAndWithItsDescriptor)
{
    Ring ring;
    // Without this the first read would return a parameter set instead of the frame.
    ring.r().sendParamSets = 0;
    // Eight bytes go in and four come out, since the start code is dropped. The type and times are
    // arbitrary values that merely have to come back unchanged.
    ring.publishRaw({0, 0, 0, 1, 0x41, 9, 8, 7}, 42, 1234, 567);
    std::vector<uint8_t> buf(64);
    int len = 0, type = 0;
    struct timeval tv;
    ASSERT_EQ(h264Video_get_frame(ring.h(), buf.data(), 64, &len, &type, &tv), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 4), (std::vector<uint8_t>{0x41, 9, 8, 7}));
    EXPECT_EQ(type, 42);
    EXPECT_EQ(tv.tv_sec, 1234);
    EXPECT_EQ(tv.tv_usec, 567);
    EXPECT_EQ(ring.r().readIndex, 1u);
    EXPECT_EQ(ring.r().readCount, 1u);
}

// Frames that cannot be delivered are consumed, so the ring never blocks.
TEST(RingReader, BadFramesAreConsumedWithTheirWarning)
{
    struct Case {
        std::vector<uint8_t> frame;
        int capacity;
        int rc;
        const char *message;
    };
    std::vector<uint8_t> twenty = {0, 0, 0, 1, 0x41};
    twenty.resize(20, 1);
    // Capacity is held against the stored length, start code included: 20 bytes need room for 20
    // although 16 are delivered, so 19 is refused. The other rows show a start code with no NAL
    // byte after it, a three-byte start code, and a first byte that is not zero.
    const Case cases[] = {
        {twenty, 20, 0, ""},
        {twenty, 19, -1, "Warning: Truncated frame 20 larger than buffer 19!\n"},
        {{0, 0, 0, 1}, 100, -1, "H264: invalid header!\n"},
        {{0, 0, 1, 0x41, 5, 5}, 100, -1, "H264: invalid header!\n"},
        {{1, 0, 0, 1, 0x41, 5}, 100, -1, "H264: invalid header!\n"},
    };
    for (const Case &c : cases) {
        Ring ring;
        ring.r().sendParamSets = 0;
        ring.publishRaw(c.frame);
        ::testing::internal::CaptureStderr();
        Read r = readOne(ring, c.capacity);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(r.rc, c.rc) << c.message;
        EXPECT_EQ(ring.r().readCount, 1u) << c.message;
    }
}

TEST(RingReader, ParameterSetsReturnBeforeTheFifthIdrAndEveryFourthAfter)
{
    Ring ring;
    std::vector<std::string> got;
    for (int idr = 1; idr <= 9; idr++) {
        ring.publishNal(5);
        // Reading until the ring is empty collects any parameter sets handed out ahead of the IDR
        // as well as the IDR itself.
        for (Read r = readOne(ring); r.rc == 0; r = readOne(ring))
            got.push_back(kind(r));
        ring.publishNal(1);
        // A single read is enough here, because parameter sets come back ahead of an IDR and not
        // ahead of this type 1 unit. If one did appear, the lists would differ.
        got.push_back(kind(readOne(ring)));
    }
    // The lone PPS is the hand-out pending in a new ring with the toggle at 0. The sets then
    // return before IDR 5 and IDR 9, which makes 1 + 9 * 2 + 2 * 2 = 23 entries.
    std::vector<std::string> want = {"PPS"};
    for (int idr = 1; idr <= 9; idr++) {
        if (idr == 5 || idr == 9) {
            want.push_back("SPS");
            want.push_back("PPS");
        }
        want.push_back("nal5");
        want.push_back("nal1");
    }
    EXPECT_EQ(got, want);
}

// Lengths and indexes come from memory the producer writes: a reader must
// not copy past the segment or the parameter-set fields on their word.
TEST(RingReader, LyingProducerFieldsAreBounded)
{
    {
        Ring ring;
        ring.r().sendParamSets = 0;
        ring.publishNal(1);
        ring.r().desc[0].length = 700000;  // beyond the buffer, within the caller's capacity
        ::testing::internal::CaptureStderr();
        // The capacity exceeds the false length on purpose, so the caller's limit cannot be what
        // refuses the frame; the ring's own buffer size has to.
        Read r = readOne(ring, 800000);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "H264: invalid header!\n");
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(ring.r().readCount, 1u);
    }
    {
        Ring ring;
        ring.r().sendParamSets = 0;
        ring.publishNal(1);
        // 6 wraps to slot 0, where the unit was published, and the index stored afterwards is the
        // wrapped 1 rather than 7.
        ring.r().readIndex = 6;  // taken modulo the buffer count
        EXPECT_EQ(kind(readOne(ring)), "nal1");
        EXPECT_EQ(ring.r().readIndex, 1u);
    }
    {
        Ring ring;
        ring.publishNal(1);
        ring.r().ppsLength = 129;  // more than the field holds
        EXPECT_EQ(readOne(ring).rc, -1);
        // A refused parameter set stays pending, unlike a refused frame, which is consumed. Once
        // the length is right and the buffer large enough, the same PPS is still handed out.
        EXPECT_EQ(ring.r().sendParamSets, 1);
        ring.r().ppsLength = sizeof kPps;
        EXPECT_EQ(readOne(ring, 3).rc, -1);  // more than the caller's buffer
        EXPECT_EQ(ring.r().sendParamSets, 1);
        EXPECT_EQ(kind(readOne(ring)), "PPS");
    }
}

TEST(RingReader, ParameterSetsOnRequest)
{
    Ring ring;
    uint8_t buf[200];
    int len = -1;
    memset(buf, 0xEE, sizeof buf);
    // One byte short is refused before anything is written: the buffer keeps its 0xEE fill and len
    // its -1. The next call shows that an exact fit is accepted.
    EXPECT_EQ(h264Video_get_sps(ring.h(), buf, sizeof kSps - 1, &len), -1);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(len, -1);
    ASSERT_EQ(h264Video_get_sps(ring.h(), buf, sizeof kSps, &len), 0);
    EXPECT_EQ(len, static_cast<int>(sizeof kSps));
    EXPECT_EQ(memcmp(buf, kSps, sizeof kSps), 0);
    ASSERT_EQ(h264Video_get_pps(ring.h(), buf, sizeof buf, &len), 0);
    EXPECT_EQ(memcmp(buf, kPps, sizeof kPps), 0);
    // The ring's flags are not touched by requests.
    EXPECT_EQ(ring.r().sendParamSets, 1);
    ring.r().spsLength = 300;
    EXPECT_EQ(h264Video_get_sps(ring.h(), buf, sizeof buf, &len), -1);
    // The PPS length is still valid at this point, so the refusal can come from the readiness flag
    // alone.
    ring.r().ready = 0;
    EXPECT_EQ(h264Video_get_pps(ring.h(), buf, sizeof buf, &len), -1);
}

namespace {

// An MPEG-4 or MJPEG ring as a running producer leaves it.
template <typename R>
class PlainRing {
public:
    PlainRing() : mem_(new R)
    {
        // Clears everything in front of the frame buffers, whichever ring layout R is, and leaves
        // the buffers themselves unset.
        memset(mem_.get(), 0, offsetof(R, buffers));
        r().bufferCount = FRAME_RING_BUFFERS;
        r().bufferSize = FRAME_RING_BUFFER_SIZE;
        r().ready = r().running = 1;
        handle_.pid = -1;
        handle_.segment = nullptr;
        handle_.header = mem_.get();
    }
    R &r() { return *mem_; }
    ProducerHandle *h() { return &handle_; }
    void publish(const std::vector<uint8_t> &bytes, int32_t type = 0, uint32_t sec = 0, uint32_t usec = 0)
    {
        const uint32_t i = r().writeIndex;
        memcpy(r().buffers[i], bytes.data(), bytes.size());
        r().desc[i].frameType = type;
        r().desc[i].timeSec = sec;
        r().desc[i].timeUsec = usec;
        r().desc[i].length = static_cast<uint32_t>(bytes.size());
        r().writeIndex = (i + 1) % FRAME_RING_BUFFERS;
        r().writeCount++;
    }

private:
    std::unique_ptr<R> mem_;
    ProducerHandle handle_;
};

using GetFrame = int (*)(ProducerHandle *, void *, int, int *, int *, struct timeval *);

// The handle does not tell which layout lies behind it, so the caller must pass the get function
// that belongs to R. A null tv means the time stamp is read into a local and dropped.
template <typename R>
Read readPlain(PlainRing<R> &ring, GetFrame get, int capacity, struct timeval *tv = nullptr)
{
    std::vector<uint8_t> buf(capacity > 0 ? capacity : 1, 0xEE);
    int len = -1, type = -7;
    struct timeval local = {0, 0};
    Read out;
    out.rc = get(ring.h(), buf.data(), capacity, &len, &type, tv ? tv : &local);
    out.type = type;
    if (out.rc == 0)
        out.data.assign(buf.begin(), buf.begin() + len);
    return out;
}

// A JPEG file of `size` bytes in the fixed header form: FF DA at 183,
// scan bytes numbered from 197.
std::vector<uint8_t> jpegFile(size_t size, bool sos = true)
{
    std::vector<uint8_t> f(size, 0x11);
    // The size test keeps both marker writes inside the vector; a file of 184 bytes or fewer
    // simply gets no marker.
    if (sos && size > 184) {
        f[183] = 0xFF;
        f[184] = 0xDA;
    }
    // Each scan byte is its own offset modulo 256, so offset 197 holds 197 and offset 300 holds
    // 44. A copy that starts at the wrong place shows up, as does the 0x11 header filler.
    for (size_t i = 197; i < size; i++)
        f[i] = static_cast<uint8_t>(i);
    return f;
}

}  // namespace

TEST(PlainRingReader, Mpeg4FrameIsDeliveredWholeWithItsDescriptor)
{
    PlainRing<MPEG4FrameRing> ring;
    struct timeval tv = {0, 0};
    EXPECT_EQ(readPlain(ring, mpeg4Video_get_frame, 100).rc, -1);  // nothing written
    const std::vector<uint8_t> frame = {7, 7, 7, 0, 0, 1};         // any content
    ring.publish(frame, 3, 12, 34);
    // The frame published while running stays in the ring through the stop, and the read after the
    // restart delivers it.
    ring.r().running = 0;
    EXPECT_EQ(readPlain(ring, mpeg4Video_get_frame, 100).rc, -1);  // not running: nothing consumed
    EXPECT_EQ(ring.r().readCount, 0u);
    ring.r().running = 1;
    // The capacity equals the frame length, the tightest fit accepted. All six bytes come back, as
    // this reader strips no start code.
    Read r = readPlain(ring, mpeg4Video_get_frame, 6, &tv);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.data, frame);
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(tv.tv_sec, 12);
    EXPECT_EQ(tv.tv_usec, 34);
    EXPECT_EQ(ring.r().readCount, 1u);
    EXPECT_EQ(ring.r().readIndex, 1u);
}

// Frames the readers refuse are consumed with their message.
TEST(PlainRingReader, BadFramesAreConsumedWithTheirWarning)
{
    struct Case {
        const char *name;
        GetFrame get;
        std::vector<uint8_t> frame;
        uint32_t lengthOverride;  // a descriptor that lies; 0: the frame's own
        int capacity;
        int rc;
        size_t delivered;
        const char *message;
    };
    // JPEG delivery starts at offset 197: a 198-byte file yields 1 byte and a 197-byte file has
    // nothing left to give. Capacity is again compared with the whole file, so 400 bytes are
    // refused at 399 although just 203 would be copied.
    const Case cases[] = {
        {"mpeg4 fits", mpeg4Video_get_frame, std::vector<uint8_t>(20, 1), 0, 20, 0, 20, ""},
        {"mpeg4 over capacity", mpeg4Video_get_frame, std::vector<uint8_t>(20, 1), 0, 19, -1, 0,
         "Warning: Truncated frame 20 larger than buffer 19!\n"},
        {"mpeg4 beyond the buffer", mpeg4Video_get_frame, std::vector<uint8_t>(20, 1), 700000, 800000, -1, 0,
         "MPEG4: frame 700000 larger than the ring buffer!\n"},
        {"jpeg of 198 bytes", mjpegVideo_get_frame, jpegFile(198), 0, 198, 0, 1, ""},
        {"jpeg of 197 bytes", mjpegVideo_get_frame, jpegFile(197), 0, 1000, -1, 0, "JPEG: invalid header!\n"},
        {"jpeg without SOS", mjpegVideo_get_frame, jpegFile(400, false), 0, 1000, -1, 0, "JPEG: invalid header!\n"},
        {"jpeg over capacity", mjpegVideo_get_frame, jpegFile(400), 0, 399, -1, 0,
         "Warning: Truncated frame 400 larger than buffer 399!\n"},
        {"jpeg beyond the buffer", mjpegVideo_get_frame, jpegFile(400), 600000, 800000, -1, 0,
         "JPEG: invalid header!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Generic, because the two ring types are unrelated classes. The length is overridden
        // after the publish, which would otherwise set it again, and slot 0 is the right one since
        // each case gets a new ring.
        auto check = [&](auto &ring) {
            ring.publish(c.frame);
            if (c.lengthOverride)
                ring.r().desc[0].length = c.lengthOverride;
            ::testing::internal::CaptureStderr();
            Read r = readPlain(ring, c.get, c.capacity);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
            EXPECT_EQ(r.rc, c.rc);
            EXPECT_EQ(r.data.size(), c.delivered);
            EXPECT_EQ(ring.r().readCount, 1u);
            EXPECT_EQ(ring.r().readIndex, 1u);
        };
        // The ring layout is chosen from the reader under test, so that the function and the
        // memory it interprets agree.
        if (c.get == mpeg4Video_get_frame) {
            PlainRing<MPEG4FrameRing> ring;
            check(ring);
        } else {
            PlainRing<MJPEGFrameRing> ring;
            check(ring);
        }
    }
}

TEST(PlainRingReader, JpegReadGivesTheScanDataOnly)
{
    PlainRing<MJPEGFrameRing> ring;
    const std::vector<uint8_t> file = jpegFile(1000);
    ring.publish(file, 1);
    ring.r().readIndex = 4;  // taken modulo the buffer count
    Read r = readPlain(ring, mjpegVideo_get_frame, 1000);
    ASSERT_EQ(r.rc, 0);
    // 803 of the 1000 bytes are expected: the first 197 are left out.
    EXPECT_EQ(r.data, std::vector<uint8_t>(file.begin() + 197, file.end()));
    EXPECT_EQ(ring.r().readIndex, 1u);
}

TEST(PlainRingReader, JpegHeaderValuesAndTables)
{
    PlainRing<MJPEGFrameRing> ring;
    ring.r().width = 640;
    ring.r().height = 480;
    ring.r().type = 1;
    ring.r().qFactor = 255;
    ring.r().precision = 0;
    // Values 1 to 128 never equal the 0xEE fill (238), so the comparison below can tell a copied
    // byte from an untouched one.
    for (int i = 0; i < 128; i++)
        ring.r().tables[i] = static_cast<uint8_t>(i + 1);
    ring.r().ready = 0;  // the accessors read without a readiness test
    EXPECT_EQ(mjpegVideo_get_width(ring.h()), 640);
    EXPECT_EQ(mjpegVideo_get_height(ring.h()), 480);
    EXPECT_EQ(mjpegVideo_get_type(ring.h()), 1);
    EXPECT_EQ(mjpegVideo_get_qFactor(ring.h()), 255);

    struct Case {
        uint16_t stored;
        int rc;
        size_t copied;
    };
    // A length of 0 is a success that copies nothing, and 128 is the largest accepted. 129 tests
    // the first value beyond it and 65535 the top of the 16-bit field.
    for (const Case &c : {Case{128, 0, 128}, Case{64, 0, 64}, Case{0, 0, 0}, Case{129, -1, 0}, Case{65535, -1, 0}}) {
        SCOPED_TRACE(c.stored);
        ring.r().tablesLength = c.stored;
        ring.r().precision = 3;
        std::vector<uint8_t> dst(200, 0xEE);
        uint8_t precision = 9;
        uint16_t length = 9;
        EXPECT_EQ(mjpegVideo_get_quantization_tables(ring.h(), &precision, &length, dst.data()), c.rc);
        // Checks both sides of the boundary: the first bytes must match the tables, and the rest
        // of the 200 must be untouched, which after a refusal means all of them.
        for (size_t i = 0; i < dst.size(); i++)
            ASSERT_EQ(dst[i], i < c.copied ? i + 1 : 0xEE) << i;
        // The outputs are compared after a success only; what they hold after a refusal is left
        // open.
        if (c.rc == 0) {
            EXPECT_EQ(precision, 3);
            EXPECT_EQ(length, c.stored);
        }
    }
}
