// The frame source side of the filter: the media lists the channels build from the
// USB and Stream groups, the channels' reads, the protocols over them, the time
// generators, and the Osd group's accessors.
#include "capture_channel.h"
#include "frame_protocol.h"
#include "graph_helpers.h"
#include "media_description.h"
#include "registry_context.h"
#include "time_generator.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace oska;

namespace {

const char kStreamKey[] = "Software\\Veltrix\\VeltrixSource\\Stream";

// The Stream group's "G.711 Mode" for a test: written to the registry and loaded
// (the group has no setter); the earlier text comes back afterwards.
class G711Mode {
public:
    // RegCreateKeyExA opens the key or creates it, so the value may be absent; present_ records
    // which, because an absent value has to be deleted later rather than written back as empty
    // text.
    G711Mode()
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, kStreamKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        // One byte of the zeroed buffer is held back, so the saved text stays terminated for
        // strlen in the destructor even when the registry data has no terminator.
        DWORD size = sizeof saved_ - 1;
        present_ = key_ && RegQueryValueExA(key_, "G.711 Mode", nullptr, nullptr, reinterpret_cast<BYTE *>(saved_),
                                            &size) == ERROR_SUCCESS;
    }
    ~G711Mode()
    {
        if (!key_)
            return;
        if (present_)
            RegSetValueExA(key_, "G.711 Mode", 0, REG_SZ, reinterpret_cast<const BYTE *>(saved_),
                           static_cast<DWORD>(std::strlen(saved_)));
        else
            RegDeleteValueA(key_, "G.711 Mode");
        RegCloseKey(key_);
    }
    // Writes the mode as decimal text, then loads the group so that the next media list sees it.
    // The asserts end only this function: a failed one marks the test as failed but the caller
    // runs on.
    void Set(int mode)
    {
        std::string text = std::to_string(mode);
        ASSERT_EQ(RegSetValueExA(key_, "G.711 Mode", 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                 static_cast<DWORD>(text.size())),
                  ERROR_SUCCESS);
        ContextLock lock;
        GetStreamContext()->Load();
        ASSERT_EQ(GetStreamContext()->GetG711Mode(), mode);
    }

private:
    HKEY key_ = nullptr;
    char saved_[64] = {};
    bool present_ = false;
};

// All but format and h264Bitrate are indexes into the lookup tables; the bit rate is passed on as
// it stands, in Kbps.
struct UsbValues {
    int format = 0, h264Size = 1, mjpegSize = 7, h264Bitrate = 2000, sampleRate = 6, channelNum = 2;
};

// Changes the group in memory without saving it. It has to run before the source is opened, since
// the media list is built then.
void SetUsb(const UsbValues &v)
{
    ContextLock lock;
    COskaUsbContext *u = GetUsbContext();
    u->format = v.format;
    u->h264Size = v.h264Size;
    u->mjpegSize = v.mjpegSize;
    u->h264Bitrate = v.h264Bitrate;
    u->audioSampleRate = v.sampleRate;
    u->audioChannelNum = v.channelNum;
}

std::string GuidName(const GUID &g)
{
    static const GUID pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    if (g == GUID{})
        return "none";
    return g == pcm ? "PCM" : "other";
}

// One description as text: "<index> video <w>x<h>@<fps> <rate value>" or
// "<index> audio <rate>/<channels>/<bits> <subtype> tag <tag>".
std::string Describe(const COskaMedia &m)
{
    char text[128];
    // Every kind except video takes the audio wording. One rate value is enough to print, because
    // SetRateValues writes the same number to all three.
    if (m.kind == COskaMedia::kVideo)
        std::snprintf(text, sizeof text, "%d video %dx%d@%d %u", m.streamIndex, m.width, m.height, m.fps,
                      m.rateValues[0]);
    else
        std::snprintf(text, sizeof text, "%d audio %u/%d/%d %s tag %d", m.streamIndex, m.sampleRate, m.channels,
                      m.bitsPerSample, GuidName(m.subtype).c_str(), m.formatTag);
    return text;
}

// Opens the source, turns its descriptions into text in list order and drops the protocol. The
// text is made before Release because the descriptions belong to the protocol and are freed with
// it. A failed open gives one marker entry, so it cannot pass for an empty list.
std::vector<std::string> MediaList(int source)
{
    std::vector<std::string> out;
    COskaProtocol *p = OpenCaptureSource(source);
    if (!p) {
        out.push_back("no protocol");
        return out;
    }
    for (int i = 0; i < p->GetMediaCount(); ++i)
        out.push_back(Describe(*p->GetMedia(i)));
    p->Release();
    return out;
}

}  // namespace

