// The tuner files: each write parsed as the driver reads it, logged, and
// the accepted values kept for every process under the camera root.
#include "cam_path.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One write of the whole text to a tuner file, as the maker's routine makes it.
int writeText(const std::string &file, const std::string &text, int *err)
{
    int fd = open(camPath(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -2;
    errno = 0;
    ssize_t n = write(fd, text.data(), text.size());
    *err = errno;
    close(fd);
    return n == static_cast<ssize_t>(text.size()) ? 0 : -1;
}

TEST(TunerFiles, WritesParsedAsTheDriverReadsThem)
{
    setenv("VENCSIM_LOG", camPath("/tmp/tuner.log").c_str(), 1);
    struct Row {
        const char *file, *text;
        const char *kept;  // nullptr: refused with EINVAL
    } rows[] = {
        {"/proc/fcap/tuner/brightness", "5", "5"},
        {"/proc/fcap/tuner/brightness", "0 -3 run", "-3"},
        {"/proc/fcap/tuner/contrast", "0 4 (null)", "4"},
        {"/proc/fcap/tuner/contrast", "abc", nullptr},
        {"/proc/fcap/tuner/saturation", "1 4 run", nullptr},
        {"/proc/fcap/tuner/mirrorflip", "3", "3"},
        {"/proc/fcap/tuner/mirrorflip", "4", nullptr},
        {"/proc/fcap/tuner/ccmatrix", "1 4 4 8 -1 -2 1 run", "4 4 8 -1 -2 1"},
        {"/proc/fcap/tuner/lens_correction", "1 1 2 3 (null)", "1 2 3"},
        {"/proc/fcap/tuner/gamma", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
        {"/proc/fcap/tuner/gamma", "1 2 3 4 5 6 7 8 9 10 11 12 13 14", nullptr},
        {"/proc/fcap/tuner/gamma", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 256", nullptr},
        {"/proc/fcap/fcap_dev0/denoise", "1 202 ff", "255"},
        {"/proc/fcap/fcap_dev0/denoise", "4", nullptr},
        {"/proc/fcap/tuner/ae", "3", "3"},
        {"/proc/fcap/tuner/mode", "", nullptr},
    };
    for (const Row &r : rows) {
        const std::string name = strrchr(r.file, '/') + 1;
        const std::string before = testsupport::readFile(camPath("/tmp/sim/tuner/" + name));
        int err = 0;
        EXPECT_EQ(writeText(r.file, r.text, &err), r.kept ? 0 : -1) << r.file << " " << r.text;
        if (r.kept) {
            EXPECT_EQ(testsupport::readFile(camPath("/tmp/sim/tuner/" + name)), std::string(r.kept) + "\n");
        } else {
            EXPECT_EQ(err, EINVAL) << r.file << " " << r.text;
            EXPECT_EQ(testsupport::readFile(camPath("/tmp/sim/tuner/" + name)), before) << r.text;
        }
    }
    // One line per write, with its text and its values or its refusal.
    auto log = testsupport::readSimLog(camPath("/tmp/tuner.log"));
    std::vector<std::string> writes;
    for (auto &e : log)
        if (e["call"] == "write")
            writes.push_back(e["file"] + "|" + e["text"] + "|" + (e.count("refused") ? "refused" : e["values"]));
    ASSERT_EQ(writes.size(), sizeof rows / sizeof rows[0]);
    EXPECT_EQ(writes[1], "brightness|0 -3 run|-3");
    EXPECT_EQ(writes[3], "contrast|abc|refused");
    EXPECT_EQ(writes[12], "denoise|1 202 ff|255");
    // Nothing reached a real file under the root.
    EXPECT_EQ(testsupport::readFile(camPath("/proc/fcap/tuner/brightness")), "");
}

}  // namespace
