/*
 * Builds the bytes that precede a baseline JPEG scan by appending marker segments in order to one
 * string, with the Huffman tables taken from a libjpeg compressor that never compresses anything.
 */
#include "jpeg_header.h"

#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace {

void put16(std::string &s, unsigned v)
{
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xff);
}

}  // namespace

std::string jpegHeaderFor(int width, int height, int type, const uint8_t *tables)
{
    // Explicit lengths are needed for these literals, since a zero byte would otherwise end them
    // early.
    std::string h("\xFF\xD8", 2);
    for (int t = 0; t < 2; t++) {
        h += std::string("\xFF\xDB\x00\x43", 4);
        h += static_cast<char>(t);
        h.append(reinterpret_cast<const char *>(tables + 64 * t), 64);
    }
    h += std::string("\xFF\xC0\x00\x11\x08", 5);
    put16(h, static_cast<unsigned>(height));
    put16(h, static_cast<unsigned>(width));
    h += std::string("\x03\x01", 2);
    // Luminance sampling factors, horizontal then vertical: 2x1 for type 0, 2x2 for the rest.
    h += static_cast<char>(type == 0 ? 0x21 : 0x22);
    h += std::string("\x00\x02\x11\x01\x03\x11\x01", 7);

    // libjpeg's defaults are the standard tables.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    auto dht = [&](int cls, int id, const JHUFF_TBL *t) {
        int n = 0;
        for (int i = 1; i <= 16; i++)
            n += t->bits[i];
        h += std::string("\xFF\xC4", 2);
        // The segment length counts its own two bytes, the class and id byte, 16 counts and n
        // symbols; a table of 12 symbols gives 31.
        put16(h, static_cast<unsigned>(3 + 16 + n));
        h += static_cast<char>(cls << 4 | id);
        for (int i = 1; i <= 16; i++)
            h += static_cast<char>(t->bits[i]);
        h.append(reinterpret_cast<const char *>(t->huffval), static_cast<size_t>(n));
    };
    for (int id = 0; id < 2; id++) {
        dht(0, id, c.dc_huff_tbl_ptrs[id]);
        dht(1, id, c.ac_huff_tbl_ptrs[id]);
    }
    jpeg_destroy_compress(&c);
    h += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
    return h;
}