// Written from the lists by Format, with H264Size 1 (1280x720), MJPEGSize 7 (320x240),
// H264Bitrate 2000, AudioSampleRate 6 (44100) and AudioChannelNum 2 (2 channels).
TEST(MediaList, BySourceFormatAndG711Mode)
{
    const std::string h264 = "0 video 1280x720@30 2000", mjpeg = "1 video 320x240@30 0";
    const std::string aac = "2 audio 44100/2/16 none tag 0", usbPcm = "3 audio 44100/2/16 none tag 0";
    // Indexed by G.711 mode. These entries do not follow the USB indexes: mode 0 gives 48000
    // although rate index 6 stands for 44100, and modes 1 and 2 give 8000 with one channel of 8
    // bits.
    const std::string streamPcm[3] = {"3 audio 48000/2/16 PCM tag 1", "3 audio 8000/1/8 none tag 6",
                                      "3 audio 8000/1/8 none tag 7"};
    const std::string mpeg4 = "4 video 1280x720@30 2000";
    G711Mode g711;
    for (int mode = 0; mode < 3; ++mode) {
        g711.Set(mode);
        for (int source : {0, 2}) {
            const bool usb = source == 0;
            const std::string &pcm = usb ? usbPcm : streamPcm[mode];
            // The row number is the Format value. Row 5 is H.264 plus PCM, so for the Stream
            // source in mode 1 it expects index 0 at 1280x720 and index 3 at 8000/1/8 with tag 6.
            // Row 7 is the one that differs in shape by source: nothing for USB, the MPEG-4 entry
            // on index 4 for Stream.
            const std::vector<std::string> expected[9] = {
                {h264},
                {mjpeg},
                {h264, mjpeg},
                {},
                {h264, aac},
                {h264, pcm},
                {h264, mjpeg, aac},
                usb ? std::vector<std::string>{} : std::vector<std::string>{mpeg4},
                {},  // Format 8: outside the lists
            };
            for (int format = 0; format < 9; ++format) {
                UsbValues v;
                v.format = format;
                SetUsb(v);
                EXPECT_EQ(MediaList(source), expected[format])
                    << "source " << source << " format " << format << " G.711 mode " << mode;
            }
        }
    }
}

TEST(MediaList, TableIndexesAtAndPastTheirEnds)
{
    struct Case {
        int source;
        UsbValues usb;
        std::vector<std::string> expected;
    };
    auto usb = [](int format, int h264Size, int mjpegSize, int rate, int channels) {
        UsbValues v;
        v.format = format;
        v.h264Size = h264Size;
        v.mjpegSize = mjpegSize;
        v.sampleRate = rate;
        v.channelNum = channels;
        return v;
    };
    // A size index outside its table does not drop the description: it stays in the list as 0x0.
    // Audio differs by whether the index is in the table. Channel index 3 is past the end, so the
    // 2 channels set beforehand remain; index 1 is inside with the value 0, so 0 replaces them.
    const Case cases[] = {
        // last entries of the size tables, then one past, and negative
        {2, usb(2, 10, 10, 0, 2), {"0 video 352x240@30 2000", "1 video 704x480@30 0"}},
        {2, usb(2, 11, 11, 0, 2), {"0 video 0x0@30 2000", "1 video 0x0@30 0"}},
        {0, usb(2, -1, -1, 0, 2), {"0 video 0x0@30 2000", "1 video 0x0@30 0"}},
        // the rate table's first and last entries; past it the defaults stay
        {2, usb(4, 2, 0, 0, 2), {"0 video 640x480@30 2000", "2 audio 48000/2/16 none tag 0"}},
        {2, usb(4, 2, 0, 5, 2), {"0 video 640x480@30 2000", "2 audio 8000/2/16 none tag 0"}},
        {2, usb(4, 2, 0, 7, 3), {"0 video 640x480@30 2000", "2 audio 48000/2/16 none tag 0"}},
        // channel indexes 0 and 1 give 0 channels; USB PCM takes the tables too
        {0, usb(5, 2, 0, 4, 0), {"0 video 640x480@30 2000", "3 audio 16000/0/16 none tag 0"}},
        {0, usb(4, 2, 0, -1, 1), {"0 video 640x480@30 2000", "2 audio 48000/0/16 none tag 0"}},
        // a Format below the lists
        {2, usb(-1, 2, 0, 0, 2), {}},
    };
    for (const Case &c : cases) {
        SetUsb(c.usb);
        EXPECT_EQ(MediaList(c.source), c.expected)
            << "source " << c.source << " format " << c.usb.format << " sizes " << c.usb.h264Size << "/"
            << c.usb.mjpegSize << " audio " << c.usb.sampleRate << "/" << c.usb.channelNum;
    }
    SetUsb(UsbValues());
}

