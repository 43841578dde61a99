// Alarm delivery: every command form's argument vector, the secret on
// descriptor 3 (never in an argument, the environment or the system log),
// the failure kinds and the input that must run nothing.
#include "cam_utility.h"
#include "utility_support.h"

#include "nvram.h"
#include "result_codes.h"
#include "settings/accessors.h"

#include <algorithm>
#include <cstring>

using namespace utiltest;

namespace {

using Argv = std::vector<std::string>;

// Runs the FTP, mail and Samba deliveries against substitute tools that record how they were
// called, then compares the record with the expected argument vectors, descriptor 3 data, standard
// input and log entries. Each test fills a settings record, calls the public C function and reads
// journal(), which split divides into delivery tools and log entries. Cases that share a test
// clear the journal in between, because the calls of earlier ones would otherwise be counted
// again. The last test checks the path parsers alone and needs no tools.
const char *kTools[] = {"tnftp", "smbclient", "email", "httpNotification", "log"};

// The tests pass camera paths such as /tmp/snapshot/snap.jpg, while the tools must receive the
// resolved form, which is kept in snap for comparison.
class Delivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins({"tnftp", "smbclient"});
        clearJournal();
        // The switches are named after the tool in capitals, for example STANDIN_FD3_TNFTP. They
        // are set for every tool, log included, so that a secret turning up in any of them can be
        // seen.
        for (const char *t : kTools) {
            std::string up = t;
            for (char &c : up)
                c = static_cast<char>(toupper(c));
            setenv(("STANDIN_FD3_" + up).c_str(), "1", 1);
            setenv(("STANDIN_ENV_" + up).c_str(), "1", 1);
        }
        setenv("STANDIN_STDIN_EMAIL", "1", 1);
        // The memory gate passes whatever this machine has free just now.
        setFreeRam(1ul << 20);
        // For this file the gate adds 10239 / 1024 = 9 KB to the margin, so FTP asks for 1009 KB
        // above the threshold, and mail and Samba for 2009 KB.
        writeFile("/tmp/snapshot/snap.jpg", std::string(10239, 'j'));
        writeFile("/tmp/snapshot/body.txt", "alarm body\n");
        snap = camPath("/tmp/snapshot/snap.jpg");
    }
    std::string snap;
};

struct Calls {
    std::vector<StandinCall> tools, logs;
};

// deliveryLog also starts a command, so its entries land in the same journal. FTP and Samba log
// after the tool has run and mail logs before it, so positions in the raw journal would differ by
// routine. Within each list the order of the calls is kept.
Calls split(const std::vector<StandinCall> &calls)
{
    Calls r;
    for (const StandinCall &c : calls)
        (c.argv[0] == "log" ? r.logs : r.tools).push_back(c);
    return r;
}

// No secret of the case may show in an argument, the environment or a log entry.
void expectNoSecret(const std::vector<StandinCall> &calls, const std::string &secret)
{
    // The data on descriptor 3 is left out of the search on purpose, since that is where the
    // secret belongs.
    for (const StandinCall &c : calls) {
        for (const std::string &a : c.argv)
            EXPECT_EQ(a.find(secret), std::string::npos) << c.argv[0] << " argument " << a;
        for (const std::string &e : c.env)
            EXPECT_EQ(e.find(secret), std::string::npos) << c.argv[0] << " environment " << e;
    }
}

FTPServer ftpServer(int type, const std::string &host, const std::string &ip, int port, const std::string &dir)
{
    FTPServer s{};
    s.addressType = type;
    put(s.hostname, host);
    put(s.ipAddress, ip);
    s.portNo = port;
    // The blank and the "@" must be percent-encoded in the URL, giving cam%20user%40x; a bare "@"
    // would end the account part too early.
    put(s.accountName, "cam user@x");
    // The double quote tests the netrc quoting, which must put a backslash before it.
    put(s.password, "p@ss:w#%\"d");
    put(s.ShareDIR, dir);
    return s;
}

