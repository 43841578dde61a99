// Motion detection on the MPEG-4 encoder's macroblock records: smoothed
// vectors against per-window sensitivities, a learned background SAD, an
// intra counter, the shared map filters, and the process-wide global-change
// guard fv_sad_mask.
#include "motion_common.h"
#include "venc_mpeg4enc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Decides, for each encoded frame, how many macroblocks moved in each window. fv_motion_info_init
// must first allocate the maps, which then carry vectors, intra counts and the background from
// frame to frame. fv_motion_detection runs every record through examine, which updates that
// history and marks active cells; the filters then thin the marks, and what is left is counted per
// window unless the background jumped. The jump flag fv_sad_mask is shared by the whole process,
// so one encoder's scene change can blank the next run of another.
struct mcfg mcfg;
struct fv_mdinfo fv_mdinfo;
int fv_sad_mask;

namespace {

struct Record {
    int16_t type, a, b;
    uint32_t sad;
};

Record recordAt(const uint8_t *info, int index)
{
    // The fields are copied out with memcpy because the record is a plain byte array with no
    // alignment promise.
    const uint8_t *p = info + static_cast<size_t>(index) * FV_MB_INFO_SIZE;
    Record r;
    memcpy(&r.type, p + FV_MB_TYPE, 2);
    memcpy(&r.b, p + FV_MB_B, 2);
    memcpy(&r.a, p + FV_MB_A, 2);
    memcpy(&r.sad, p + FV_MB_SAD, 4);
    return r;
}

bool inRect(const struct mcfg *cfg, int w, int r, int c)
{
    // Left and top are inside, right and bottom are not: {2, 1, 5, 4} covers columns 2 to 4 and
    // rows 1 to 3.
    return cfg->rect[w][0] <= c && c < cfg->rect[w][2] && cfg->rect[w][1] <= r && r < cfg->rect[w][3];
}

uint32_t sensitivityAt(const struct mcfg *cfg, int r, int c)
{
    // Where windows overlap, the lowest-numbered one sets the sensitivity.
    for (int w = 0; w < FV_WINDOWS; w++)
        if (inRect(cfg, w, r, c))
            return static_cast<uint32_t>(cfg->window[w].sensitivity);
    return FV_OUTSIDE_SENSITIVITY;
}

// One macroblock: its own record `own` stored at frame position (r, c),
// judged by the record `judge` (its own, or the upper one in field order).
void examine(const Record &own, const Record &judge, int r, int c, int columns, const struct mcfg *cfg,
             struct fv_mdinfo *md)
{
    const int at = r * columns + c;
    // Each type 0 record moves the average halfway to the new vector: 8 followed by 4 gives 6.
    // Other types leave it as it was.
    if (judge.type == 0) {
        md->smoothA[at] = static_cast<int16_t>((md->smoothA[at] + own.a) >> 1);
        md->smoothB[at] = static_cast<int16_t>((md->smoothB[at] + own.b) >> 1);
    }
    // A record of another type restarts the count, so the test for more than 2 below needs three
    // type 3 records in a row.
    md->intraCount[at] = judge.type == 3 ? md->intraCount[at] + 1 : 0;
    const int32_t a = md->smoothA[at], b = md->smoothB[at];
    // The sum needs 64 bits on the way: two components of -32768 give 2147483648, one more than an
    // int32_t can hold.
    const uint32_t energy = static_cast<uint32_t>(static_cast<int64_t>(a) * a + static_cast<int64_t>(b) * b);
    if (own.a == 0 && own.b == 0 && judge.type == 0) {
        md->staticCount++;
        // The background moves a quarter of the way to the new SAD: 100 and 200 give 125, hence a
        // threshold of 175. It is learned during the scan, so later macroblocks are judged by a
        // newer value than earlier ones.
        if (judge.sad != 0)
            md->background = (own.sad + 3 * md->background) >> 2;
    }
    md->sadThreshold = md->background + 50;
    const bool busy = judge.sad >= md->sadThreshold;
    md->energy[at] = energy >= sensitivityAt(cfg, r, c) && busy ? energy : 0;
    md->intraActive[at] = md->intraCount[at] > 2 && busy ? 3 : 0;
}

}  // namespace

