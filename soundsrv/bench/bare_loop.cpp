// The benchmark's references, on the same simulated device:
//   bare_loop SECONDS         the least a 10-ms audio loop does: reading one
//                             320-byte microphone period and writing the same
//                             80 stereo frames (320 bytes) to the loudspeaker
//                             per tick, as soundsrv does;
//   bare_loop SECONDS coding  the same loop doing the coding the benchmark's
//                             four streams ask of soundsrv, through the same
//                             coders, with no FIFOs, framing or slots: every
//                             20 ms the echo gate's and the detection's VAD
//                             frames, the AMR 12.2, AMR 4.75, MP3 and
//                             G.726-40 encodes of the microphone frame, and
//                             the decodes of one inbound frame for each
//                             stream that plays (the AMR streams and G.726),
//                             mixed into the loudspeaker.
#include "audio_driver.h"
#include "cam_path.h"
#include "codec.h"
#include "vad.h"

#include <opencore-amrnb/interf_enc.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>

namespace {

struct Coding {
    audio_stream slots[4];
    uint8_t inbound[4][64 + 100];
    int inboundLen[4];
    uint8_t encPart[4][ENC_PART_BYTES], decPart[4][DEC_PART_BYTES];
    uint8_t out[ENC_PART_BYTES];
    int16_t decoded[MIC_FRAME_SAMPLES];
    int32_t mix[MIC_FRAME_SAMPLES];
    int16_t gateBuf[VAD_HISTORY + MIC_FRAME_SAMPLES], detectBuf[VAD_HISTORY + MIC_FRAME_SAMPLES];
    vad_state gate, detect;
};

// The streams and inbound frames of the benchmark: opencore's frames of a
// 500-Hz tone for the AMR streams, 100 bytes for G.726-40, none decoded for
// MP3 (its inbound audio is read and discarded).
bool openCoding(Coding &c)
{
    memset(&c, 0, sizeof c);
    const uint8_t codecs[4][2] = {
        {CODEC_AMR, AMR_MR122}, {CODEC_AMR, AMR_MR475}, {CODEC_MP3, CODEC_MP3}, {CODEC_G726_40, CODEC_G726_40}};
    for (int i = 0; i < 4; i++) {
        c.slots[i].codec = codecs[i][0];
        c.slots[i].enc_mode = c.slots[i].dec_mode = codecs[i][1];
        if (codec_open(&c.slots[i]) != 0)
            return false;
    }
    int16_t tone[160];
    for (int i = 0; i < 160; i++)
        tone[i] = (int16_t)(5000 * std::sin(2 * M_PI * 500 * i / 8000.0));
    for (int k = 0; k < 2; k++) {
        void *enc = Encoder_Interface_init(0);
        int16_t in[160];
        memcpy(in, tone, sizeof in);
        c.inboundLen[k] = Encoder_Interface_Encode(enc, k == 0 ? MR122 : MR475, in, c.inbound[k], 0);
        Encoder_Interface_exit(enc);
    }
    memset(c.inbound[3], 0x5A, 100);
    c.inboundLen[3] = 100;
    vad_reset(&c.gate);
    vad_reset(&c.detect);
    return true;
}

// One 20-ms frame of coding; the mix goes to the loudspeaker frame.
void codeFrame(Coding &c, int16_t *frame, int16_t *speaker)
{
    memmove(c.gateBuf, c.gateBuf + MIC_FRAME_SAMPLES, VAD_HISTORY * sizeof(int16_t));
    memcpy(c.gateBuf + VAD_HISTORY, speaker, MIC_FRAME_SAMPLES * sizeof(int16_t));
    vad_frame(&c.gate, c.gateBuf + VAD_HISTORY, 9, nullptr);
    memmove(c.detectBuf, c.detectBuf + MIC_FRAME_SAMPLES, VAD_HISTORY * sizeof(int16_t));
    memcpy(c.detectBuf + VAD_HISTORY, frame, MIC_FRAME_SAMPLES * sizeof(int16_t));
    uint64_t power = 0;
    vad_frame(&c.detect, c.detectBuf + VAD_HISTORY, 9, &power);
    memset(c.mix, 0, sizeof c.mix);
    for (int i = 0; i < 4; i++) {
        uint32_t dur;
        encode(&c.slots[i], c.out, (const uint8_t *)frame, MIC_FRAME_SAMPLES * 2, c.encPart[i], &dur);
        if (c.inboundLen[i] > 0 && decode((uint8_t *)c.decoded, c.inbound[i], c.inboundLen[i], &c.slots[i],
                                          c.decPart[i]) == (int)sizeof c.decoded)
            for (int k = 0; k < MIC_FRAME_SAMPLES; k++)
                c.mix[k] += c.decoded[k];
    }
    for (int k = 0; k < MIC_FRAME_SAMPLES; k++)
        speaker[k] = (int16_t)(c.mix[k] > 32767 ? 32767 : c.mix[k] < -32768 ? -32768 : c.mix[k]);
}

}  // namespace

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    const bool coding = argc > 2 && strcmp(argv[2], "coding") == 0;
    static Coding c;
    if (coding && !openCoding(c))
        return 1;
    int fd = open(camPath(AUDIO_DSP_DEVICE).c_str(), O_RDWR);
    if (fd < 0)
        return 1;
    static short mic[160], spk[160];
    static int16_t frame[MIC_FRAME_SAMPLES], speaker[MIC_FRAME_SAMPLES];
    for (int tick = 0; tick < seconds * 100; tick++) {
        if (read(fd, mic, sizeof mic) != (ssize_t)sizeof mic)
            return 1;
        for (int i = 0; i < 80; i++)
            frame[(tick & 1) * 80 + i] = mic[2 * i];
        if (coding && (tick & 1))
            codeFrame(c, frame, speaker);
        const int16_t *play = coding ? speaker + (tick & 1) * 80 : frame + (tick & 1) * 80;
        for (int i = 0; i < 80; i++)
            spk[2 * i] = spk[2 * i + 1] = play[i];
        if (write(fd, spk, sizeof spk) != (ssize_t)sizeof spk)
            return 1;
    }
    close(fd);
    return 0;
}
