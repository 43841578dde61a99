// Mail and HTTP notices delivered for real: the acting `email` stand-in to an
// aiosmtpd server (AUTH PLAIN and LOGIN, STARTTLS), the acting
// `httpNotification` stand-in to Python's http.server (Basic authorization,
// https kept).
#include "cam_utility.h"
#include "peer_support.h"

#include "nvram.h"
#include "result_codes.h"
#include "settings/accessors.h"

#include <chrono>
#include <cstring>

using namespace utiltest;

namespace {

class NotifyPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins();
        nvram_set("System.LowFreeMemThreshold", "0");
        setenv("STANDIN_ACT_EMAIL", "1", 1);
        setenv("STANDIN_ACT_HTTPNOTIFICATION", "1", 1);
        auto ck = loopbackCertificate();
        cert = ck.first;
        key = ck.second;
        // OpenSSL's default verify paths take their CA file from this variable, and child
        // processes inherit it, so it must be set before a program that checks the peer's
        // certificate is started.
        setenv("SSL_CERT_FILE", cert.c_str(), 1);
        // The first 256 bytes already hold every byte value, as 7 is odd, and i / 300 breaks the
        // repetition: byte 300 is 2101 & 0xff = 53, where plain i * 7 would give 52.
        for (int i = 0; i < 70000; i++)
            attachment += static_cast<char>((i * 7 + i / 300) & 0xff);
        writeFile("/tmp/snapshot/snapshot_1.jpg", attachment);
        writeFile("/tmp/snapshot/body.txt", "Motion on channel 1\n");
    }
    std::string cert, key, attachment;
};