TEST(MediaList, DescriptionsAndLookups)
{
    EXPECT_EQ(sizeof(COskaMedia), 64u);
    for (int i = 0; i < 5; ++i) {
        COskaMedia *m = COskaMedia::Create(i);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->streamIndex, i);
        EXPECT_EQ(m->kind, i == 2 || i == 3 ? COskaMedia::kAudio : COskaMedia::kVideo);
        delete m;
    }
    EXPECT_EQ(COskaMedia::Create(5), nullptr);
    EXPECT_EQ(COskaMedia::Create(-1), nullptr);
    // The outputs start at 1 so that a zero seen later must have been written by a lookup.
    int w = 1, h = 1, r = 1;
    EXPECT_TRUE(LookupVideoSize(4, 0, &w, &h));
    EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080);
    EXPECT_FALSE(LookupVideoSize(2, 0, &w, &h));  // an audio kind has no size
    EXPECT_EQ(w + h, 0);
    EXPECT_FALSE(LookupSampleRate(0, 0, &r));  // nor a video kind a rate
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(LookupChannelCount(3, 2, &r));
    EXPECT_EQ(r, 2);
    EXPECT_FALSE(LookupChannelCount(3, 3, &r));
}

// ---- channels ----

namespace {

struct TempFile {
    std::string path;
    // GetTempFileNameA with 0 as its number picks an unused name and creates the file, so the name
    // is taken before fopen truncates it. Binary mode keeps the bytes exact, with no line-end
    // translation.
    explicit TempFile(const std::string &bytes)
    {
        char dir[MAX_PATH], name[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        GetTempFileNameA(dir, "och", 0, name);
        path = name;
        FILE *f = std::fopen(name, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { DeleteFileA(path.c_str()); }
    std::string Read() const
    {
        bool exists = false;
        return testgraph::ReadFile(path, &exists);
    }
};

// The File group's list for a test, put back afterwards.
struct FileList {
    std::string saved;
    // Keeps its own copy of the earlier list before replacing it. Objects of this type may nest,
    // since C++ destroys them in reverse order and the outermost one restores the first list last.
    explicit FileList(const std::string &list)
    {
        ContextLock lock;
        saved = GetFileContext()->GetFileNameList();
        GetFileContext()->SetFileNameList(list.c_str());
    }
    ~FileList()
    {
        ContextLock lock;
        GetFileContext()->SetFileNameList(saved.c_str());
    }
};

}  // namespace

TEST(CaptureChannel, KindsAndFlags)
{
    struct Case {
        int kind;
        bool made, live, seekable, realtime;
    };
    const Case cases[] = {{0, true, true, false, true},
                          {1, true, false, true, false},
                          {2, true, true, false, true},
                          {3, false, false, false, false},
                          {-1, false, false, false, false}};
    for (const Case &c : cases) {
        COskaChannel *ch = CreateChannel(c.kind);
        ASSERT_EQ(ch != nullptr, c.made) << c.kind;
        if (!ch)
            continue;
        EXPECT_EQ(ch->HasFlag(kChannelLive), c.live) << c.kind;
        EXPECT_EQ(ch->HasFlag(kChannelSeekable), c.seekable) << c.kind;
        EXPECT_EQ(ch->HasFlag(kChannelRealtime), c.realtime) << c.kind;
        EXPECT_EQ(ch->Release(), 0);
    }
    EXPECT_EQ(OpenCaptureSource(3), nullptr);
}

TEST(CaptureChannel, FileReadsBigEndianWordsAndDumpsWhatItRead)
{
    TempFile data(std::string("\x12\x34\x56", 3));
    TempFile dump("");
    // Two entries separated by a semicolon: the size and the protocol type checked below are those
    // of the first, the .tmp file, and the second need not exist.
    FileList list(data.path + ";c:\\other.h264");
    COskaChannel *ch = CreateChannel(kSourceFile);
    ASSERT_EQ(ch->Open(), 1);
    EXPECT_EQ(ch->GetProtocolType(), kProtocolOska);  // no known extension
    EXPECT_EQ(ch->GetSize(), 3);
    FILE *out = std::fopen(dump.path.c_str(), "wb");
    ch->SetDumpFile(out);
    uint16_t w = 0;
    uint8_t b = 0;
    ASSERT_TRUE(ch->ReadWord16(&w));
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(ch->Tell(), 2);
    // One byte left: a word read fails, and the byte it took is gone with it.
    EXPECT_FALSE(ch->ReadWord16(&w));
    // The failed word read left the position at the end, so the channel steps back one byte from
    // there, to offset 2, to read 0x56 again.
    EXPECT_EQ(ch->Seek(-1, 2), 1);
    uint8_t buf[8];
    uint32_t got = 0;
    // Asking for 8 bytes with one left still answers 1: a short read counts as success and the
    // count tells how much arrived.
    EXPECT_EQ(ch->ReadData(buf, sizeof buf, &got), 1);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 0x56);
    EXPECT_FALSE(ch->ReadByte(&b));  // end of file
    EXPECT_EQ(ch->Seek(0, 0), 1);
    EXPECT_EQ(ch->ReadData(buf, 2, &got), 1);
    // The channel has to let go of the file before it is closed, and closing flushes the bytes so
    // that the dump can be read back: first 0x56 from the read at the end, then the two bytes read
    // after the seek to the start.
    ch->SetDumpFile(nullptr);
    std::fclose(out);
    // ReadData appends; the word reads do not go to the dump.
    EXPECT_EQ(dump.Read(), std::string("\x56\x12\x34", 3));
    ch->Release();
}

TEST(CaptureChannel, FileOpenFailsWithoutAFileAndNamesItsProtocolByExtension)
{
    {
        FileList list("");
        EXPECT_EQ(OpenCaptureSource(kSourceFile), nullptr);
    }
    {
        FileList list("c:\\no\\such\\file.oska");
        EXPECT_EQ(OpenCaptureSource(kSourceFile), nullptr);
    }
    const struct {
        const char *ext;
        int type;
    } cases[] = {{".h264", kProtocolH264},
                 {".264", kProtocolH264},
                 {".MJPG", kProtocolMjpeg},
                 {".mjpeg", kProtocolMjpeg},
                 {".ts", kProtocolOska}};
    TempFile data("x");
    for (const auto &c : cases) {
        // The suffix goes after the temporary name's own .tmp, so the last extension is the one
        // that counts; .MJPG in capitals also shows that case does not matter.
        std::string name = data.path + c.ext;
        CopyFileA(data.path.c_str(), name.c_str(), FALSE);
        FileList list(name);
        COskaChannel *ch = CreateChannel(kSourceFile);
        EXPECT_EQ(ch->Open(), 1) << c.ext;
        EXPECT_EQ(ch->GetProtocolType(), c.type) << c.ext;
        ch->Release();
        // Whatever the type, the header is appended: the oska protocol reads it.
        FileList again(name);
        COskaProtocol *p = OpenCaptureSource(kSourceFile);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->Name(), "oska");
        EXPECT_EQ(p->GetMediaCount(), 0);
        p->Release();
        DeleteFileA(name.c_str());
    }
}

TEST(CaptureChannel, LiveChannelsReadNothing)
{
    for (int kind : {kSourceUsb, kSourceStream}) {
        COskaChannel *ch = CreateChannel(kind);
        ASSERT_EQ(ch->Open(), 1);
        EXPECT_EQ(ch->GetProtocolType(), kProtocolOska);
        EXPECT_EQ(ch->Start(), 1);
        uint8_t buf[4];
        // Starts at a nonzero value so that the 0 below proves ReadData stored its count. The read
        // itself answers 1, so having no data is not an error for a live channel, while ReadByte
        // reports failure because it has no byte to give.
        uint32_t got = 7;
        EXPECT_EQ(ch->ReadData(buf, sizeof buf, &got), 1);
        EXPECT_EQ(got, 0u);
        uint8_t b;
        EXPECT_FALSE(ch->ReadByte(&b));
        EXPECT_EQ(ch->Seek(10, 0), 0);
        EXPECT_EQ(ch->Tell(), 0);
        EXPECT_EQ(ch->Stop(), 1);
        ch->Release();
    }
}

TEST(CaptureChannel, StreamStartDecodesOnlyAWholeHexKey)
{
    std::string saved;
    {
        ContextLock lock;
        saved = GetStreamContext()->GetSRTPKeyText();
    }
    std::string good;
    // Thirty bytes make 60 hex digits. The largest is 29 * 7 + 1 = 204, or cc, so each byte fits
    // in exactly two digits.
    for (int i = 0; i < 30; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", i * 7 + 1);
        good += pair;
    }
    struct Case {
        std::string key;
        bool decoded;
    };
    // Besides the whole key: one byte short at 58 digits, one byte long at 62, the right length
    // with a character that is not a hex digit, and no text at all.
    const Case cases[] = {
        {good, true}, {good.substr(0, 58), false}, {good + "00", false}, {"G" + good.substr(1), false}, {"", false}};
    for (const Case &c : cases) {
        {
            ContextLock lock;
            GetStreamContext()->SetSRTPKeyText(c.key.c_str());
        }
        auto *ch = static_cast<COskaStreamChannel *>(CreateChannel(kSourceStream));
        ch->Start();
        ASSERT_NE(ch->Key(), nullptr);
        for (int i = 0; i < kKeyBytes; ++i)
            ASSERT_EQ(ch->Key()[i], c.decoded ? i * 7 + 1 : 0) << c.key << " byte " << i;
        ch->Stop();
        EXPECT_EQ(ch->Key(), nullptr);
        ch->Release();
    }
    ContextLock lock;
    GetStreamContext()->SetSRTPKeyText(saved.c_str());
}

TEST(CaptureChannel, OpenCaptureSourceLeavesTheChannelToItsProtocol)
{
    COskaChannel *ch = CreateChannel(kSourceStream);
    ASSERT_EQ(ch->Open(), 1);
    COskaProtocol *p = ch->GetFrameProtocol();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ch->GetFrameProtocol(), p);  // cached, with a reference per answer
    // Two calls gave out two references, and dropping one leaves 1, so the pointer the channel
    // caches is not counted itself.
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(ch->AddRef(), 3);  // ours, the protocol's, this one
    ch->Release();
    ch->Release();
    // The protocol holds the last reference: the channel goes with it.
    EXPECT_EQ(p->Release(), 0);
}

