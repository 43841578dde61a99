// Motion detection on the H.264 encoder's macroblock information: vectors
// smoothed over runs against a per-macroblock sensitivity, persistent intra
// macroblocks, dark macroblocks discounted against a learned background,
// isolated detections removed, and the runs around a sudden brightness
// change blanked.  Integer arithmetic only; no allocation during a run.
#include "motion_common.h"
#include "venc_motion.h"

#include <cstdlib>
#include <cstring>

// Turns one frame's macroblock records into a count of active macroblocks per window. For a
// macroblock, learn updates the history and judge then marks it active or not; the marks are
// filtered and counted into md_res. The history (smoothed vectors, intra counters, one background
// for the whole picture) lives in favc_md between runs, so a record belongs to one stream. It
// needs favc_motion_info_init before the first run and favc_motion_info_end after the last.
struct md_cfg md_cfg;
struct favc_md favc_md;
struct md_res md_res;

namespace {

// One macroblock's two information words, decoded.
struct MbInfo {
    int x1, y1, x2, y2;
    unsigned luminance;
    bool intra;
};

int sevenBit(uint32_t v)
{
    v &= 0x7f;
    // Sign-extends a 7-bit two's complement value: 0x3f is 63, 0x40 is -64 and 0x7f is -1.
    return v & 0x40 ? static_cast<int>(v) - 128 : static_cast<int>(v);
}

uint32_t wordAt(const uint8_t *p)
{
    uint32_t w;
    memcpy(&w, p, 4);  // little-endian on the camera and here
    return w;
}

MbInfo decode(const uint8_t *mbInfo, int index)
{
    const uint8_t *mb = mbInfo + static_cast<size_t>(index) * MD_MB_INFO_SIZE;
    const uint32_t a = wordAt(mb + MD_MB_WORD_A), b = wordAt(mb + MD_MB_WORD_B);
    const unsigned type = a >> 28;
    // The two low bytes of each word hold one vector. Luminance joins bits 20 to 27 of both words,
    // the second word's as the high byte: 1 and 44 make 300.
    return MbInfo{sevenBit(a),
                  sevenBit(a >> 8),
                  sevenBit(b),
                  sevenBit(b >> 8),
                  ((b >> 20) & 0xff) * 256 + ((a >> 20) & 0xff),
                  type == 5 || type == 6};
}

// Truncation towards zero shapes the result: from 0, a steady 9 climbs 3, 5, 6, 7 and stays at 7,
// and with no more motion a 3 falls to 2, 1, 0.
int8_t smooth(int raw, int8_t value) { return static_cast<int8_t>((raw + 2 * value) / 3); }

// Smoothing, intra counter and background for the macroblock at `at`.
void learn(const MbInfo &mb, int at, bool updateOnDark, const struct md_cfg *cfg, struct favc_md *md)
{
    // An intra macroblock counts as zero motion, so its vectors decay, and the return keeps it out
    // of the background.
    if (mb.intra) {
        md->smoothX1[at] = smooth(0, md->smoothX1[at]);
        md->smoothY1[at] = smooth(0, md->smoothY1[at]);
        md->smoothX2[at] = smooth(0, md->smoothX2[at]);
        md->smoothY2[at] = smooth(0, md->smoothY2[at]);
        md->intraCount[at]++;
        return;
    }
    md->smoothX1[at] = smooth(mb.x1, md->smoothX1[at]);
    md->smoothY1[at] = smooth(mb.y1, md->smoothY1[at]);
    md->smoothX2[at] = smooth(mb.x2, md->smoothX2[at]);
    md->smoothY2[at] = smooth(mb.y2, md->smoothY2[at]);
    md->intraCount[at] = 0;
    const int energy = mb.x1 * mb.x1 + mb.y1 * mb.y1 + mb.x2 * mb.x2 + mb.y2 * mb.y2;
    // Only a macroblock whose raw vectors are all 0 teaches the background: 1000 with luminance
    // 1400 becomes 1100. The value moves during the scan, so macroblocks judged later see the
    // newer one.
    if (energy == 0 && cfg->brightnessCheck && (mb.luminance != 0 || updateOnDark))
        md->background = (mb.luminance + 3 * md->background) >> 2;
}

// The activity of the macroblock at `at`; `luminance` is the one the
// darkness rules use.
void judge(unsigned luminance, int at, const struct md_cfg *cfg, struct favc_md *md)
{
    const int e1 = md->smoothX1[at] * md->smoothX1[at] + md->smoothY1[at] * md->smoothY1[at];
    const int e2 = md->smoothX2[at] * md->smoothX2[at] + md->smoothY2[at] * md->smoothY2[at];
    const int sensitivity = cfg->sensitivityMap ? cfg->sensitivityMap[at] : 0;
    // Both smoothed vectors must exceed the map's value, so a higher value means less sensitive:
    // at 20, the vector (4, 3) with 25 passes and (4, 2) with 20 does not.
    md->motionActive[at] = sensitivity < e1 && sensitivity < e2;
    const bool persistent = md->intraCount[at] >= cfg->intraPersistence;
    if (cfg->brightnessCheck) {
        // The dark limit follows the background: with background 0 and offset 300, a luminance
        // below 300 cancels vector motion and persistent intra alike.
        md->darkness = md->background + static_cast<uint32_t>(cfg->brightnessOffset);
        md->intraActive[at] = persistent && luminance >= md->darkness ? cfg->intraPersistence : 0;
        if (md->motionActive[at] && luminance < md->darkness)
            md->motionActive[at] = 0;
    } else {
        md->intraActive[at] = persistent ? cfg->intraPersistence : 0;
    }
}

}  // namespace

