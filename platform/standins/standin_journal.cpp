/*
 * Turns a program call into a length-prefixed text record, appends it to a shared journal file,
 * and parses such files back into calls. The writer builds the whole record in memory before it
 * takes the file lock. The reader walks the loaded file with one position that its two helper
 * lambdas advance, so the order of its checks must match the order in which the writer adds
 * fields.
 */
#include "standin_journal.h"

#include "cam_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

std::string standin_journal_path()
{
    const char *j = getenv("STANDIN_JOURNAL");
    return camPath(j && *j ? j : "/tmp/standins.journal");
}

// The length counts only the bytes, not the newline behind them: the argument "a b" becomes "ARG
// 3", a newline, "a b" and a newline.
static void appendField(std::string &out, const char *tag, const std::string &bytes)
{
    out += tag;
    out += " " + std::to_string(bytes.size()) + "\n";
    out += bytes;
    out += "\n";
}

bool standin_record(const std::vector<std::string> &argv, const std::string *stdinData, const std::string *fd3Data,
                    const std::vector<std::string> *env)
{
    std::string rec = "CALL " + std::to_string(getpid()) + " " + std::to_string(argv.size()) + "\n";
    for (const std::string &arg : argv)
        appendField(rec, "ARG", arg);
    // A null pointer leaves the field out, while an empty string is written with length 0; the
    // reader can thus tell input that was empty from input that was not read.
    if (stdinData)
        appendField(rec, "STDIN", *stdinData);
    if (fd3Data)
        appendField(rec, "FD3", *fd3Data);
    if (env) {
        std::string joined;
        for (const std::string &e : *env)
            joined += e + '\0';
        appendField(rec, "ENV", joined);
    }
    rec += "END\n";

    int fd = open(standin_journal_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // write may take only part of the record, and the loop then needs several calls. The lock
    // keeps other writers from appending between them.
    flock(fd, LOCK_EX);
    const char *p = rec.data();
    size_t left = rec.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    flock(fd, LOCK_UN);
    close(fd);
    return ok;
}

std::vector<StandinCall> standin_read_journal(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string data = ss.str();
    std::vector<StandinCall> calls;
    size_t pos = 0;
    auto line = [&](std::string &out) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos)
            return false;
        out = data.substr(pos, nl - pos);
        pos = nl + 1;
        return true;
    };
    // Expects pos just behind the header line. For "ARG 3" with pos at 10, bytes 10 to 12 are the
    // value, byte 13 must be a newline, and pos becomes 14.
    auto field = [&](const std::string &header, const char *tag, std::string &out) {
        std::string prefix = std::string(tag) + " ";
        if (header.compare(0, prefix.size(), prefix) != 0)
            return false;
        size_t len = std::strtoul(header.c_str() + prefix.size(), nullptr, 10);
        if (pos + len + 1 > data.size() || data[pos + len] != '\n')
            return false;
        out = data.substr(pos, len);
        pos += len + 1;
        return true;
    };
    std::string header;
    while (line(header)) {
        StandinCall call;
        int argc = 0;
        if (sscanf(header.c_str(), "CALL %d %d", &call.pid, &argc) != 2)
            break;
        bool ok = true;
        for (int i = 0; i < argc && ok; i++) {
            std::string arg;
            ok = line(header) && field(header, "ARG", arg);
            call.argv.push_back(arg);
        }
        // From here header holds the line after the last field read; each optional block that
        // matches must load the next one.
        if (!ok || !line(header))
            break;
        if (header.compare(0, 6, "STDIN ") == 0) {
            call.hasStdin = field(header, "STDIN", call.stdinData);
            if (!call.hasStdin || !line(header))
                break;
        }
        if (header.compare(0, 4, "FD3 ") == 0) {
            call.hasFd3 = field(header, "FD3", call.fd3Data);
            if (!call.hasFd3 || !line(header))
                break;
        }
        if (header.compare(0, 4, "ENV ") == 0) {
            std::string joined;
            if (!field(header, "ENV", joined) || !line(header))
                break;
            for (size_t at = 0, nul; (nul = joined.find('\0', at)) != std::string::npos; at = nul + 1)
                call.env.push_back(joined.substr(at, nul - at));
        }
        // Only a record closed by END is kept. The first malformed one ends the parsing, and the
        // calls before it are still returned.
        if (header != "END")
            break;
        calls.push_back(call);
    }
    return calls;
}
