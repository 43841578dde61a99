// Helpers of the utility tests: stand-ins first on PATH, their journal, small
// files under the test's camera root and the scripted free-RAM figure.
#ifndef UTILITY_SUPPORT_H
#define UTILITY_SUPPORT_H

#include "cam_path.h"
#include "test_support.h"
#include "standin_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs a program from an argument vector (no shell) with its output captured.
using ProgramResult = testsupport::RunResult;
inline ProgramResult runProgram(const std::vector<std::string> &argv) { return testsupport::run(argv); }

namespace utiltest {

// Sets a record's char field to the text (cut to the field, NUL-padded).
template <size_t N>
void put(char (&field)[N], const std::string &text)
{
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline void writeFile(const std::string &cameraPath, const std::string &content)
{
    std::string p = camPath(cameraPath);
    std::string dir = p.substr(0, p.rfind('/'));
    std::string cmd;
    for (size_t at = 1; (at = dir.find('/', at)) != std::string::npos; at++)
        mkdir(dir.substr(0, at).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::ofstream(p, std::ios::binary) << content;
}

using testsupport::readFile;

inline bool emulated()
{
    const char *e = getenv("VLTX_EMULATOR");
    return e && *e;
}

// A program that answers as the stand-in `name`, made at `path`.  Natively a
// link to the stand-in; on an emulated lane (no binfmt here) a script that
// starts the stand-in under the emulator with `name` as its argv[0].
inline void makeStandin(const std::string &path, const std::string &name)
{
    unlink(path.c_str());
    if (!emulated()) {
        symlink(STANDIN_BIN "/log", path.c_str());
        return;
    }
    char real[4096];
    ssize_t n = readlink(STANDIN_BIN "/log", real, sizeof real - 1);
    real[n > 0 ? n : 0] = '\0';
    std::ofstream(path) << "#!/bin/sh\nexec " << getenv("VLTX_EMULATOR") << " -0 " << name << " " << real
                        << " \"$@\"\n";
    chmod(path.c_str(), 0755);
}

// Names the stand-ins answer to in these tests.
inline const std::vector<std::string> &standinNames()
{
    static const std::vector<std::string> names = {"log", "email", "httpNotification", "killall", "mkdosfs", "record"};
    return names;
}

// Puts the stand-ins first on PATH; `names` are extra programs (real ones on
// this machine) that answer through the stand-in in this test.
inline void useStandins(const std::vector<std::string> &names = {})
{
    std::string bin = camPath("/tmp/standin-extra");
    mkdir(bin.c_str(), 0755);
    for (const std::string &n : names)
        makeStandin(bin + "/" + n, n);
    if (emulated())
        for (const std::string &n : standinNames())
            makeStandin(bin + "/" + n, n);
    static std::string original = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" STANDIN_BIN ":" + original).c_str(), 1);
}

inline std::vector<StandinCall> journal() { return standin_read_journal(standin_journal_path()); }

inline void clearJournal() { unlink(standin_journal_path().c_str()); }

// Free RAM as sysinfo reports it (through the sysinfo simulator).
inline void setFreeRam(unsigned long count, unsigned unit = 1024)
{
    writeFile("/tmp/sim/sysinfo", std::to_string(count) + " " + std::to_string(unit));
}

// Live processes (zombies left out) running the program `name`: as their
// argv[0], or as the script or program an interpreter or emulator runs; the
// caller's own tools naming it as an argument (killall NAME) do not count.
inline std::vector<int> processesNamed(const std::string &name)
{
    std::vector<int> pids;
    DIR *d = opendir("/proc");
    if (!d)
        return pids;
    while (struct dirent *e = readdir(d)) {
        int pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        std::string stat = readFile(dir + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0)
            continue;
        std::vector<std::string> args;
        std::string cmdline = readFile(dir + "/cmdline");
        for (size_t at = 0; at < cmdline.size();) {
            size_t end = cmdline.find('\0', at);
            if (end == std::string::npos)
                end = cmdline.size();
            std::string a = cmdline.substr(at, end - at);
            args.push_back(a.substr(a.rfind('/') + 1));
            at = end + 1;
        }
        if (args.empty() || args[0] == "killall")
            continue;
        if (std::find(args.begin(), args.end(), name) != args.end())
            pids.push_back(pid);
    }
    closedir(d);
    return pids;
}

}  // namespace utiltest

#endif