extern "C" int favc_motion_info_init(struct md_cfg *cfg, struct md_res *res, struct favc_md *md, int columns, int rows)
{
    md->columns = columns;
    md->rows = rows;
    md->background = 0;
    md->previousBackground = 0;
    md->darkness = 0;
    md->skip = 0;
    // At least one cell, since calloc may return null for a size of 0, which would look like a
    // failed allocation.
    const size_t cells = columns > 0 && rows > 0 ? static_cast<size_t>(columns) * rows : 1;
    auto map = [cells] { return static_cast<uint8_t *>(calloc(cells, 1)); };
    md->smoothX1 = reinterpret_cast<int8_t *>(map());
    md->smoothY1 = reinterpret_cast<int8_t *>(map());
    md->smoothX2 = reinterpret_cast<int8_t *>(map());
    md->smoothY2 = reinterpret_cast<int8_t *>(map());
    md->motionActive = map();
    md->intraCount = map();
    md->intraActive = map();
    res->map = map();
    cfg->auxMap = map();
    cfg->sensitivityMap = map();
    cfg->fieldOrder = 0;
    cfg->brightnessCheck = 1;
    cfg->brightnessOffset = 300;
    cfg->intraPersistence = 4;
    cfg->brightnessLimit = 40;
    const bool ok = md->smoothX1 && md->smoothY1 && md->smoothX2 && md->smoothY2 && md->motionActive &&
                    md->intraCount && md->intraActive && res->map && cfg->auxMap && cfg->sensitivityMap;
    // On failure the maps that were allocated stay for favc_motion_info_end to free.
    return ok ? 0 : 1;
}

extern "C" int favc_motion_info_end(struct md_cfg *cfg, struct md_res *res, struct favc_md *md)
{
    void **maps[] = {reinterpret_cast<void **>(&md->smoothX1),     reinterpret_cast<void **>(&md->smoothY1),
                     reinterpret_cast<void **>(&md->smoothX2),     reinterpret_cast<void **>(&md->smoothY2),
                     reinterpret_cast<void **>(&md->motionActive), reinterpret_cast<void **>(&md->intraCount),
                     reinterpret_cast<void **>(&md->intraActive),  reinterpret_cast<void **>(&res->map),
                     reinterpret_cast<void **>(&cfg->auxMap),      reinterpret_cast<void **>(&cfg->sensitivityMap)};
    for (void **m : maps) {
        // free accepts null and the pointers are cleared, so a partly initialised or already ended
        // record can be passed. A map added to the init belongs in this list too.
        free(*m);
        *m = nullptr;
    }
    return 0;
}

extern "C" int favc_do_noise_filtering(uint8_t *map, int columns, int rows)
{
    venc_motion::noiseFilter(map, columns, rows);
    return 0;
}

extern "C" int favc_do_IMB_filtering(uint8_t *map, int columns, int rows)
{
    venc_motion::squareFilter(map, columns, rows);
    return 0;
}

extern "C" int favc_motion_detection(const uint8_t *mbInfo, const struct md_cfg *cfg, struct md_res *res,
                                     struct favc_md *md)
{
    // Cleared first, so both early returns below report zero counts.
    for (uint32_t &n : res->count)
        n = 0;
    const int columns = md->columns, rowsAll = md->rows;
    const int rows = rowsAll - 1;  // the last row is never examined
    if (columns <= 0 || rows <= 0)
        return 0;

    if (!cfg->fieldOrder) {
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                const int at = r * columns + c;
                const MbInfo mb = decode(mbInfo, at);
                learn(mb, at, false, cfg, md);
                judge(mb.luminance, at, cfg, md);
            }
    } else {
        // The records hold one field's rows first and the other's from rowsAll / 2; they are woven
        // into even and odd map rows. With 68 rows, i = 2 takes record rows 2 and 36 to map rows 4
        // and 5.
        for (unsigned i = 0; i < static_cast<unsigned>(rows) / 2; i++)
            for (int c = 0; c < columns; c++) {
                const MbInfo top = decode(mbInfo, static_cast<int>(i) * columns + c);
                const MbInfo bottom = decode(mbInfo, (rowsAll / 2 + static_cast<int>(i)) * columns + c);
                const int even = static_cast<int>(2 * i) * columns + c, odd = even + columns;
                learn(top, even, true, cfg, md);
                judge(top.luminance, even, cfg, md);
                learn(bottom, odd, true, cfg, md);
                judge(top.luminance, odd, cfg, md);
            }
    }

    // The filters work in place on whole maps, so they wait until the scan has judged its
    // macroblocks.
    favc_do_noise_filtering(md->motionActive, columns, rows);
    favc_do_IMB_filtering(md->intraActive, columns, rows);

    // A sudden brightness change skips only the counting; what the scan learned is kept for the
    // next run.
    if (cfg->brightnessCheck &&
        venc_motion::blankedByChange(md->background, md->previousBackground, md->skip, cfg->brightnessLimit))
        return 0;

    venc_motion::countWindows(
        md->motionActive, md->intraActive, columns, rows, MD_WINDOWS, res->count, [cfg](int w, int r, int c) {
            // Half-open ranges in macroblocks: first 2 and end 5 cover columns 2, 3 and 4, and an
            // end equal to the first covers none.
            return cfg->window[MD_WIN_FIRST_COLUMN][w] <= c && c < cfg->window[MD_WIN_COLUMN_END][w] &&
                   cfg->window[MD_WIN_FIRST_ROW][w] <= r && r < cfg->window[MD_WIN_ROW_END][w];
        });
    return 0;
}