// ---- protocols ----

namespace {

// A channel that hands out scripted frames (type, bytes) one per ReadFrame.
class ScriptedChannel final : public COskaChannel {
public:
    explicit ScriptedChannel(unsigned flags) : COskaChannel(flags) {}
    int Open() override { return 1; }
    int Close() override { return 1; }
    int Start() override
    {
        ++starts;
        return 1;
    }
    int Stop() override
    {
        ++stops;
        return 1;
    }
    int Seek(int64_t, int) override { return 0; }
    int64_t Tell() override { return 0; }
    int GetProtocolType() override { return kProtocolOska; }
    int BuildMediaList(COskaProtocol *p) override
    {
        for (int index : media)
            p->AddMedia(COskaMedia::Create(index));
        return 1;
    }
    int Read(void *, uint32_t, uint32_t *count) override
    {
        *count = 0;
        return 1;
    }
    // Counts the call before looking for a frame, so polls that find nothing count too. Otherwise
    // takes the front frame, cuts it to the buffer's size without keeping the rest, and reports
    // its type.
    int ReadFrame(void *buffer, uint32_t size, uint32_t *count, int *type) override
    {
        ++reads;
        if (frames.empty())
            return 0;
        auto f = frames.front();
        frames.erase(frames.begin());
        *type = f.first;
        *count = static_cast<uint32_t>(std::min<size_t>(f.second.size(), size));
        std::memcpy(buffer, f.second.data(), *count);
        return 1;
    }
    std::vector<int> media;
    std::vector<std::pair<int, std::string>> frames;
    int starts = 0, stops = 0, reads = 0;
};

}  // namespace

