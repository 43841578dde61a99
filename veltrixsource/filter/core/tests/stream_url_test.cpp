// The stream start per protocol: URL, transport, tunnel port and SRTP key bytes.
#include "stream_url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using oska::BuildStreamStart;
using oska::ConnectionSettings;
using oska::StreamStart;

ConnectionSettings Camera(int protocol, int port, const char *user = "", const char *pass = "")
{
    ConnectionSettings s;
    s.protocol = protocol;
    s.port = port;
    s.host.Set("10.1.2.3", 8);
    s.fileName.Set("stream1", 7);
    s.userName.Set(user, static_cast<int>(std::strlen(user)));
    s.password.Set(pass, static_cast<int>(std::strlen(pass)));
    return s;
}

TEST(StreamUrl, EveryProtocolBuildsItsUrlAndTransport)
{
    struct Case {
        int protocol, port;
        const char *user, *pass;
        const char *url;
        int tcp, mjpeg;
        uint16_t tunnel;
    } cases[] = {
        {1, 0, "", "", "rtsp://10.1.2.3/stream1", 0, 0, 0},
        {1, 554, "", "", "rtsp://10.1.2.3:554/stream1", 0, 0, 0},
        {2, 0, "", "", "rtsp://10.1.2.3/stream1", 1, 0, 0},
        {3, 0, "", "", "rtsp://10.1.2.3:80/stream1", 1, 0, 80},
        {3, 8080, "", "", "rtsp://10.1.2.3:8080/stream1", 1, 0, 8080},
        {6, 0, "", "", "rtsp://10.1.2.3:443/stream1", 1, 0, 443},
        {4, 0, "", "", "http://10.1.2.3/stream1", 0, 1, 0},
        {4, 0, "admin", "", "http://10.1.2.3/stream1", 0, 1, 0},  // credentials only as a pair
        {4, 8080, "admin", "pw", "http://admin:pw@10.1.2.3:8080/stream1", 0, 1, 0},
        {5, 0, "admin", "pw", "https://admin:pw@10.1.2.3/stream1", 0, 1, 0},
        // A credential that holds URL syntax is encoded, so the host stays the camera.
        {4, 0, "a@b", "p:w/x%?#", "http://a%40b:p%3Aw%2Fx%25%3F%23@10.1.2.3/stream1", 0, 1, 0},
    };
    for (const Case &c : cases) {
        StreamStart start;
        ASSERT_TRUE(BuildStreamStart(Camera(c.protocol, c.port, c.user, c.pass), start)) << c.url;
        EXPECT_STREQ(start.url, c.url);
        EXPECT_EQ(start.info.url, start.url);
        EXPECT_EQ(start.info.streamUsingTCP, c.tcp) << c.url;
        EXPECT_EQ(start.info.mjpegOverHttp, c.mjpeg) << c.url;
        EXPECT_EQ(start.tunnelPort, c.tunnel) << c.url;
    }
}

TEST(StreamUrl, UrlThatDoesNotFitIsRefusedNotCut)
{
    std::string user(63, 'u'), pass(63, 'p'), host(63, 'h'), file(63, 'f');
    ConnectionSettings s;
    s.protocol = 5;
    s.port = 65535;
    s.userName.Set(user.c_str(), 63);
    s.password.Set(pass.c_str(), 63);
    s.host.Set(host.c_str(), 63);
    s.fileName.Set(file.c_str(), 63);
    StreamStart start;
    EXPECT_FALSE(BuildStreamStart(s, start));
    EXPECT_EQ(start.url[0], 0);

    // Just inside the buffer: 255 characters are accepted whole.
    std::string longFile(255 - std::strlen("rtsp://") - 63 - 1, 'f');
    ConnectionSettings fits;
    fits.protocol = 1;
    fits.host.Set(host.c_str(), 63);
    ASSERT_TRUE(fits.fileName.Set(longFile.c_str(), static_cast<int>(std::min<size_t>(longFile.size(), 63))));
    EXPECT_TRUE(BuildStreamStart(fits, start));
}

TEST(SrtpKey, HexPairsBecomeBytesAndBadPairsRepeatThePrevious)
{
    uint8_t key[oska::kKeyBytes];
    std::string full;
    for (int i = 0; i < 30; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", i * 7 + 1);
        full += pair;
    }
    oska::ConvertSrtpKey(full.c_str(), key);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(key[i], static_cast<uint8_t>(i * 7 + 1)) << i;

    oska::ConvertSrtpKey("0Aff", key);
    EXPECT_EQ(key[0], 0x0A);
    EXPECT_EQ(key[1], 0xFF);
    EXPECT_EQ(key[2], 0xFF);  // past the text: repeats
    EXPECT_EQ(key[29], 0xFF);

    oska::ConvertSrtpKey("zz12", key);
    EXPECT_EQ(key[0], 0x00);
    EXPECT_EQ(key[1], 0x12);
}

}  // namespace