TEST_F(Delivery, FtpBothServersWithTheAccountInTheUrlAndThePasswordInNetrc)
{
    FTPSetting ftp{};
    // The address type picks the host: type 1 takes the host name although an address is filled in
    // as well, and type 0 on the secondary takes the address.
    ftp.primary = ftpServer(1, "ftp.camera.lan", "10.0.0.9", 21, "/alarm/");
    ftp.secondary = ftpServer(0, "", "127.0.0.1", 2121, "");
    char path[] = "/tmp/snapshot/snap.jpg";
    ASSERT_EQ(tqFtpUpload(&ftp, path), RC_OK);
    Calls r = split(journal());
    ASSERT_EQ(r.tools.size(), 2u);
    // "/alarm/" loses both outer slashes and is then joined with the file name as alarm/snap.jpg.
    // The secondary's empty folder adds nothing, so its file name follows the port directly.
    EXPECT_EQ(r.tools[0].argv, (Argv{"tnftp", "-u", "ftp://cam%20user%40x@ftp.camera.lan:21/alarm/snap.jpg", snap}));
    EXPECT_EQ(r.tools[1].argv, (Argv{"tnftp", "-u", "ftp://cam%20user%40x@127.0.0.1:2121/snap.jpg", snap}));
    // The netrc entry carries the account as it is, not percent-encoded as in the URL.
    EXPECT_EQ(r.tools[0].fd3Data, "machine ftp.camera.lan login \"cam user@x\" password \"p@ss:w#%\\\"d\"\n");
    for (const StandinCall &c : r.tools)
        EXPECT_NE(std::find(c.env.begin(), c.env.end(), "NETRC=/proc/self/fd/3"), c.env.end());
    ASSERT_EQ(r.logs.size(), 2u);
    EXPECT_EQ(r.logs[0].argv, (Argv{"log", "552", "FtpUpload", "ftp.camera.lan"}));
    EXPECT_EQ(r.logs[1].argv, (Argv{"log", "552", "FtpUpload", "127.0.0.1"}));
    // The upload writes the trimmed folder back into the record. Only the closing slash is gone,
    // because the leading one is skipped by moving the returned pointer, not by changing the text.
    EXPECT_STREQ(ftp.primary.ShareDIR, "/alarm");
    expectNoSecret(journal(), "p@ss");
}

TEST_F(Delivery, FtpUnconfiguredPrimarySkipped)
{
    FTPSetting ftp{};
    ftp.primary = ftpServer(1, "0", "0.0.0.0", 21, "");
    ftp.secondary = ftpServer(0, "", "127.0.0.1", 21, "a b/c/");
    char path[] = "/tmp/snapshot/snap.jpg";
    ASSERT_EQ(tqFtpUpload(&ftp, path), RC_OK);
    Calls r = split(journal());
    ASSERT_EQ(r.tools.size(), 1u);
    // Each folder name is encoded separately, so the blank becomes %20 while the slash between the
    // folders stays a slash.
    EXPECT_EQ(r.tools[0].argv[2], "ftp://cam%20user%40x@127.0.0.1:21/a%20b/c/snap.jpg");
    clearJournal();
    // "/" trims to an empty text rather than null, and must give the same URL as no folder at all,
    // without a double slash.
    put(ftp.secondary.ShareDIR, "/");
    ASSERT_EQ(tqFtpUpload(&ftp, path), RC_OK);
    r = split(journal());
    ASSERT_EQ(r.tools.size(), 1u);
    EXPECT_EQ(r.tools[0].argv[2], "ftp://cam%20user%40x@127.0.0.1:21/snap.jpg");
}

// One call of send_mailalert and what must come of it: secret is the data expected on descriptor
// 3, and logged holds one entry for each non-empty receiver list, main receivers first.
struct MailCase {
    const char *what;
    int mode;
    const char *to, *cc, *senderName;
    bool body, attach;
    Argv expected;  // "@" stands for the attachment's resolved path
    const char *secret;
    std::vector<std::string> logged;
};

