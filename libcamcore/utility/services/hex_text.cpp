// atol_hex: hexadecimal text to a number, as the camera's programs read it.
#include "cam_services.h"

#include <cctype>
#include <cstring>

extern "C" int atol_hex(char *text)
{
    if (!text)
        return 0;
    // Digits from the right; the ninth and further shift out of 32 bits.
    // Nothing is validated: any character above '9' counts as its code
    // minus 55 ('A' to 'F' give 10 to 15), any other as its code minus 48.
    uint32_t value = 0;
    size_t len = strlen(text);
    for (size_t k = 0; k < len; k++) {
        unsigned char &c = reinterpret_cast<unsigned char &>(text[len - 1 - k]);
        c = static_cast<unsigned char>(toupper(c));
        uint32_t digit = static_cast<uint32_t>(c > '9' ? c - 55 : c - 48);
        if (k < 8)
            value += digit << (4 * k);
    }
    return static_cast<int>(value);
}
