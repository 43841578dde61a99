// The analytics engines' shared-memory records: the overlays that draw them
// into the frame and the readers that copy them for the producer.  Each
// call attaches the record (the thread keeps it attached from one call to
// the next while it stays in place), checks it, and is done with it before
// it returns.
//
// The records come from other processes: a record is used only when its
// owner is our user or root and it holds its whole header, and every count
// read from it is clamped to the copies' arrays and to the segment's size.
#include "vision_shm.h"

#include "venc_vision.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Negative counts become 0, so that later casts to size_t cannot turn them into huge sizes.
int32_t clampCount(int32_t v, int32_t max) { return v < 0 ? 0 : (v > max ? max : v); }

// Rectangles a record announces that lie inside the segment, at most 256.
int32_t rectCount(const VisionRecord &r, int32_t announced, size_t offset)
{
    // The size test comes first because the unsigned subtraction would wrap. With room for 5
    // rectangles, an announced 9 gives 5 and an announced -1 gives 0.
    const size_t room = r.size > offset ? (r.size - offset) / sizeof(VisionRect) : 0;
    int32_t n = clampCount(announced, VISION_MAX_RECTS);
    return static_cast<size_t>(n) > room ? static_cast<int32_t>(room) : n;
}

// Truncation to an integer, with the record's extreme values held inside
// int's range (far off the frame either way).
int truncated(float v)
{
    // Written as a negation so that NaN, which fails the comparison, also ends here; converting
    // NaN or a float outside int's range is undefined.
    if (!(v > -2.0e9f))
        return -2000000000;
    return v > 2.0e9f ? 2000000000 : static_cast<int>(v);
}

// The engine's source picture onto the frame.
struct Scale {
    float x, y;
    // The y factor follows the source's aspect ratio, not the frame height: 320x240 onto 1280x720
    // gives x = 4, shown = 240 / 0.25 = 960 and y = 4, so source row 200 lands at 800, below the
    // frame. The height counts only when sourceWidth or width is not positive.
    Scale(int32_t sourceWidth, int32_t sourceHeight, int width, int height)
    {
        x = sourceWidth > 0 ? static_cast<float>(width) / static_cast<float>(sourceWidth) : 1.0f;
        int32_t shown = height;
        if (sourceWidth > 0 && width > 0)
            shown = truncated(static_cast<float>(sourceHeight) /
                              (static_cast<float>(sourceWidth) / static_cast<float>(width)));
        y = sourceHeight > 0 ? static_cast<float>(shown) / static_cast<float>(sourceHeight) : 1.0f;
    }
    int sx(int32_t v) const { return truncated(static_cast<float>(v) * x); }
    int sy(int32_t v) const { return truncated(static_cast<float>(v) * y); }
};

void drawRects(const VisionRect *rects, int32_t count, const Scale &s, int width, int height, struct IVAFrame f)
{
    for (int32_t k = 0; k < count; k++)
        DrawRect(f, s.sx(rects[k].x0), s.sy(rects[k].y0), s.sx(rects[k].x1), s.sy(rects[k].y1), width, height);
}

// Uses up one unit of a record. A draw and a read take one each, so a newData of 2 serves both:
// the draw leaves 1, the read leaves 0. Call it after the last access to the record's data; the
// release half keeps those accesses ahead of it.
void takeUnit(int32_t *newData) { __atomic_fetch_sub(newData, 1, __ATOMIC_ACQ_REL); }

int32_t loadCount(const int32_t *newData) { return __atomic_load_n(newData, __ATOMIC_ACQUIRE); }

struct Colour {
    uint8_t Y, U, V;
};
const Colour kAlarm = {82, 90, 240};

// The zones of a zone record that lie inside the segment and within the
// copy's 880 bytes of points, at most 10.
int32_t zoneCount(const VisionRecord &r, const ShareMemory_FZ *fz, int32_t n)
{
    // Each zone holds n + 1 points of two 32-bit values. With n = 10 a zone takes 88 bytes, and
    // 880 / 88 allows all 10 zones; with n = 109 it takes 880, which allows one.
    const size_t stride = (static_cast<size_t>(n) + 1) * 8;
    int32_t zones = clampCount(fz->zoneCount, VISION_MAX_ZONES);
    const size_t inCopy = VISION_ZONE_POINT_BYTES / stride;
    const size_t inSegment = (r.size - sizeof(ShareMemory_FZ)) / stride;
    if (static_cast<size_t>(zones) > inCopy)
        zones = static_cast<int32_t>(inCopy);
    if (static_cast<size_t>(zones) > inSegment)
        zones = static_cast<int32_t>(inSegment);
    return zones;
}