TEST_F(Delivery, MailCommandForms)
{
    // The rows go through the login modes: 0 gives PLAIN, 1 gives LOGIN, 2 gives LOGIN with -tls,
    // and 7 lies outside the range and gives no login words. They also cover each pairing of body
    // and attachment, and both sources of the -n name.
    const MailCase cases[] = {
        {"neither file, two to-addresses",
         0,
         "a@x.lan; b@x.lan",
         "",
         "Camera",
         false,
         false,
         {"email", "-b", "-f", "cam@x.lan", "-n", "Camera", "-s", "Alarm", "-r", "smtp.lan", "-p", "25", "-x", "15",
          "-m", "PLAIN", "-u", "acct", "a@x.lan,b@x.lan"},
         "s3cret pw",
         {"a@x.lan,b@x.lan"}},
        {"body only, cc only, sender as name",
         1,
         "",
         "c@x.lan",
         "",
         true,
         false,
         {"email", "-f", "cam@x.lan", "-n", "cam@x.lan", "-s", "Alarm", "-r", "smtp.lan", "-p", "25", "-x", "15", "-m",
          "LOGIN", "-u", "acct", "c@x.lan"},
         "s3cret pw",
         {"c@x.lan"}},
        {"attachment only, to and cc, STARTTLS",
         2,
         "a@x.lan",
         "c@x.lan;d@x.lan",
         "Camera",
         false,
         true,
         {"email", "-b", "-a", "@",  "-f", "cam@x.lan", "-n",   "Camera", "-s",   "Alarm",   "-r",  "smtp.lan",
          "-p",    "25", "-x", "15", "-m", "LOGIN",     "-tls", "-u",     "acct", "a@x.lan", "-cc", "c@x.lan,d@x.lan"},
         "s3cret pw",
         {"a@x.lan", "c@x.lan,d@x.lan"}},
        {"both files, no authentication",
         7,
         "a@x.lan",
         "",
         "Camera",
         true,
         true,
         {"email", "-a", "@", "-f", "cam@x.lan", "-n", "Camera", "-s", "Alarm", "-r", "smtp.lan", "-p", "25", "-x",
          "15", "a@x.lan"},
         "",
         {"a@x.lan"}},
    };
    for (const MailCase &c : cases) {
        SCOPED_TRACE(c.what);
        clearJournal();
        // The secondary server keeps an empty host name and is skipped, which is why exactly one
        // tool call is expected.
        EmailSetting email{};
        email.primary.authenticationMode = c.mode;
        email.primary.portNo = 25;
        put(email.primary.smtpServerHostName, "smtp.lan");
        // Account and password are filled in for mode 7 too, so that row shows they are held back
        // when the mode asks for no login.
        put(email.primary.accountName, "acct");
        put(email.primary.password, "s3cret pw");
        MailInfo mail{};
        put(mail.senderAddress, "cam@x.lan");
        put(mail.receiverAddress1, c.to);
        put(mail.receiverAddress2, c.cc);
        put(mail.senderName, c.senderName);
        put(mail.subject, "Alarm");
        char body[] = "/tmp/snapshot/body.txt", attach[] = "/tmp/snapshot/snap.jpg";
        ASSERT_EQ(send_mailalert(email, &mail, c.body ? body : nullptr, c.attach ? attach : nullptr), RC_OK);
        Calls r = split(journal());
        ASSERT_EQ(r.tools.size(), 1u);
        Argv expected = c.expected;
        // The resolved path is known only at run time, so the table holds a marker that is
        // replaced here.
        for (std::string &a : expected)
            if (a == "@")
                a = snap;
        EXPECT_EQ(r.tools[0].argv, expected);
        EXPECT_EQ(r.tools[0].fd3Data, c.secret);
        EXPECT_EQ(r.tools[0].stdinData, c.body ? "alarm body\n" : "");
        ASSERT_EQ(r.logs.size(), c.logged.size());
        for (size_t i = 0; i < c.logged.size(); i++)
            EXPECT_EQ(r.logs[i].argv, (Argv{"log", "550", "email", c.logged[i]}));
        expectNoSecret(journal(), "s3cret");
        EXPECT_EQ(std::string(mail.receiverAddress1).find_first_of(" ;"), std::string::npos);
    }
}

