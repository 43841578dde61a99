/* Every coder the daemon knows, in the order a request is matched.
 *
 * Each coder file ends with its descriptor.  The codecs in the unnamed
 * namespace are part of the client protocol but have no coder in this build
 * yet: a request for one is answered AUDIO_ERR_CODEC_INIT.  When a coder lands, its descriptor moves
 * to the end of its file with the frame sizes and functions filled in. */
#include "codec.h"

extern const codec_desc g711_alaw_desc;
extern const codec_desc g711_ulaw_desc;
extern const codec_desc g726_40_desc;
extern const codec_desc g726_24_desc;
extern const codec_desc g726_16_desc;
extern const codec_desc g726_32_desc;
extern const codec_desc raw_desc;

namespace {

#define NOT_BUILT 0, 0, 0, nullptr, nullptr

const codec_desc amr_mr475_desc = {"AMR", "AMR-MR475", CODEC_AMR, AMR_MR475, NOT_BUILT,
                                   "Now stream %d enc/dec is AMR 0 mode\n", nullptr, nullptr};
const codec_desc amr_mr515_desc = {"AMR", "AMR-MR515", CODEC_AMR, AMR_MR515, NOT_BUILT,
                                   "Now stream %d enc/dec is AMR 1 mode\n", nullptr, nullptr};
const codec_desc amr_mr59_desc = {"AMR", "AMR-MR59", CODEC_AMR, AMR_MR59, NOT_BUILT,
                                  "Now stream %d enc/dec is AMR 2 mode\n", nullptr, nullptr};
const codec_desc amr_mr67_desc = {"AMR", "AMR-MR67", CODEC_AMR, AMR_MR67, NOT_BUILT,
                                  "Now stream %d enc/dec is AMR 3 mode\n", nullptr, nullptr};
const codec_desc amr_mr74_desc = {"AMR", "AMR-MR74", CODEC_AMR, AMR_MR74, NOT_BUILT,
                                  "Now stream %d enc/dec is AMR 4 mode\n", nullptr, nullptr};
const codec_desc amr_mr795_desc = {"AMR", "AMR-MR795", CODEC_AMR, AMR_MR795, NOT_BUILT,
                                   "Now stream %d enc/dec is AMR 5 mode\n", nullptr, nullptr};
const codec_desc amr_mr102_desc = {"AMR", "AMR-MR102", CODEC_AMR, AMR_MR102, NOT_BUILT,
                                   "Now stream %d enc/dec is AMR 6 mode\n", nullptr, nullptr};
/* Any other AMR sub-type is 12.2 kbit/s. */
const codec_desc amr_mr122_desc = {"AMR", nullptr, CODEC_AMR, AMR_MR122, NOT_BUILT,
                                   "Now stream %d enc/dec is AMR 7 mode\n", nullptr, nullptr};

const codec_desc mp3_desc = {"MP3", nullptr, CODEC_MP3, CODEC_MP3, NOT_BUILT, "Now stream %d enc/dec is MP3\n", nullptr, nullptr};

#undef NOT_BUILT

} // namespace

/* First match wins; raw PCM, last, matches any request. */
const codec_desc *const codec_list[] = {
    &g711_alaw_desc, &g711_ulaw_desc,
    &g726_40_desc, &g726_24_desc, &g726_16_desc, &g726_32_desc,
    &amr_mr475_desc, &amr_mr515_desc, &amr_mr59_desc, &amr_mr67_desc,
    &amr_mr74_desc, &amr_mr795_desc, &amr_mr102_desc, &amr_mr122_desc,
    &mp3_desc,
    &raw_desc,
};
const size_t codec_count = sizeof codec_list / sizeof codec_list[0];
