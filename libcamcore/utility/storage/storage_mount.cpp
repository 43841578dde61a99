// Mounting, unmounting and formatting the USB stick and the SD card, and
// reloading the SD controller's driver.
#include "cam_storage.h"
#include "cmd_runner.h"

#include "cam_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Shared by the stick and the card: mountFirst() overwrites it on success, and unmounting leaves
// the old name in place.
char deviceName[16] = "";

namespace {

void pauseMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep() writes the time left back into ts, so a signal doesn't shorten the pause.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct Probe {
    const char *device;
    const char *type;
};

// Tries the pairs in order and stops at the first that mounts, so the table order is the
// preference. When none mounts, deviceName keeps its earlier value.
bool mountFirst(const Probe *probes, size_t count, const char *target)
{
    std::string where = camPath(target);
    for (size_t i = 0; i < count; i++) {
        std::string dev = camPath(std::string("/dev/") + probes[i].device);
        if (mount(dev.c_str(), where.c_str(), probes[i].type, 0, nullptr) == 0) {
            snprintf(deviceName, sizeof deviceName, "%s", probes[i].device);
            pauseMs(1);
            return true;
        }
    }
    return false;
}

// True when a line of /proc/mounts names one of the devices on the target.
bool mountedOn(const char *const *devices, size_t count, const char *target)
{
    FILE *f = fopen("/proc/mounts", "re");
    if (!f)
        return false;
    std::string where = camPath(target);
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
        char dev[256], dir[256];
        // Both fields are compared whole, so /dev/sda does not match a line for /dev/sda1. The
        // widths of 255 leave room for the terminator in the 256-byte arrays.
        if (sscanf(line, "%255s %255s", dev, dir) != 2 || where != dir)
            continue;
        for (size_t i = 0; i < count && !found; i++)
            found = strcmp(dev, devices[i]) == 0;
    }
    fclose(f);
    return found;
}

// The pid file alone decides this; killRecorder() deletes it, after which umountSDCard() goes
// ahead.
bool recording() { return access(camPath("/var/run/record.pid").c_str(), R_OK) == 0; }

}  // namespace

extern "C" void mountUs(void)
{
    static const Probe probes[] = {{"sda", "vfat"}, {"sda1", "vfat"}, {"sda", "ext3"}, {"sda1", "ext3"}};
    if (!mountFirst(probes, 4, "/mnt/usb"))
        printf("Mount fail\n");
}

extern "C" int umountUs(void)
{
    int r = umount(camPath("/mnt/usb").c_str());
    if (r != 0)
        printf("Umount fail.\n");
    pauseMs(1);
    return r;
}

extern "C" int us_mounted(void)
{
    static const char *const stick[] = {"/dev/sda1", "/dev/sda"};
    static const char *const card1[] = {"/dev/mmcblk1", "/dev/mmcblk1p1"};
    // A card on mmcblk1 mounted at /mnt/sd also counts here, although SDCard_mounted() reports it
    // as well.
    return mountedOn(stick, 2, "/mnt/usb") || mountedOn(card1, 2, "/mnt/sd");
}

extern "C" void mountSDCard(void)
{
    static const Probe probes[] = {
        {"mmcblk0p1", "vfat"}, {"mmcblk0", "vfat"}, {"mmcblk1", "vfat"}, {"mmcblk1p1", "vfat"}};
    if (mountFirst(probes, 4, "/mnt/sd")) {
        IPCAM_mkdir();
        return;
    }
    // Mounting also fails when the card is already mounted, so the failure is printed only if no
    // card is found on /mnt/sd.
    if (!SDCard_mounted())
        printf("Mount fail\n");
}

extern "C" int umountSDCard(void)
{
    if (recording())
        return RC_RECORDING_NOW;
    int r = 0;
    if (umount(camPath("/mnt/sd").c_str()) != 0) {
        printf("Umount fail.\n");
        r = RC_SD_UMOUNT_ERROR;
    }
    pauseMs(1);
    return r;
}

extern "C" int SDCard_mounted(void)
{
    static const char *const cards[] = {"/dev/mmcblk0p1", "/dev/mmcblk0", "/dev/mmcblk1", "/dev/mmcblk1p1"};
    if (mountedOn(cards, 4, "/mnt/sd")) {
        // Asking has a side effect: each positive answer recreates any missing work folders on the
        // card.
        IPCAM_mkdir();
        return 1;
    }
    printf("There is no SD Card mounted.\n");
    return 0;
}

extern "C" int SDmkdosFS(void)
{
    // umount() fails on a card that isn't mounted, so formatting begins only from a mounted, idle
    // card; otherwise 6005 or 6006 goes back to the caller.
    int r = umountSDCard();
    if (r != 0) {
        printf("SDmkdosFS umount error,[errno]:%d\n", r);
        return r;
    }
    pauseMs(500);
    // Cleared so that a name found after mountSDCard() can only come from that mount. Otherwise an
    // earlier "sda1" from the USB stick could be the device handed to mkdosfs.
    deviceName[0] = '\0';
    mountSDCard();  // learns the device
    if (deviceName[0]) {
        // A card that stays mounted (busy, or a recording started) is never
        // formatted under its users.
        r = umountSDCard();
        if (r != 0) {
            printf("SDmkdosFS umount error,[errno]:%d\n", r);
            return r;
        }
    }
    pauseMs(500);
    // Still empty means none of the card devices could be mounted, so there is nothing to format.
    if (!deviceName[0])
        return 1;
    cmd_run_argv({"mkdosfs", "-v", "-F", "32", camPath(std::string("/dev/") + deviceName)});
    mountSDCard();
    return 0;
}

extern "C" void reInsmod(void)
{
    mkdir(camPath("/lib/modules/2.6.14").c_str(), 0755);
    cmd_run_argv({"cp", camPath("/lib/sd/ftsdc010.ko"), camPath("/lib/modules/2.6.14")});
    // The loaded driver has to go first, because insmod refuses a module that is already loaded.
    cmd_run_argv({camPath("/sbin/rmmod"), "ftsdc010"});
    pauseMs(400);
    cmd_run_argv({camPath("/sbin/insmod"), camPath("/lib/sd/ftsdc010.ko")});
    pauseMs(500);
}

extern "C" void GUIReinsertModule(void)
{
    // The driver is reloaded before mounting, since the card's device nodes depend on it; the
    // pause that ends reInsmod() gives the card time to appear.
    reInsmod();
    mountSDCard();
    pauseMs(500);
}