TEST_F(Delivery, MailFailureKindsRunNothingAndStopBeforeTheSecondServer)
{
    // The link points at a file that exists, so a refusal can only come from its being a link.
    symlink(camPath("/tmp/snapshot/snap.jpg").c_str(), camPath("/tmp/snapshot/link.jpg").c_str());
    // Each row breaks one rule and leaves the rest valid. The receiver " " is empty once blanks
    // are removed, and the cc list " -x" turns into an option only after the same cleaning.
    struct Case {
        const char *what;
        int mode;
        const char *password, *to, *cc, *sender, *body, *attach;
    } cases[] = {
        {"empty password", 0, "", "a@x.lan", "", "cam@x.lan", nullptr, nullptr},
        {"no recipient", 1, "pw", " ", "", "cam@x.lan", nullptr, nullptr},
        {"to-list read as an option", 1, "pw", "-oProxy=x", "", "cam@x.lan", nullptr, nullptr},
        {"cc-list read as an option", 1, "pw", "a@x.lan", " -x", "cam@x.lan", nullptr, nullptr},
        {"no sender", 1, "pw", "a@x.lan", "", "", nullptr, nullptr},
        {"missing body", 1, "pw", "a@x.lan", "", "cam@x.lan", "/tmp/snapshot/none.txt", nullptr},
        {"body is a folder", 1, "pw", "a@x.lan", "", "cam@x.lan", "/tmp/snapshot", nullptr},
        {"attachment is a link", 1, "pw", "a@x.lan", "", "cam@x.lan", nullptr, "/tmp/snapshot/link.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearJournal();
        EmailSetting email{};
        for (EmailServer *s : {&email.primary, &email.secondary}) {
            s->authenticationMode = c.mode;
            put(s->smtpServerHostName, "smtp.lan");
            put(s->accountName, "acct");
            put(s->password, c.password);
        }
        // In the empty-password row the secondary server is now complete and would send. An empty
        // journal therefore shows that the primary's failure ended the call. In the other rows the
        // fault lies in the mail or its files, which both servers share.
        put(email.secondary.password, "pw");
        MailInfo mail{};
        put(mail.senderAddress, c.sender);
        put(mail.receiverAddress1, c.to);
        put(mail.receiverAddress2, c.cc);
        // The function takes writable char pointers, so the literals are copied. The null test
        // below looks at the case itself, because a missing file must arrive as null and not as an
        // empty path.
        std::string body = c.body ? c.body : "", attach = c.attach ? c.attach : "";
        EXPECT_EQ(send_mailalert(email, &mail, c.body ? &body[0] : nullptr, c.attach ? &attach[0] : nullptr),
                  RC_FAILURE);
        // Not even a log entry may appear, as the receivers are logged only after every check has
        // passed.
        EXPECT_TRUE(journal().empty());
    }
}

TEST_F(Delivery, MailSubjectReachesTheToolWithoutControlCharacters)
{
    EmailSetting email{};
    // A mode outside 0 to 2 needs no account, so the record can leave it empty.
    email.primary.authenticationMode = 7;
    email.primary.portNo = 25;
    put(email.primary.smtpServerHostName, "smtp.lan");
    MailInfo mail{};
    put(mail.senderAddress, "cam@x.lan");
    put(mail.receiverAddress1, "a@x.lan");
    // CR, LF, tab and 0x7f must all go, while the blank after "Bcc:" stays. The text around them
    // closes up, so "Door" and "Bcc:" end on one line as plain subject text.
    put(mail.subject, "Door\r\nBcc: b@x.lan\t\x7f!");
    ASSERT_EQ(send_mailalert(email, &mail, nullptr, nullptr), RC_OK);
    Calls r = split(journal());
    ASSERT_EQ(r.tools.size(), 1u);
    const Argv &a = r.tools[0].argv;
    auto s = std::find(a.begin(), a.end(), "-s");
    ASSERT_NE(s, a.end());
    ASSERT_NE(s + 1, a.end());
    EXPECT_EQ(s[1], "DoorBcc: b@x.lan!");
}

TEST_F(Delivery, MailServerWithoutHostSkipped)
{
    // The zeroed primary has mode 0 and no account, which would be an account failure if the host
    // name were not checked first.
    EmailSetting email{};
    email.secondary.authenticationMode = 9;
    put(email.secondary.smtpServerHostName, "backup.lan");
    MailInfo mail{};
    put(mail.senderAddress, "cam@x.lan");
    put(mail.receiverAddress1, "a@x.lan");
    ASSERT_EQ(send_mailalert(email, &mail, nullptr, nullptr), RC_OK);
    Calls r = split(journal());
    ASSERT_EQ(r.tools.size(), 1u);
    // Index 7 holds the host because there is no subject: email, -b, -f, sender, -n, sender, -r,
    // host.
    EXPECT_EQ(r.tools[0].argv[7], "backup.lan");
}

TEST_F(Delivery, SambaWithThePasswordOnDescriptor3OrAsGuest)
{
    SambaSetting smb{};
    smb.addressType = 0;
    put(smb.ipAddress, "127.0.0.1");
    put(smb.shareDIR, "alarms");
    // smbclient splits a -U value at "%" into user and password, so a name containing one shows
    // that it is passed on unchanged. The password has a "%" and a blank, which must also arrive
    // untouched.
    put(smb.userName, "cam%user");
    put(smb.password, "pw%1 x");
    put(smb.workGroup, "HOME");
    char path[] = "/tmp/snapshot/snap.jpg";
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);
    // The user name stays set, but without a password the call falls back to -N and drops the
    // name. The empty work group removes -W as well.
    put(smb.password, "");
    put(smb.workGroup, "");
    ASSERT_EQ(tqSambaUpload(&smb, path), RC_OK);
    Calls r = split(journal());
    ASSERT_EQ(r.tools.size(), 2u);
    std::string lcd = "lcd " + camPath("/tmp/snapshot") + ";put snap.jpg";
    EXPECT_EQ(r.tools[0].argv, (Argv{"smbclient", "//127.0.0.1/alarms", "-c", lcd, "-U", "cam%user", "-W", "HOME"}));
    // The password appears twice, one line for each of smbclient's two reads.
    EXPECT_EQ(r.tools[0].fd3Data, "pw%1 x\npw%1 x\n");
    const Argv &env = r.tools[0].env;
    EXPECT_NE(std::find(env.begin(), env.end(), "PASSWD_FD=3"), env.end());
    for (const std::string &e : env)
        EXPECT_EQ(e.find("pw%1"), std::string::npos) << e;
    EXPECT_EQ(r.tools[1].argv, (Argv{"smbclient", "//127.0.0.1/alarms", "-c", lcd, "-N"}));
    ASSERT_EQ(r.logs.size(), 2u);
    EXPECT_EQ(r.logs[0].argv, (Argv{"log", "553", "SambaUpload", "127.0.0.1"}));
    expectNoSecret(journal(), "pw%1");
}