TEST(FrameProtocol, ReadFrameMapsFrameTypesToStreamIndexes)
{
    // Types 1 to 5 map to the index one below, and type 6 shares index 3 with type 4.
    const struct {
        int type;
        int index;  // -1: nothing read
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 3}, {0, -1}, {7, -1}};
    for (const auto &c : cases) {
        auto *ch = new ScriptedChannel(0);
        // The second frame is there as bait: if a call refilled past an unknown type, it would
        // deliver this frame and reads would be 2.
        ch->frames = {{c.type, "frame"}, {1, "next"}};
        COskaProtocol *p = ch->GetFrameProtocol();
        // The protocol now holds the only reference, which keeps ch usable until p is released;
        // the counters must be read before that.
        ch->Release();
        FrameRecord f;
        int got = p->ReadFrame(&f);
        // One refill per call: an unknown type yields nothing, the next call reads on.
        EXPECT_EQ(got, c.index >= 0 ? 1 : 0) << c.type;
        EXPECT_EQ(ch->reads, 1) << c.type;
        if (got) {
            EXPECT_EQ(f.streamIndex, c.index) << c.type;
            EXPECT_EQ(std::string(reinterpret_cast<char *>(f.data), f.size), "frame");
            EXPECT_EQ(f.owned, 1);
            EXPECT_EQ(p->ReleaseFrame(&f), 1);
            EXPECT_EQ(f.data, nullptr);
        }
        p->Release();
    }
}

