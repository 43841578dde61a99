/* AMR-NB adapter on opencore-amr's public encoder and decoder.
 *
 * opencore does not home: after the encoder homing frame (160 samples of
 * 0x0008) the encoder is re-created, and the decoder homing rules of the
 * reference decoder are applied here.  A mode's decoder homing frame is what
 * a freshly created encoder makes of the encoder homing frame; the first-
 * subframe test compares the payload bits of the first subframe's
 * parameters, whose positions are in the table below. */
#include "amr.h"

#include "codec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <stdio.h>
#include <string.h>

namespace {

const int payload_bytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
const int speech_bits[8] = {95, 103, 118, 134, 148, 159, 204, 244};

/* Payload bits of the LSF and first-subframe parameters, by mode: from the
 * bit order of the storage format and the parameter widths of each mode. */
const uint8_t first_subframe_mask[8][31] = {
    {0xFF, 0xFF, 0xFC, 0x0F, 0x0F, 0x0F, 0xFE, 0x00, 0x1E, 0x00, 0x11, 0x10},
    {0xFF, 0xFF, 0xF8, 0xE0, 0x08, 0x8C, 0x4F, 0x18, 0xD8, 0x81, 0x14, 0x11, 0x10},
    {0xFF, 0xFF, 0xD5, 0x44, 0x44, 0x15, 0x11, 0x1F, 0xE8, 0x58, 0x22, 0x22, 0x22, 0x22, 0x20},
    {0xFF, 0xFF, 0xAA, 0xA1, 0x11, 0x44, 0x17, 0x1F, 0xE2, 0x22, 0x06, 0x22, 0x22, 0x22, 0x22, 0x22, 0x20},
    {0xFF, 0xFF, 0xD5, 0x51, 0x11, 0x01, 0xFC, 0x47, 0x88, 0x8A, 0x08, 0xC0, 0xFC, 0x00, 0x00, 0x88, 0x88, 0x88, 0x80},
    {0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x15, 0x50, 0x11, 0x1F, 0x41,
     0x11, 0x02, 0x22, 0x20, 0x01, 0xFF, 0x80, 0x00, 0x11, 0x10},
    {0xFF, 0xFF, 0xFE, 0x00, 0x70, 0x06, 0x04, 0x7F, 0xFC, 0x00, 0x38, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x1F, 0xF0},
    {0xFF, 0xFF, 0xFF, 0xFD, 0x55, 0x55, 0x11, 0x11, 0x10, 0x00, 0x7F, 0x88, 0x88, 0x88, 0x88, 0xFF,
     0xFF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

const int16_t HOMING_SAMPLE = 0x0008;

/* The decoder homing frame of each mode, payload bytes only. */
uint8_t dhf[8][32];
bool dhf_ready;

bool is_encoder_homing_frame(const int16_t *pcm)
{
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
        if (pcm[i] != HOMING_SAMPLE)
            return false;
    return true;
}

bool make_homing_frames()
{
    if (dhf_ready)
        return true;
    int16_t ehf[MIC_FRAME_SAMPLES];
    for (int16_t &s : ehf)
        s = HOMING_SAMPLE;
    for (int mode = 0; mode < 8; mode++) {
        void *enc = Encoder_Interface_init(0);
        if (!enc)
            return false;
        uint8_t out[64];
        int16_t in[MIC_FRAME_SAMPLES];
        memcpy(in, ehf, sizeof in); /* the encoder filters its input in place */
        Encoder_Interface_Encode(enc, (Mode)mode, in, out, 0);
        Encoder_Interface_exit(enc);
        memcpy(dhf[mode], out + 1, payload_bytes[mode]);
    }
    dhf_ready = true;
    return true;
}

/* Whether a speech frame's payload matches its mode's homing frame, in the
 * first subframe's bits only or in all its speech bits. */
bool is_decoder_homing_frame(int mode, const uint8_t *payload, bool first_subframe)
{
    int bits = speech_bits[mode];
    for (int i = 0; i < payload_bytes[mode]; i++) {
        uint8_t mask = 0xFF;
        if (first_subframe)
            mask = first_subframe_mask[mode][i];
        else if (i == bits / 8)
            mask = (uint8_t)(0xFF << (8 - bits % 8));
        if ((payload[i] ^ dhf[mode][i]) & mask)
            return false;
    }
    return true;
}

int amr_open(stream_coder *cs)
{
    cs->amr_enc = cs->amr_dec = nullptr;
    cs->amr_prev_homing = 1;
    if (!make_homing_frames() || !(cs->amr_enc = Encoder_Interface_init(0))) {
        printf("Speech_Encode_Frame_init failed\n");
        return -2;
    }
    if (!(cs->amr_dec = Decoder_Interface_init())) {
        printf("Speech_Decode_Frame_init failed\n");
        Encoder_Interface_exit(cs->amr_enc);
        cs->amr_enc = nullptr;
        return -2;
    }
    return 0;
}

void amr_close(stream_coder *cs)
{
    if (cs->amr_enc)
        Encoder_Interface_exit(cs->amr_enc);
    if (cs->amr_dec)
        Decoder_Interface_exit(cs->amr_dec);
    cs->amr_enc = cs->amr_dec = nullptr;
}

template <int mode>
int amr_encode_frame(stream_coder *cs, const int16_t *pcm, uint8_t *out)
{
    if (!cs->amr_enc && !(cs->amr_enc = Encoder_Interface_init(0))) {
        printf("Speech_Encode_Frame_init failed\n");
        return -1;
    }
    /* Tested first: the encoder filters its input in place. */
    bool homing = is_encoder_homing_frame(pcm);
    int n = Encoder_Interface_Encode(cs->amr_enc, (Mode)mode, pcm, out, 0);
    if (n != 1 + payload_bytes[mode])
        return -1;
    if (homing) {
        /* Back to the home state, as the reference encoder resets. */
        Encoder_Interface_exit(cs->amr_enc);
        cs->amr_enc = Encoder_Interface_init(0);
    }
    return n;
}

void amr_decode_frame(stream_coder *cs, const uint8_t *in, int16_t *pcm)
{
    int ft = (in[0] >> 3) & 0x0F;
    int quality = (in[0] >> 2) & 1;
    uint8_t frame[32];
    memcpy(frame, in, 1 + payload_bytes[ft]);
    /* Types 9..14 carry nothing this decoder knows: no data. */
    bool no_data = ft >= 9;
    bool speech = ft < 8;
    int bad = no_data || !quality;

    int homing = 0;
    if (cs->amr_prev_homing && speech)
        homing = is_decoder_homing_frame(ft, frame + 1, true);
    if (homing && cs->amr_prev_homing) {
        for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
            pcm[i] = HOMING_SAMPLE;
    } else {
        if (!cs->amr_dec)
            cs->amr_dec = Decoder_Interface_init();
        if (cs->amr_dec)
            Decoder_Interface_Decode(cs->amr_dec, frame, pcm, bad);
        else
            memset(pcm, 0, MIC_FRAME_SAMPLES * sizeof *pcm);
    }
    if (!cs->amr_prev_homing && speech)
        homing = is_decoder_homing_frame(ft, frame + 1, false);
    if (homing && cs->amr_dec) {
        Decoder_Interface_exit(cs->amr_dec);
        cs->amr_dec = Decoder_Interface_init();
    }
    cs->amr_prev_homing = (uint8_t)homing;
}

int amr_coded_size(uint8_t first) { return 1 + payload_bytes[(first >> 3) & 0x0F]; }

}  // namespace

int amr_payload_bytes(int frame_type) { return payload_bytes[frame_type & 0x0F]; }
int amr_speech_bits(int mode) { return speech_bits[mode]; }
const uint8_t *amr_first_subframe_mask(int mode) { return first_subframe_mask[mode]; }

#define AMR_DESC(m, subtype, n)                \
    extern const codec_desc amr_##m##_desc = { \
        "AMR",                                 \
        subtype,                               \
        CODEC_AMR,                             \
        AMR_##m,                               \
        MIC_FRAME_SAMPLES * 2,                 \
        1 + payload_bytes[AMR_##m],            \
        20000,                                 \
        amr_encode_frame<AMR_##m>,             \
        amr_decode_frame,                      \
        "AMR " #n " mode",                     \
        amr_open,                              \
        amr_close,                             \
        amr_coded_size,                        \
    }

AMR_DESC(MR475, "AMR-MR475", 0);
AMR_DESC(MR515, "AMR-MR515", 1);
AMR_DESC(MR59, "AMR-MR59", 2);
AMR_DESC(MR67, "AMR-MR67", 3);
AMR_DESC(MR74, "AMR-MR74", 4);
AMR_DESC(MR795, "AMR-MR795", 5);
AMR_DESC(MR102, "AMR-MR102", 6);
/* Any other AMR sub-type is 12.2 kbit/s. */
AMR_DESC(MR122, nullptr, 7);
