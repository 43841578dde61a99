#include "producer_snapshot.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

bool writeSnapshot(const CaptureFrame &frame, int width, int height)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *pic = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    bool ok = false;
    if (ctx && pic && pkt) {
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx->time_base = AVRational{1, 25};
        if (avcodec_open2(ctx, codec, nullptr) == 0) {
            pic->format = ctx->pix_fmt;
            pic->width = width;
            pic->height = height;
            pic->data[0] = frame.y;
            pic->data[1] = frame.u;
            pic->data[2] = frame.v;
            pic->linesize[0] = width;
            pic->linesize[1] = width / 2;
            pic->linesize[2] = width / 2;
            if (avcodec_send_frame(ctx, pic) == 0 && avcodec_receive_packet(ctx, pkt) == 0) {
                char path[31];
                snapshot_file_write_for_cgi(pkt->data, pkt->size, path);
                ok = true;
            }
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&pic);
    avcodec_free_context(&ctx);
    return ok;
}
