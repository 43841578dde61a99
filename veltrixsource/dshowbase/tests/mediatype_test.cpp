// Media-type copies own their format block, and equality is what pins accept by.
#include "mediatype.h"

#include <gtest/gtest.h>
#include <uuids.h>

namespace {

// Builds small video types and checks how dsb::CMediaType compares, copies and frees them, along
// with the bitmap size helper. The types start with a 16-byte format block holding the marker
// followed by zeros, so one byte is enough to tell two blocks apart. The equality test makes one
// change at a time to an equal type, and the copy test follows which object owns which block.
dsb::CMediaType Video(BYTE marker)
{
    dsb::CMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(MEDIASUBTYPE_RGB24);
    mt.SetFormatType(FORMAT_VideoInfo);
    BYTE block[16] = {marker};
    mt.SetFormat(block, sizeof block);
    return mt;
}

TEST(MediaType, EqualityComparesTypesAndFormatBytesOnly)
{
    dsb::CMediaType a = Video(1), b = Video(1);
    b.SetSampleSize(12345);
    b.SetTemporalCompression(true);
    EXPECT_TRUE(a == b) << "sample size and compression flags do not count";

    struct Change {
        const char *what;
        void (*apply)(dsb::CMediaType &);
    } changes[] = {
        {"major", [](dsb::CMediaType &m) { m.SetType(MEDIATYPE_Audio); }},
        {"sub", [](dsb::CMediaType &m) { m.SetSubtype(MEDIASUBTYPE_RGB32); }},
        {"format type", [](dsb::CMediaType &m) { m.SetFormatType(FORMAT_WaveFormatEx); }},
        {"format bytes", [](dsb::CMediaType &m) { m.pbFormat[3] = 9; }},
        {"format size", [](dsb::CMediaType &m) { m.AllocFormatBuffer(8); }},
    };
    // Each row changes a new type that equals a, so a difference can come from that row alone.
    for (const Change &c : changes) {
        dsb::CMediaType m = Video(1);
        c.apply(m);
        EXPECT_FALSE(a == m) << c.what;
    }
}

TEST(MediaType, CopiesAreDeepAndCreatedTypesFreeCleanly)
{
    dsb::CMediaType a = Video(7);
    dsb::CMediaType b(a);
    // Shared blocks would be freed twice and would let the write to b show up in a.
    ASSERT_NE(a.pbFormat, b.pbFormat);
    b.pbFormat[0] = 8;
    EXPECT_EQ(a.pbFormat[0], 7);

    a = b;  // reassign over an existing block
    EXPECT_EQ(a.pbFormat[0], 8);
    a = a;  // self-assignment keeps the block
    EXPECT_EQ(a.pbFormat[0], 8);

    AM_MEDIA_TYPE *heap = dsb::CreateMediaType(&a);
    ASSERT_NE(heap, nullptr);
    EXPECT_NE(heap->pbFormat, a.pbFormat);
    EXPECT_EQ(heap->cbFormat, 16u);
    dsb::DeleteMediaType(heap);

    EXPECT_EQ(dsb::CopyMediaType(nullptr, &a), E_POINTER);
    a.Clear();
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.pbFormat, nullptr);
}

TEST(MediaType, BitmapSizePadsRowsTo32Bits)
{
    BITMAPINFOHEADER h = {};
    h.biWidth = 3;
    h.biHeight = -2;
    h.biBitCount = 24;
    EXPECT_EQ(dsb::GetBitmapSize(&h), 24u);  // 9 bytes per row padded to 12
    h.biWidth = 1280;
    h.biHeight = 720;
    // A row is 1280 * 3 = 3840 bytes, already a multiple of 4, so no padding is added.
    EXPECT_EQ(dsb::GetBitmapSize(&h), 1280u * 720u * 3u);
}

}  // namespace