extern "C" int fv_motion_info_init(int columns, int rows, struct fv_mdinfo *md)
{
    // Old pointers are overwritten, not freed, so maps from an earlier init must be ended first.
    memset(md, 0, sizeof *md);
    // At least one cell is requested, since calloc of zero may return null and would look like a
    // failure.
    const size_t cells = columns > 0 && rows > 0 ? static_cast<size_t>(columns) * rows : 1;
    md->smoothA = static_cast<int16_t *>(calloc(cells, sizeof(int16_t)));
    md->smoothB = static_cast<int16_t *>(calloc(cells, sizeof(int16_t)));
    md->energy = static_cast<uint32_t *>(calloc(cells, sizeof(uint32_t)));
    md->intraCount = static_cast<uint32_t *>(calloc(cells, sizeof(uint32_t)));
    md->intraActive = static_cast<int32_t *>(calloc(cells, sizeof(int32_t)));
    if (!md->smoothA || !md->smoothB || !md->energy || !md->intraCount || !md->intraActive) {
        printf("MD_INIT memory allocate fail.\n");
        fv_motion_info_end(md);
        return -1;
    }
    return 0;
}

extern "C" int fv_motion_info_end(struct fv_mdinfo *md)
{
    free(md->smoothA);
    free(md->smoothB);
    free(md->energy);
    free(md->intraCount);
    free(md->intraActive);
    // Cleared pointers make a second call harmless and make fv_motion_detection return -1.
    md->smoothA = md->smoothB = nullptr;
    md->energy = md->intraCount = nullptr;
    md->intraActive = nullptr;
    return 0;
}

extern "C" int fv_do_noise_filtering(uint32_t *map, int columns, int rows)
{
    venc_motion::noiseFilter(map, columns, rows);
    return 0;
}

extern "C" int fv_do_IMB_filtering(int32_t *map, int columns, int rows)
{
    venc_motion::squareFilter(map, columns, rows);
    return 0;
}

extern "C" int fv_get_proposed_parameter(const struct mcfg *cfg)
{
    // A suggestion from the first window's size; nothing is kept.
    return cfg ? (cfg->rect[0][2] - cfg->rect[0][0]) * (cfg->rect[0][3] - cfg->rect[0][1]) : 0;
}

extern "C" int fv_motion_detection(const uint8_t *info, const struct mcfg *cfg, uint32_t *counts, int columns, int rows,
                                   struct fv_mdinfo *md)
{
    // Cleared before any test, so a failed or blanked run reports zeros.
    for (int w = 0; w < FV_WINDOWS; w++)
        counts[w] = 0;
    md->staticCount = 0;
    if (!info || !md->energy || columns <= 0 || rows <= 0)
        return -1;

    if (!md->fieldOrder) {
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                const Record rec = recordAt(info, r * columns + c);
                examine(rec, rec, r, c, columns, cfg, md);
            }
    } else {
        for (int i = 0; i < rows / 2; i++)
            for (int c = 0; c < columns; c++) {
                // Field order stores all upper rows, then all lower ones: with 18 rows, frame rows
                // 0 and 1 come from record rows 0 and 9.
                const Record upper = recordAt(info, i * columns + c);
                const Record lower = recordAt(info, (rows / 2 + i) * columns + c);
                examine(upper, upper, 2 * i, c, columns, cfg, md);
                examine(lower, upper, 2 * i + 1, c, columns, cfg, md);
            }
    }

    if (md->staticCount > 0) {
        // An average of 100 and a count of 200 give 120. On a 45 by 36 map, an average below 162
        // marks the scene busy.
        md->staticAverage = (4 * md->staticAverage + md->staticCount) / 5;
        if (md->staticAverage < static_cast<uint32_t>(columns * rows / 10))
            md->busy = 1;
    }
    // The filters edit the maps in place and must run before counting. intraCount is not filtered,
    // so a cleared cell keeps its streak.
    fv_do_noise_filtering(md->energy, columns, rows);
    fv_do_IMB_filtering(md->intraActive, columns, rows);

    if (venc_motion::blankedByChange(md->background, md->previousBackground, fv_sad_mask, FV_GLOBAL_CHANGE))
        return 0;
    venc_motion::countWindows(md->energy, md->intraActive, columns, rows, FV_WINDOWS, counts,
                              [cfg](int w, int r, int c) { return inRect(cfg, w, r, c); });
    return 0;
}
