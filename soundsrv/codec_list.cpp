/* Every coder the daemon knows, in the order a request is matched.  Each
 * coder file ends with its descriptor(s). */
#include "codec.h"

extern const codec_desc g711_alaw_desc;
extern const codec_desc g711_ulaw_desc;
extern const codec_desc g726_40_desc;
extern const codec_desc g726_24_desc;
extern const codec_desc g726_16_desc;
extern const codec_desc g726_32_desc;
extern const codec_desc amr_MR475_desc;
extern const codec_desc amr_MR515_desc;
extern const codec_desc amr_MR59_desc;
extern const codec_desc amr_MR67_desc;
extern const codec_desc amr_MR74_desc;
extern const codec_desc amr_MR795_desc;
extern const codec_desc amr_MR102_desc;
extern const codec_desc amr_MR122_desc;
extern const codec_desc mp3_desc;
extern const codec_desc raw_desc;

/* First match wins; raw PCM, last, matches any request. */
const codec_desc *const codec_list[] = {
    &g711_alaw_desc, &g711_ulaw_desc, &g726_40_desc,  &g726_24_desc,  &g726_16_desc,  &g726_32_desc,
    &amr_MR475_desc, &amr_MR515_desc, &amr_MR59_desc, &amr_MR67_desc, &amr_MR74_desc, &amr_MR795_desc,
    &amr_MR102_desc, &amr_MR122_desc, &mp3_desc,      &raw_desc,
};
const size_t codec_count = sizeof codec_list / sizeof codec_list[0];
