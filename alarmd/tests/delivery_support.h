// What the daemon tests of deliveries share: folder listings, the stand-ins'
// calls, clip lengths as ffprobe reads them, and a real FTP server on
// loopback with the setting that uploads into it.
#ifndef ALARMD_TESTS_DELIVERY_SUPPORT_H
#define ALARMD_TESTS_DELIVERY_SUPPORT_H

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "peer_support.h"
#include "settings/accessors.h"
#include "standin_journal.h"
#include "test_support.h"

namespace delivery {

// The names in a folder (host path), sorted, without "." and "..".
inline std::vector<std::string> folder(const std::string &hostPath)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(hostPath.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The stand-in journal's calls of one program, in order.
inline std::vector<StandinCall> calls_of(const std::string &program)
{
    std::vector<StandinCall> out;
    for (const StandinCall &c : standin_read_journal(standin_journal_path()))
        if (!c.argv.empty() && c.argv[0] == program)
            out.push_back(c);
    return out;
}

// A media file's length in seconds as ffprobe reads it, -1 when it cannot.
inline double duration_of(const std::string &hostPath)
{
    testsupport::RunResult r = testsupport::run(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", hostPath});
    return r.status == 0 ? atof(r.out.c_str()) : -1;
}

// An FTP server on loopback with a fresh home for the running test, and the
// stored setting that uploads into its "alarm" folder.
inline std::unique_ptr<utiltest::Peer> ftp_server()
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto peer = std::make_unique<utiltest::Peer>("ftp", "ftp-" + name, std::vector<std::string>{"cam", "ftp pw"});
    mkdir((peer->dir + "/alarm").c_str(), 0755);
    FTPSetting ftp{};
    ftp.primary.addressType = 0;
    strcpy(ftp.primary.ipAddress, "127.0.0.1");
    ftp.primary.portNo = peer->port;
    strcpy(ftp.primary.accountName, "cam");
    strcpy(ftp.primary.password, "ftp pw");
    strcpy(ftp.primary.ShareDIR, "/alarm/");
    EXPECT_EQ(rl_setFTPSetting(&ftp), 0);
    return peer;
}

}  // namespace delivery

#endif