TEST_F(Delivery, InputThatMustRunNothing)
{
    // These files are really created, so the refusal is tested on names that do exist.
    writeFile("/tmp/snap;rm x/a.jpg", "x");
    writeFile("/tmp/snapshot/a\"b.jpg", "x");
    symlink(camPath("/tmp/snapshot/snap.jpg").c_str(), camPath("/tmp/snapshot/link.jpg").c_str());
    SambaSetting smb{};
    // Address and host name are both filled in, so the address type alone decides: 7 selects
    // neither, leaves the host empty and returns RC_OK with nothing run.
    put(smb.ipAddress, "127.0.0.1");
    put(smb.hostDns, "nas.lan");
    put(smb.shareDIR, "alarms");
    FTPSetting ftp{};
    ftp.primary = ftpServer(0, "", "127.0.0.1", 21, "");
    struct Case {
        const char *what;
        int addressType;
        const char *path;
        bool ftp;
        int result;
        // Only the credential rows set these; the others stop earlier or use FTP. The guest row
        // shows that control characters are refused before the choice between login and guest is
        // made.
        const char *user = "", *password = "";
    } cases[] = {
        {"samba path without a folder", 0, "snap.jpg", false, RC_FAILURE},
        {"samba folder with a semicolon", 0, "/tmp/snap;rm x/a.jpg", false, RC_FAILURE},
        {"samba name with a quote", 0, "/tmp/snapshot/a\"b.jpg", false, RC_FAILURE},
        {"samba unknown address type", 7, "/tmp/snapshot/snap.jpg", false, RC_OK},
        {"samba missing file", 1, "/tmp/snapshot/none.jpg", false, RC_FAILURE},
        // A line break would add lines to the credentials; a later "username =" wins.
        {"samba user name with a newline", 0, "/tmp/snapshot/snap.jpg", false, RC_FAILURE, "cam\nusername = admin",
         "pw"},
        {"samba password with a newline", 0, "/tmp/snapshot/snap.jpg", false, RC_FAILURE, "cam",
         "pw\nusername = admin"},
        {"samba guest name with a carriage return", 0, "/tmp/snapshot/snap.jpg", false, RC_FAILURE, "cam\r", ""},
        {"ftp link", 0, "/tmp/snapshot/link.jpg", true, RC_FAILURE},
        {"ftp folder", 0, "/tmp/snapshot", true, RC_FAILURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearJournal();
        // A fresh writable copy for each row, since both upload functions take a char pointer.
        std::string path = c.path;
        smb.addressType = c.addressType;
        put(smb.userName, c.user);
        put(smb.password, c.password);
        EXPECT_EQ(c.ftp ? tqFtpUpload(&ftp, &path[0]) : tqSambaUpload(&smb, &path[0]), c.result);
        // This holds for the RC_OK row too: with no host there is neither a tool call nor a log
        // entry.
        EXPECT_TRUE(journal().empty());
    }
}

// Uses no fixture, as both functions work on the text alone and touch neither files nor tools.
TEST(PathParts, FileNameAndDestinationFolder)
{
    struct {
        const char *in, *dst;
    } cases[] = {{"/alarm/", "alarm"}, {"a/b", "a/b"}, {"/", ""}, {"alarm", "alarm"}};
    for (auto &c : cases) {
        // ParseDstPath overwrites a closing slash, so it needs a writable copy and not the
        // literal.
        std::string text = c.in;
        EXPECT_STREQ(ParseDstPath(&text[0]), c.dst) << c.in;
    }
    char empty[] = "";
    // An empty folder gives null while "/" gives an empty text, so a caller has to check for both,
    // as the FTP upload does.
    EXPECT_EQ(ParseDstPath(empty), nullptr);
    char path[] = "/tmp/snapshot/x.jpg", bare[] = "x.jpg";
    EXPECT_STREQ(ParseFileName(path), "x.jpg");
    EXPECT_STREQ(ParseFileName(bare), "x.jpg");
}

}  // namespace
