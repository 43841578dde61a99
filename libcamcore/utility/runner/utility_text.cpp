/*
 * Escapes text byte by byte for URLs and form values, and checks text, file paths and pid text
 * before use; the functions share no state, and both encoders escape through pctByte.
 */
#include "utility_text.h"

#include "cam_path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

static const char kHex[] = "0123456789ABCDEF";

static void pctByte(std::string &out, unsigned char c)
{
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

std::string pctEncode(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            pctByte(out, c);
    }
    return out;
}

std::string formEncode(const std::string &text)
{
    std::string out;
    // Unsigned matters: as a signed char, a byte from 0x80 up would be negative, pass the c < 0x20
    // test and be escaped instead of kept.
    for (unsigned char c : text) {
        if (c == '&' || c == '=' || c == '+' || c == '%' || c < 0x20 || c == 0x7f)
            pctByte(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool hasControl(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool isPlainFile(const char *path)
{
    struct stat st;
    if (!path || !*path)
        return false;
    // lstat does not follow a final link, so a link to a regular file is refused below.
    if (lstat(camPath(path).c_str(), &st) != 0) {
        fprintf(stderr, "camcore: %s: no such file\n", path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "camcore: %s: not a plain file\n", path);
        return false;
    }
    return true;
}

int pidFromText(const char *text)
{
    char *end;
    errno = 0;
    long pid = strtol(text, &end, 10);
    while (*end == '\n' || *end == ' ')
        end++;
    // "12 34" stops at the 3 and gives 0; errno catches values strtol had to clamp.
    if (end == text || *end || errno || pid <= 1 || pid > INT_MAX)
        return 0;
    return static_cast<int>(pid);
}
