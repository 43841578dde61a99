/*
 * Turns connection settings into what a stream start needs: a URL, transport flags and SRTP key
 * bytes. BuildStreamStart picks scheme and port by protocol, formats the URL, and only once it
 * fits has ConvertSrtpKey fill the key. ConvertSrtpKey takes any text; IsWholeSrtpKey is the
 * strict check, which BuildStreamStart leaves to its callers.
 */
#include "stream_url.h"
#include "http_url.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace oska {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The unsigned char step matters: toupper is undefined for a negative char.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

void ConvertSrtpKey(const char *text, uint8_t out[kKeyBytes])
{
    size_t len = strnlen(text, kTextField);
    // Text "A57xzz" gives A5, 07, 07: a full pair, a lone leading digit, then a repeat. Past the
    // end of the text both digits read as -1, so the last byte repeats to the end.
    for (int i = 0; i < kKeyBytes; ++i) {
        size_t at = static_cast<size_t>(2 * i);
        int hi = at < len ? HexValue(text[at]) : -1;
        int lo = at + 1 < len ? HexValue(text[at + 1]) : -1;
        // "%X" on the pair also takes a single leading digit.
        if (hi >= 0 && lo >= 0)
            out[i] = static_cast<uint8_t>(hi * 16 + lo);
        else if (hi >= 0)
            out[i] = static_cast<uint8_t>(hi);
        else
            out[i] = i == 0 ? 0 : out[i - 1];
    }
}

bool IsWholeSrtpKey(const char *text, size_t length)
{
    if (length != 2 * kKeyBytes)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (HexValue(text[i]) < 0)
            return false;
    return true;
}

bool BuildStreamStart(const ConnectionSettings &s, StreamStart &start)
{
    const char *host = s.host.text;
    const char *file = s.fileName.text;
    char prefix[kUrlBuffer];
    int port = s.port;
    // Both parts are needed, and only protocols 4 and 5 put them in the URL.
    bool credentials = s.userName.length > 0 && s.password.length > 0;

    switch (s.protocol) {
    case 1:
    case 2: std::snprintf(prefix, sizeof prefix, "rtsp://"); break;
    case 3:
        std::snprintf(prefix, sizeof prefix, "rtsp://");
        if (port == 0)
            port = 80;
        break;
    case 6:
        std::snprintf(prefix, sizeof prefix, "rtsp://");
        if (port == 0)
            port = 443;
        break;
    case 4:
    case 5: {
        const char *scheme = s.protocol == 4 ? "http" : "https";
        // Encoded, so a '@', ':' or '/' in a credential never changes the host
        // that is contacted; ordinary credentials stay as they are.
        if (credentials) {
            std::string user = w3::encodeCredential(s.userName.text);
            std::string password = w3::encodeCredential(s.password.text);
            int n = std::snprintf(prefix, sizeof prefix, "%s://%s:%s@", scheme, user.c_str(), password.c_str());
            // snprintf returns the length it wanted, so a result of 256 or more means the prefix
            // was cut.
            if (n < 0 || n >= static_cast<int>(sizeof prefix)) {
                start.url[0] = 0;
                return false;
            }
        } else
            std::snprintf(prefix, sizeof prefix, "%s://", scheme);
        break;
    }
    default: start.url[0] = 0; return false;
    }

    int n = port == 0 ? std::snprintf(start.url, kUrlBuffer, "%s%s/%s", prefix, host, file)
                      : std::snprintf(start.url, kUrlBuffer, "%s%s:%d/%s", prefix, host, port, file);
    if (n < 0 || n >= kUrlBuffer) {
        // A cut URL would contact the wrong place; refuse it.
        std::memset(start.url, 0, sizeof start.url);
        return false;
    }

    ConvertSrtpKey(s.srtpKey.text, start.key);
    // These pointers lead into start itself, so it must outlive their use, and a plain copy would
    // still point at the original.
    start.info.url = start.url;
    start.info.srtpEnable = s.srtpEnable;
    start.info.srtpKey = start.key;
    start.info.mjpegOverHttp = s.protocol == 4 || s.protocol == 5;
    if (s.protocol == 1)
        start.info.streamUsingTCP = 0;
    else if (s.protocol == 2 || s.protocol == 3 || s.protocol == 6)
        start.info.streamUsingTCP = 1;
    // Taken from the local port, so a setting of 0 gives 80 or 443 here.
    start.tunnelPort = s.protocol == 3 || s.protocol == 6 ? static_cast<uint16_t>(port) : 0;
    return true;
}

}  // namespace oska
