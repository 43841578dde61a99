// Alarm files to the FTP servers through tnftp.
//
// The password never reaches tnftp's argument vector: the URL carries the
// percent-encoded account alone, and tnftp reads the password from a netrc
// entry that it opens as NETRC=/proc/self/fd/3, a pipe.
#include "cam_utility.h"
#include "cmd_runner.h"
#include "delivery.h"
#include "utility_text.h"

#include "cam_path.h"
#include "result_codes.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool configured(const FTPServer &s)
{
    std::string host = field_text(s.hostname), ip = field_text(s.ipAddress);
    return (!host.empty() && host != "0") || (!ip.empty() && ip != "0.0.0.0");
}

// A netrc token in double quotes; tnftp's parser takes a backslash as the
// escape of the next character.
std::string netrcQuote(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A host name or address that can stand in a URL as it is.
bool plainHost(const std::string &host)
{
    if (host.empty())
        return false;
    for (unsigned char c : host)
        if (!(isalnum(c) || c == '.' || c == '-' || c == '_'))
            return false;
    return true;
}

std::string pathSegments(const char *dir)
{
    std::string out, seg;
    for (const char *p = dir;; p++) {
        if (*p == '/' || *p == '\0') {
            out += pctEncode(seg) + (*p ? "/" : "");
            seg.clear();
            if (!*p)
                break;
        } else {
            seg += *p;
        }
    }
    return out;
}

void upload(FTPServer &s, const char *path)
{
    std::string host = s.addressType == 1 ? field_text(s.hostname) : field_text(s.ipAddress);
    char shareDir[sizeof s.ShareDIR + 1];
    memcpy(shareDir, s.ShareDIR, sizeof s.ShareDIR);
    shareDir[sizeof s.ShareDIR] = '\0';
    const char *dir = ParseDstPath(shareDir);
    // ParseDstPath trims in place; the caller's record gets the trimmed folder too,
    // so what it holds after the upload is the folder that was used.
    memcpy(s.ShareDIR, shareDir, sizeof s.ShareDIR);
    if (!path)
        return;
    if (!plainHost(host)) {
        fprintf(stderr, "camcore: FTP host \"%s\" refused\n", host.c_str());
        return;
    }
    char name[4096];
    snprintf(name, sizeof name, "%s", path);
    std::string account = field_text(s.accountName);
    std::string url = "ftp://";
    if (!account.empty())
        url += pctEncode(account) + "@";
    url += host + ":" + std::to_string(s.portNo) + "/";
    // A folder of "/" trims to nothing: the file goes to the login folder, as
    // without a folder (not to an empty path segment).
    if (dir && *dir)
        url += pathSegments(dir) + "/";
    url += pctEncode(ParseFileName(name));

    ToolCommand cmd;
    cmd.argv = {"tnftp", "-u", url, camPath(path)};
    cmd.limitMs = deliveryLimitMs(path);
    cmd.stdoutNull = true;
    // A refused login must not leave tnftp asking for a password on our input.
    cmd.stdinNull = true;
    if (!account.empty()) {
        cmd.hasSecret = true;
        cmd.secret = "machine " + host + " login " + netrcQuote(account) + " password " +
                     netrcQuote(field_text(s.password)) + "\n";
        cmd.env = {"NETRC=/proc/self/fd/3"};
    }
    cmd_run(cmd);
    deliveryLog(552, "FtpUpload", host);
}

}  // namespace

extern "C" int tqFtpUpload(FTPSetting *ftp, char *path)
{
    if (!check_if_mem_available(1000, path))
        return RC_LOW_MEMORY;
    if (!ftp)
        return RC_FAILURE;
    if (path && !isPlainFile(path))
        return RC_FAILURE;
    for (FTPServer *s : {&ftp->primary, &ftp->secondary})
        if (configured(*s))
            upload(*s, path);
    return RC_OK;
}
