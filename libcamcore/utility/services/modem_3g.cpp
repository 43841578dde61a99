// The 3G modem flag: "3GSetting.device" from the USB serial driver's list.
#include "cam_services.h"

#include "cam_path.h"
#include "cmd_runner.h"
#include "maker_util.h"
#include "nvram.h"
#include "settings/accessors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number of the driver's lines naming a 3G device (what
// "grep -c 3G" counts), or -1 when the list cannot be read.
int modemLines()
{
    std::ifstream in(camPath("/proc/tty/driver/usbserial"));
    if (!in)
        return -1;
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("3G") != std::string::npos)
            count++;
    return count;
}

// Writes the count to /etc/config/3G as grep -c does ("N\n"): into a new
// file beside it, then renamed over it, so a link planted there is replaced,
// never followed.
bool writeCount(int count)
{
    std::string path = camPath("/etc/config/3G");
    std::string aside = path + ".XXXXXX";
    int fd = mkostemp(&aside[0], O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "set3GToNvram: %s: %s\n", "/etc/config/3G", strerror(errno));
        return false;
    }
    char text[16];
    int n = snprintf(text, sizeof text, "%d\n", count);
    bool ok = write(fd, text, static_cast<size_t>(n)) == n;
    ok = close(fd) == 0 && ok;
    if (ok)
        chmod(aside.c_str(), 0644);
    if (!ok || rename(aside.c_str(), path.c_str()) != 0) {
        unlink(aside.c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" void set3GToNvram(void)
{
    if (CS_ISFileExisted("/proc/tty/driver/usbserial")) {
        int count = modemLines();
        char text[32] = "";
        if (count >= 0 && writeCount(count) && generic_procfile_get("/etc/config/3G", text, sizeof text) == 0 &&
            atoi(text) > 0) {
            nvram_set("3GSetting.device", "1");
            return;
        }
    }
    nvram_set("3GSetting.device", "0");
    // Without a modem the connection cannot go over it (address type 3).
    if (rl_getStoredInt("BasicNetworkSetting.addressType") == 3) {
        nvram_set("BasicNetworkSetting.addressType", "1");
        cmd_run_argv({"nvram", "commit"});
    }
}