const int32_t *zonePoints(const VisionRecord &r, int32_t n, int32_t z)
{
    return reinterpret_cast<const int32_t *>(r.base + sizeof(ShareMemory_FZ) + static_cast<size_t>(z) * (n + 1) * 8);
}

}  // namespace

extern "C" int Draw_MD(int width, int height, struct IVAFrame frame)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_MD, 64, r))
        return -1;
    auto *md = reinterpret_cast<ShareMemory_MD *>(r.base);
    if (loadCount(&md->newData) > 0) {
        if (md->state > 1) {
            DrawLine(frame, 0, 0, width, height, width, height, kAlarm.Y, kAlarm.U, kAlarm.V);
            DrawLine(frame, 0, height, width, 0, width, height, kAlarm.Y, kAlarm.U, kAlarm.V);
        }
        const Scale s(md->sourceWidth, md->sourceHeight, width, height);
        drawRects(md->rect, rectCount(r, md->count, 64), s, width, height, frame);
        takeUnit(&md->newData);
    }
    vision_detach(r);
    return 0;
}

extern "C" int Draw_FZ(int width, int height, struct IVAFrame frame)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_FZ, sizeof(ShareMemory_FZ), r))
        return -1;
    auto *fz = reinterpret_cast<ShareMemory_FZ *>(r.base);
    // With drawSwitch at 0 nothing is drawn and no unit is taken, so the unit stays for
    // ReadShareMemory_FZ.
    if (fz->drawSwitch != 0 && loadCount(&fz->newData) > 0) {
        // n is read once, as another process may change it: the zone limit, the point addresses
        // and the used counts must rest on one value.
        const int32_t n = fz->n < 0 ? 0 : fz->n;
        const int32_t zones = n < VISION_ZONE_POINT_BYTES / 8 ? zoneCount(r, fz, n) : 0;
        const Scale s(fz->sourceWidth, fz->sourceHeight, width, height);
        const Colour normal = {210, 16, 146}, highlight = {165, 42, 179};
        // Untriggered zones first, so that a triggered zone's outline stays on top.
        for (int pass = 0; pass < 2; pass++)
            for (int32_t z = 0; z < zones; z++) {
                // Bit z belongs to zone z: an alarmMask of 5 leaves zones 0 and 2 to the second
                // pass.
                const bool alarmed = (fz->alarmMask >> z) & 1;
                if (alarmed != (pass == 1))
                    continue;
                const Colour c = alarmed ? kAlarm : (((fz->highlightMask >> z) & 1) ? highlight : normal);
                const int32_t *p = zonePoints(r, n, z);
                // Segment k joins points k and k + 1, so used = n reads up to point n, the zone's
                // last.
                const int32_t used = clampCount(fz->used[z], n);
                for (int32_t k = 0; k < used; k++)
                    DrawLine(frame, s.sx(p[2 * k]), s.sy(p[2 * k + 1]), s.sx(p[2 * k + 2]), s.sy(p[2 * k + 3]), width,
                             height, c.Y, c.U, c.V);
            }
        takeUnit(&fz->newData);
    }
    vision_detach(r);
    return 0;
}

// Returns 1 when a new record was drawn, 0 when there was none and -1 when attaching failed;
// Draw_MD and Draw_FZ return 0 in both of the first two cases.
extern "C" int Draw_PC(int width, int height, struct IVAFrame frame)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_PC, 256, r))
        return -1;
    auto *pc = reinterpret_cast<ShareMemory_PC *>(r.base);
    int result = 0;
    if (loadCount(&pc->newData) > 0) {
        const Scale s(pc->sourceWidth, pc->sourceHeight, width, height);
        if (pc->linesFlag == 1) {
            // Widened to 64 bits because adding 3 to a line near int32's maximum would overflow. A
            // line1 of 100 with s.y = 2 gives row 206.
            const int r1 = truncated(static_cast<float>(static_cast<int64_t>(pc->line1) + 3) * s.y);
            const int r2 = truncated(static_cast<float>(static_cast<int64_t>(pc->line2) + 3) * s.y);
            DrawLine(frame, 0, r1, width - 1, r1, width, height, 169, 16, 166);
            DrawLine(frame, 0, r2, width - 1, r2, width, height, 210, 146, 16);
        }
        const int column = width == 1280 ? 1100 : ((width == 640 || width == 720) ? 500 : 170);
        char text[32];
        // The three formats each give 11 characters while the number fits its field of 8, 7 or 5,
        // so the texts keep equal length.
        snprintf(text, sizeof text, "In=%8d", pc->in);
        TextOut(column, pc->inRow, width, height, text, 0xA910A9A6u, 1, frame);
        snprintf(text, sizeof text, "Out=%7d", pc->out);
        TextOut(column, pc->outRow, width, height, text, 0xD292D210u, 1, frame);
        snprintf(text, sizeof text, "Total=%5d", pc->total);
        TextOut(column, pc->totalRow, width, height, text, 0xFFFFFFFFu, 1, frame);
        if (pc->rectsFlag == 1)
            drawRects(pc->rect, rectCount(r, pc->count, 256), s, width, height, frame);
        takeUnit(&pc->newData);
        result = 1;
    }
    vision_detach(r);
    return result;
}

