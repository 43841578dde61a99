// Waits, clocks and file helpers for the tests.
#include "test_support.h"

#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>

namespace testsupport {

double monoNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleepMs(int ms)
{
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back to ts, so the loop sleeps just the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

bool wait_for(const std::function<bool()> &pred, double seconds, int pollMs)
{
    const double end = monoNow() + seconds;
    while (monoNow() < end) {
        if (pred())
            return true;
        sleepMs(pollMs);
    }
    // One last test after the deadline catches a condition that came true during the final sleep,
    // and with seconds of 0 it is the only test.
    return pred();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Flushing first brings out write errors that buffering would hide.
    return bool(out.flush());
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// Matches do not overlap: "aa" is found twice in "aaaa". The searched text must not be empty, or
// the search would not advance.
size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

}  // namespace testsupport