TEST(FrameProtocol, PacerFollowsTheChannelAndTheLastVideoDescription)
{
    struct Case {
        unsigned flags;
        std::vector<int> media;
        int fps;
        const char *pacer;  // "realtime", "fixed" or "none"
    };
    // In the second case both descriptions are video. Only the last, index 1, is set to 25 while
    // index 0 keeps 30, so a rate of 25 shows which one was used. Audio alone or an empty list
    // gives no generator.
    const Case cases[] = {
        {1u << kChannelRealtime, {0, 3}, 30, "realtime"},
        {1u << kChannelSeekable, {0, 1}, 25, "fixed"},
        {1u << kChannelRealtime, {2, 3}, 30, "none"},
        {1u << kChannelLive, {}, 30, "none"},
    };
    for (const Case &c : cases) {
        auto *ch = new ScriptedChannel(c.flags);
        ch->media = c.media;
        COskaProtocol *p = CreateProtocol(kProtocolH264, ch);  // always the oska protocol
        ch->Release();
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->Name(), "oska");
        // The list must be filled and the rate changed before Init, which is when the generator
        // picks up the rate.
        ch->BuildMediaList(p);
        // The last video description of the list paces it.
        if (const COskaMedia *v = p->FindMedia(COskaMedia::kVideo))
            const_cast<COskaMedia *>(v)->fps = static_cast<uint8_t>(c.fps);
        p->Init();
        COskaTimeGenerator *g = p->Pacer();
        std::string kind = !g ? "none" : dynamic_cast<COskaRealtimeGenerator *>(g) ? "realtime" : "fixed";
        EXPECT_EQ(kind, c.pacer);
        if (auto *fixed = dynamic_cast<COskaFixedFPSGenerator *>(g)) {
            EXPECT_EQ(fixed->Rate(), static_cast<unsigned>(c.fps));
        }
        if (auto *rt = dynamic_cast<COskaRealtimeGenerator *>(g)) {
            EXPECT_EQ(rt->Rate(), static_cast<unsigned>(c.fps));
        }
        // No generator: the channel still starts and stops.
        EXPECT_EQ(p->Start(), 1);
        EXPECT_EQ(p->Stop(), 1);
        EXPECT_EQ(ch->starts, 1);
        EXPECT_EQ(ch->stops, 1);
        p->Release();
    }
}

TEST(FrameProtocol, MediaLookups)
{
    auto *ch = new ScriptedChannel(0);
    ch->media = {0, 2, 1, 3};
    COskaProtocol *p = ch->GetFrameProtocol();
    ch->Release();
    ASSERT_EQ(p->GetMediaCount(), 4);
    EXPECT_EQ(p->FindMedia(COskaMedia::kVideo)->streamIndex, 1);  // the last video
    EXPECT_EQ(p->FindMedia(COskaMedia::kAudio)->streamIndex, 3);
    EXPECT_EQ(p->FindMedia(COskaMedia::kNone), nullptr);
    EXPECT_EQ(p->GetMedia(-1), nullptr);
    EXPECT_EQ(p->GetMedia(4), nullptr);
    EXPECT_FALSE(p->AddMedia(nullptr));
    EXPECT_EQ(p->GetMediaCount(), 4);
    p->Release();
}

// ---- generators ----

TEST(TimeGenerator, FixedRateDurationsNeverDrift)
{
    // At 30 frames a second the frame ends fall at 33, 66 and 100 ms in whole milliseconds, hence
    // 33, 33, 34. Rounding each duration alone to 33 would give 9900 after 300 frames instead of
    // 10000. A rate of 0 runs as 1 frame a second, 1000 ms each.
    const struct {
        unsigned fps;
        std::vector<int64_t> first;
        int64_t total300;
    } cases[] = {{30, {33, 33, 34, 33, 33, 34}, 10000}, {25, {40, 40, 40}, 12000}, {0, {1000, 1000}, 300000}};
    for (const auto &c : cases) {
        COskaTimeGenerator *g = CreateTimeGenerator(kFixedRateGenerator, c.fps);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Init(), 0);
        std::vector<int64_t> first;
        int64_t total = 0;
        for (int i = 0; i < 300; ++i) {
            int64_t d = g->Next();
            if (i < static_cast<int>(c.first.size()))
                first.push_back(d);
            total += d;
        }
        EXPECT_EQ(first, c.first) << c.fps;
        EXPECT_EQ(total, c.total300) << c.fps;
        g->Init();
        EXPECT_EQ(g->Next(), c.first[0]) << c.fps;
        delete g;
    }
    EXPECT_EQ(CreateTimeGenerator(2, 30), nullptr);
}

