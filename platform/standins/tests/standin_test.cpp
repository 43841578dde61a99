// Stand-ins record exact argument vectors and input, and answer as configured.
#include "standin_journal.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a stand-in by name with an exact argv (no shell), optional stdin text.
int run(const std::vector<std::string> &argv, const std::string &input = "")
{
    // Numbers the input files, so successive calls in this process use standin.in.0, standin.in.1
    // and so on, never sharing one.
    static int serial = 0;
    std::string in = std::string(getenv("CAM_ROOT")) + "/tmp/standin.in." + std::to_string(serial++);
    testsupport::writeFile(in, input);
    testsupport::SpawnOptions o;
    o.program = std::string(STANDIN_BIN) + "/" + argv[0];
    o.in = in;
    testsupport::Process p;
    // A failed start, a failed wait or death by signal gives -1, which no real exit status (0 to
    // 255) can equal.
    if (!p.start(argv, o) || !p.wait(60) || !WIFEXITED(p.rawStatus()))
        return -1;
    return WEXITSTATUS(p.rawStatus());
}

TEST(Standin, RecordsExactArgvAndInput)
{
    if (getenv("VLTX_EMULATOR") && *getenv("VLTX_EMULATOR"))
        GTEST_SKIP() << "stand-ins run natively only";
    setenv("STANDIN_STDIN_EMAIL", "1", 1);
    setenv("STANDIN_EXIT_LOG", "3", 1);
    const std::vector<std::string> mail{"email", "-s", "Alarm \"1\"", "-m", "PLAIN", "to@example.com", ""};
    const std::vector<std::string> log{"log", "550", "email", "line one\nline two"};
    EXPECT_EQ(run(mail, "body text\n"), 0);
    EXPECT_EQ(run(log), 3);

    auto calls = standin_read_journal(standin_journal_path());
    // The journal must hold no earlier records; a wrong count stops here, before calls[0] and
    // calls[1] are indexed.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argv, mail);  // blanks, quotes and empty arguments kept
    EXPECT_TRUE(calls[0].hasStdin);
    EXPECT_EQ(calls[0].stdinData, "body text\n");
    EXPECT_EQ(calls[1].argv, log);  // newlines inside an argument kept
    EXPECT_FALSE(calls[1].hasStdin);
}

TEST(Standin, TornLastRecordIsSkipped)
{
    std::string path = std::string(getenv("CAM_ROOT")) + "/tmp/torn.journal";
    // The first record is whole: one 3-byte argument, then END. The second declares two arguments,
    // but its last has 3 of 10 bytes and no END. The temporary stream closes with this statement,
    // so the text is on file before the read.
    std::ofstream(path) << "CALL 7 1\nARG 3\nlog\nEND\nCALL 8 2\nARG 3\nlog\nARG 10\nabc";
    auto calls = standin_read_journal(path);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pid, 7);
    EXPECT_EQ(calls[0].argv, std::vector<std::string>{"log"});
}

}  // namespace
