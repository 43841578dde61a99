/*
 * Hands libjpeg planes that are already subsampled YCbCr, so it does no colour conversion or
 * downsampling of its own. Each pass fills tables of row pointers into the caller's planes and
 * submits one row of MCUs, with next_scanline carrying the position between passes. The JPEG grows
 * in a buffer libjpeg allocates and is copied into the returned vector.
 */
#include "planar_jpeg.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jpeglib.h>
}

std::vector<uint8_t> planar_jpeg(const uint8_t *y, const uint8_t *u, const uint8_t *v, int w, int h, int quality,
                                 bool sampling420)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&c, &mem, &memSize);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    jpeg_set_quality(&c, quality, TRUE);
    c.raw_data_in = TRUE;
    c.dct_method = JDCT_ISLOW;
    c.optimize_coding = FALSE;
    // Set after jpeg_set_colorspace, which would overwrite these factors with its defaults.
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = sampling420 ? 2 : 1;
    for (int k = 1; k < 3; k++)
        c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);

    const int rowsPerPass = sampling420 ? 16 : 8;
    // The last chroma row of the layout; never below row 0.
    const int lastChroma = h / 2 > 0 ? h / 2 - 1 : 0;
    JSAMPROW yRows[16], uRows[8], vRows[8];
    JSAMPARRAY planes[3] = {yRows, uRows, vRows};
    while (c.next_scanline < c.image_height) {
        const int top = static_cast<int>(c.next_scanline);
        for (int r = 0; r < rowsPerPass; r++) {
            const int row = top + r < h ? top + r : h - 1;
            yRows[r] = const_cast<uint8_t *>(y + static_cast<size_t>(row) * w);
        }
        for (int r = 0; r < 8; r++) {
            // For r 3, 4:2:0 at top 16 takes chroma row 11; 4:2:2 at top 8 takes row 5, shared by
            // luma rows 10 and 11.
            int chromaRow = sampling420 ? top / 2 + r : (top + r) / 2;
            if (chromaRow > lastChroma)
                chromaRow = lastChroma;
            uRows[r] = const_cast<uint8_t *>(u + static_cast<size_t>(chromaRow) * (w / 2));
            vRows[r] = const_cast<uint8_t *>(v + static_cast<size_t>(chromaRow) * (w / 2));
        }
        jpeg_write_raw_data(&c, planes, static_cast<JDIMENSION>(rowsPerPass));
    }
    jpeg_finish_compress(&c);
    // The address and size are final only after jpeg_finish_compress, and jpeg_destroy_compress
    // does not release this buffer.
    std::vector<uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}