namespace {
// A clock the test moves by hand. Read is static and gets the object as a plain pointer, the form
// the generator's counter takes. It starts away from 0, so a generator that took its start for 0
// would give wrong times.
struct SteppedCounter {
    int64_t now = 5000000;
    static int64_t Read(void *self) { return static_cast<SteppedCounter *>(self)->now; }
};
}  // namespace

TEST(TimeGenerator, RealtimeAnswersTheTimeSinceTheLastScheduledEnd)
{
    SteppedCounter counter;
    const int64_t freq = 10000000;  // counts per second
    COskaRealtimeGenerator g(30, {&SteppedCounter::Read, freq, &counter});
    g.Init();
    EXPECT_EQ(g.Next(), 33);          // the nominal duration; this reading is the start
    // 40 ms at this frequency is 400000 counts. The elapsed 40 less the 33 already given out
    // leaves 7.
    counter.now += freq * 40 / 1000;  // 40 ms later
    EXPECT_EQ(g.Next(), 7);           // the first frame was scheduled to end at 33
    counter.now += freq * 60 / 1000;  // 100 ms after the start
    // 33 + 7 = 40 ms have been given out, so at 100 ms the answer is 60; the durations add up to
    // the elapsed time.
    EXPECT_EQ(g.Next(), 60);
    counter.now += freq * 5 / 1000;  // called early: the rest of the schedule is ahead
    EXPECT_EQ(g.Next(), 5);
    g.Init();  // a new run starts from its own reading
    // This second passes between Init and the first Next and is not counted, because the run
    // starts at the first Next.
    counter.now += freq;
    EXPECT_EQ(g.Next(), 33);
    counter.now += freq * 33 / 1000;
    EXPECT_EQ(g.Next(), 0);

    COskaRealtimeGenerator zero(0, {&SteppedCounter::Read, freq, &counter});
    zero.Init();
    EXPECT_EQ(zero.Rate(), 1u);
    EXPECT_EQ(zero.Next(), 1000);
}

// ---- the Osd group's accessors ----