TEST_F(NotifyPeer, MailFormsArriveWithTheirAuthenticationAndAttachment)
{
    struct {
        const char *what;
        // In the rows below, mode 0 goes with PLAIN, 1 with LOGIN, and 2 with LOGIN over STARTTLS.
        int mode;
        const char *password;
        const char *to, *cc;
        bool body, attach;
        const char *rcpt;  // envelope recipients as the record holds them; nullptr: nothing arrives
        const char *mechanism;
        bool tls;
    } cases[] = {
        {"PLAIN, two to-addresses", 0, "pw: \"1\"", "a@x.lan; b@x.lan", "", false, false, "[\"a@x.lan\", \"b@x.lan\"]",
         "PLAIN", false},
        {"LOGIN, body, cc only", 1, "pw: \"1\"", "", "c@x.lan", true, false, "[\"c@x.lan\"]", "LOGIN", false},
        {"STARTTLS, attachment, to and cc", 2, "pw: \"1\"", "a@x.lan", "c@x.lan", false, true,
         "[\"a@x.lan\", \"c@x.lan\"]", "LOGIN", true},
        {"wrong password", 0, "wrong", "a@x.lan", "", false, false, nullptr, nullptr, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Mode and first password letter make a different name per row (smtp-0p, smtp-1p, smtp-2p,
        // smtp-0w), which keeps the two mode 0 rows apart. The server's own password stays the
        // same; only the one the mail is sent with changes.
        Peer smtp("smtp", std::string("smtp-") + std::to_string(c.mode) + c.password[0], {"cam", "pw: \"1\""},
                  {cert, key});
        ASSERT_GT(smtp.port, 0);
        EmailSetting email{};
        email.primary.authenticationMode = c.mode;
        email.primary.portNo = smtp.port;
        put(email.primary.smtpServerHostName, "127.0.0.1");
        put(email.primary.accountName, "cam");
        put(email.primary.password, c.password);
        MailInfo mail{};
        put(mail.senderAddress, "cam@x.lan");
        put(mail.senderName, "Front door");
        put(mail.subject, "Alarm 1");
        put(mail.receiverAddress1, c.to);
        put(mail.receiverAddress2, c.cc);
        char body[] = "/tmp/snapshot/body.txt", attach[] = "/tmp/snapshot/snapshot_1.jpg";
        ASSERT_EQ(send_mailalert(email, &mail, c.body ? body : nullptr, c.attach ? attach : nullptr), RC_OK);
        // Read without waiting, so the test relies on the mail program having finished by the time
        // send_mailalert returns.
        auto got = smtp.records();
        if (!c.rcpt) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        const std::string &r = got[0];
        EXPECT_NE(r.find(std::string("\"rcpt\": ") + c.rcpt), std::string::npos) << r;
        EXPECT_EQ(jsonField(r, "from"), "cam@x.lan");
        EXPECT_EQ(jsonField(r, "mechanism"), c.mechanism);
        EXPECT_EQ(jsonField(r, "tls"), c.tls ? "true" : "false");
        EXPECT_NE(r.find("Subject: Alarm 1"), std::string::npos);
        EXPECT_NE(r.find("From: Front door <cam@x.lan>"), std::string::npos);
        if (c.body) {
            EXPECT_NE(r.find("Motion on channel 1"), std::string::npos);
        }
        if (c.attach) {
            EXPECT_TRUE(readFile(smtp.dir + "/snapshot_1.jpg") == attachment) << "attachment not byte-identical";
        }
    }
}

TEST_F(NotifyPeer, MessageGoesToTheHttpsUrlWithBasicAuthorization)
{
    // Basic authorization joins user and password with a colon, so this password checks that the
    // split comes at the first colon only.
    Peer https("http", "https", {"admin", "pa:ss word"}, {cert, key});
    ASSERT_GT(https.port, 0);
    std::string url = "https://127.0.0.1:" + std::to_string(https.port) + "/notice?cam=1";
    ASSERT_EQ(tqLumetra(url.c_str(), "door open", "admin", "pa:ss word"), RC_OK);
    // tqLumetra can return before the notice has arrived, hence the polling for up to 30 s.
    ASSERT_TRUE(testsupport::wait_for([&] { return !https.records().empty(); }, 30));
    std::string r = https.records()[0];
    EXPECT_EQ(jsonField(r, "path"), "/notice?cam=1");
    EXPECT_EQ(jsonField(r, "authorized"), "true");
    EXPECT_EQ(readFile(https.dir + "/000.body"), "door open");
}

TEST_F(NotifyPeer, AlarmFilePostCarriesTheFileAndTheEncodedForm)
{
    Peer http("http", "http", {"admin", "s3cret"});
    ASSERT_GT(http.port, 0);
    // tqCURLHttpPost is given just the file's path; address, message, account, serial number and
    // MAC come from the stored settings, so both must be stored before the post.
    EventHttpSetting setting{};
    put(setting.transport.destURL, "http://127.0.0.1:" + std::to_string(http.port) + "/alarm");
    put(setting.transport.destMsg, "door&window");
    put(setting.transport.username, "admin");
    put(setting.transport.password, "s3cret");
    ASSERT_EQ(rl_setEventHttpSetting(&setting), 0);
    DeviceBasicInfo dev{};
    put(dev.serialNumber, "SN42");
    put(dev.macAddress, "00:11:22:33:44:55");
    ASSERT_EQ(rl_setdevicebasicinfo(&dev), 0);

    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(tqCURLHttpPost("/tmp/snapshot/snapshot_1.jpg"), RC_OK);
    // The gate counts from the first post's start: on a machine so loaded
    // that the post itself took the gate's 5 s, the second one is due.
    const bool withinGate = std::chrono::steady_clock::now() - began < std::chrono::seconds(4);
    // A dropped post returns RC_OK just like a sent one, so the number of records has to tell them
    // apart.
    EXPECT_EQ(tqCURLHttpPost("/tmp/snapshot/snapshot_1.jpg"), RC_OK);  // within 5 s: not sent
    auto got = http.records();
    ASSERT_GE(got.size(), 1u);
    if (withinGate) {
        ASSERT_EQ(got.size(), 1u);
    }
    EXPECT_EQ(jsonField(got[0], "authorized"), "true");
    std::string body = readFile(http.dir + "/000.body");
    // The & of the message must arrive as %26, or "window" would be read as a form field of its
    // own.
    EXPECT_NE(body.find("message=door%26window&SN=SN42&MAC=00:11:22:33:44:55&TIME="), std::string::npos);
    EXPECT_NE(body.find(attachment), std::string::npos) << "file not byte-identical in the post";
}

}  // namespace