// Copies a new record out and returns 1; returns 0 with the outputs untouched when there is none,
// -1 when attaching failed. rects needs room for 256 entries.
extern "C" int ReadShareMemory_MD(int32_t *count, int32_t *state, VisionRect *rects)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_MD, 64, r))
        return -1;
    auto *md = reinterpret_cast<ShareMemory_MD *>(r.base);
    int result = 0;
    if (loadCount(&md->newData) >= 1) {
        *count = rectCount(r, md->count, 64);
        *state = md->state;
        // The copy uses the clamped count already taken, not md->count, which may have changed
        // since.
        memcpy(rects, md->rect, static_cast<size_t>(*count) * sizeof(VisionRect));
        takeUnit(&md->newData);
        result = 1;
    }
    vision_detach(r);
    return result;
}

extern "C" int ReadShareMemory_FZ(int32_t *zones, int32_t *n, int32_t *drawSwitch, int32_t *alarmMask,
                                  int32_t *highlightMask, int32_t *used, int32_t *points)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_FZ, sizeof(ShareMemory_FZ), r))
        return -1;
    auto *fz = reinterpret_cast<ShareMemory_FZ *>(r.base);
    int result = 0;
    if (loadCount(&fz->newData) >= 1) {
        const int32_t points_n = fz->n < 0 ? 0 : fz->n;
        *n = points_n;
        *zones = points_n < VISION_ZONE_POINT_BYTES / 8 ? zoneCount(r, fz, points_n) : 0;
        *drawSwitch = fz->drawSwitch;
        *alarmMask = fz->alarmMask;
        *highlightMask = fz->highlightMask;
        for (int z = 0; z < VISION_MAX_ZONES; z++)
            used[z] = clampCount(fz->used[z], points_n);
        // n = 4 and 3 zones copy 40 * 3 = 120 bytes. zoneCount keeps the product within 880, and
        // an n of 110 or more copies nothing because *zones is 0.
        memcpy(points, r.base + sizeof(ShareMemory_FZ), (static_cast<size_t>(points_n) * 8 + 8) * *zones);
        takeUnit(&fz->newData);
        result = 1;
    }
    vision_detach(r);
    return result;
}

// Gives the same results as ReadShareMemory_MD and needs the same room in rects; here the room for
// rectangles is measured from byte 256.
extern "C" int ReadShareMemory_PC(int32_t *count, int32_t *line1, int32_t *line2, int32_t *in, int32_t *out,
                                  int32_t *word, int32_t *linesFlag, int32_t *rectsFlag, VisionRect *rects)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_PC, 256, r))
        return -1;
    auto *pc = reinterpret_cast<ShareMemory_PC *>(r.base);
    int result = 0;
    if (loadCount(&pc->newData) >= 1) {
        *count = rectCount(r, pc->count, 256);
        *line1 = pc->line1;
        *line2 = pc->line2;
        *in = pc->in;
        *out = pc->out;
        *word = pc->word;
        *linesFlag = pc->linesFlag;
        *rectsFlag = pc->rectsFlag;
        memcpy(rects, pc->rect, static_cast<size_t>(*count) * sizeof(VisionRect));
        takeUnit(&pc->newData);
        result = 1;
    }
    vision_detach(r);
    return result;
}

extern "C" int WriteShareMemory_PARA(int value)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_PARA, sizeof(int32_t), r))
        return -1;
    // One atomic store, so a reader gets the old or the new value whole; no newData count goes
    // with it.
    __atomic_store_n(reinterpret_cast<int32_t *>(r.base), static_cast<int32_t>(value), __ATOMIC_RELEASE);
    vision_detach(r);
    return 0;
}

// Returns the stored value, or -1 when attaching failed, so a stored -1 looks the same to the
// caller.
extern "C" int ReadShareMemory_PARA(void)
{
    VisionRecord r;
    if (!vision_attach(VISION_KEY_PARA, sizeof(int32_t), r))
        return -1;
    const int value = __atomic_load_n(reinterpret_cast<const int32_t *>(r.base), __ATOMIC_ACQUIRE);
    vision_detach(r);
    return value;
}