TEST(OsdGroup, AccessorsReachTheSavedValues)
{
    COskaOsdContext *osd = GetOsdContext();
    // Held to the end of the test, across Save and Load, so no other holder of the lock can change
    // the group between a write and its check.
    ContextLock lock;
    ASSERT_EQ(osd->Load(), 1);
    // Both are longer than the group keeps: 31 characters of text and 255 of path come back. The
    // receiving buffers below are larger, 64 and 512, so the cut is made by the group and not by
    // them.
    const std::string longText(40, 'T'), longPath(300, 'p');
    osd->SetFlags(1);
    osd->SetBand(COskaOsdContext::kMjpeg, 64, 12, 0x123456, 0x40000003, 2);
    osd->SetLogo(COskaOsdContext::kMjpeg, 1, 0x80000000, 10, 20, 30, 40);
    osd->SetLogoPath(COskaOsdContext::kMjpeg, longPath.c_str());
    osd->SetDate(COskaOsdContext::kMjpeg, 0x40000002, 5, 6, 0xFF, 0x10);
    osd->SetText(COskaOsdContext::kMjpeg, 0xC0000001, longText.c_str(), 7, 8, 0xAA, 0xBB);
    osd->SetFont(3, 200, 255);
    osd->SetFontPath("a.fnt;b.bmp");
    // Another kind stores nothing.
    osd->SetBand(2, 1, 1, 1, 1, 1);
    // The values are saved, overwritten in memory and loaded again, so what the getters answer
    // below must have come from the store.
    ASSERT_EQ(osd->Save(), 1);
    // Overwrite in memory, then load the saved values back through the table.
    osd->SetBand(COskaOsdContext::kMjpeg, 1, 1, 1, 1, 1);
    osd->SetText(COskaOsdContext::kMjpeg, 0, "x", 0, 0, 0, 0);
    osd->SetFont(0, 0, 0);
    ASSERT_EQ(osd->Load(), 1);

    int16_t h = 0, y = 0, x16 = 0, y16 = 0, w16 = 0, h16 = 0;
    int32_t bg = 0, flags = 0, font = 0, logo = 0, fg = 0;
    osd->GetBand(COskaOsdContext::kMjpeg, &h, &y, &bg, &flags, &font);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(y, 12);
    EXPECT_EQ(bg, 0x123456);
    EXPECT_EQ(flags, 0x40000003);
    EXPECT_EQ(font, 2);
    osd->GetLogo(COskaOsdContext::kMjpeg, &logo, &flags, &x16, &y16, &w16, &h16);
    EXPECT_EQ(logo, 1);
    EXPECT_EQ(static_cast<uint32_t>(flags), 0x80000000u);
    // Packs four fields into one comparison, 40302010, with two decimal digits for each.
    EXPECT_EQ(x16 + y16 * 100 + w16 * 10000 + h16 * 1000000, 10 + 2000 + 300000 + 40000000);
    char path[512] = {};
    osd->GetLogoPath(COskaOsdContext::kMjpeg, path, sizeof path);
    EXPECT_EQ(std::string(path), longPath.substr(0, 255));
    osd->GetDate(COskaOsdContext::kMjpeg, &flags, &x16, &y16, &fg, &bg);
    EXPECT_EQ(flags, 0x40000002);
    EXPECT_EQ(x16 * 10 + y16, 56);
    EXPECT_EQ(fg, 0xFF);
    EXPECT_EQ(bg, 0x10);
    char text[64] = {};
    osd->GetText(COskaOsdContext::kMjpeg, &flags, text, sizeof text, &x16, &y16, &fg, &bg);
    EXPECT_EQ(std::string(text), longText.substr(0, 31));
    EXPECT_EQ(static_cast<uint32_t>(flags), 0xC0000001u);
    EXPECT_EQ(x16 * 10 + y16, 78);
    EXPECT_EQ(fg, 0xAA);
    EXPECT_EQ(bg, 0xBB);
    // A small buffer gets a cut, terminated copy; null pointers are skipped.
    char small[4] = {'z', 'z', 'z', 'z'};
    // The buffer is filled with z and has no terminator, so the one found here must come from
    // GetText: 4 bytes hold three characters and the end mark.
    osd->GetText(COskaOsdContext::kMjpeg, nullptr, small, sizeof small, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(small), "TTT");
    uint8_t f1 = 0, f2 = 0, f3 = 0;
    osd->GetFont(&f1, &f2, &f3);
    EXPECT_EQ(f1 * 1000000 + f2 * 1000 + f3, 3 * 1000000 + 200 * 1000 + 255);
    osd->GetFont(nullptr, nullptr, nullptr);
    char fonts[16] = {};
    osd->GetFontPath(fonts, sizeof fonts);
    EXPECT_STREQ(fonts, "a.fnt;b.bmp");
    EXPECT_EQ(osd->GetFlags(), 1);
    // The H.264 block was not touched by the MJPEG one, nor by kind 2.
    osd->GetBand(COskaOsdContext::kH264, &h, nullptr, nullptr, nullptr, nullptr);
    // 1 is the height that the ignored call for kind 2 and the overwriting MJPEG call passed in,
    // so seeing it here would mean a write landed in the wrong block.
    EXPECT_NE(h, 1);
    h = 99;
    osd->GetBand(2, &h, &y, &bg, &flags, &font);
    EXPECT_EQ(h, 99);

    // Back to the defaults for the other tests of the prefix.
    osd->SetFlags(0);
    osd->SetBand(COskaOsdContext::kMjpeg, 40, 0, 0, static_cast<int32_t>(0xC0000007u), 0);
    osd->SetLogo(COskaOsdContext::kMjpeg, 0, static_cast<int32_t>(0xC0000000u), 0, 0, 0, 0);
    osd->SetLogoPath(COskaOsdContext::kMjpeg, "");
    osd->SetDate(COskaOsdContext::kMjpeg, static_cast<int32_t>(0x80000003u), 0, 0, 0xE0E0E0, 0);
    osd->SetText(COskaOsdContext::kMjpeg, 0x40000001, "MJPEG", 0, 0, 0xE0E0E0, 0);
    osd->SetFont(0, 0, 0);
    osd->SetFontPath("");
    // The test saved its own values earlier, so without this Save the next Load would bring them
    // back.
    osd->Save();
}
