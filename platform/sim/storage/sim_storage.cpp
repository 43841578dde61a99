// Storage simulator: mount(2) for the camera's SD card and USB
// stick, which are image files at their device paths (made with mkfs.fat or
// mkfs.ext3) because this kernel has no vfat and loop devices are shared by
// the whole machine.
//
// A mount of an image under the camera root's /dev with the image's own file
// system type bind-mounts the image's medium on the target: a tmpfs limited
// to the image's size, named by the device's camera path, so /proc/mounts
// shows "/dev/mmcblk0p1 <target>" and statfs gives real free space.  Any
// other type fails with EINVAL, a missing image with ENOENT.  The medium
// lives as long as the mount namespace, so files survive remounts; when the
// image was written since the medium was last mounted (it was formatted: its
// volume id or modification time changed), it gets a fresh, empty medium.
// Everything else, and every unmount, is the C library's own.
//
// Linked into a test program ahead of the C library.
#include "cam_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using MountFn = int (*)(const char *, const char *, const char *, unsigned long, const void *);

MountFn realMount()
{
    static MountFn fn = reinterpret_cast<MountFn>(dlsym(RTLD_NEXT, "mount"));
    return fn;
}

// The image's file system and volume id ("" when it holds neither).
std::string imageType(const std::string &image, std::string &volumeId)
{
    unsigned char b[2048];
    int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    ssize_t n = pread(fd, b, sizeof b, 0);
    close(fd);
    if (n < static_cast<ssize_t>(sizeof b))
        return "";
    if (b[510] == 0x55 && b[511] == 0xAA && memcmp(b + 82, "FAT32   ", 8) == 0) {
        volumeId.assign(reinterpret_cast<char *>(b + 67), 4);
        return "vfat";
    }
    if (b[510] == 0x55 && b[511] == 0xAA && memcmp(b + 54, "FAT1", 4) == 0) {
        volumeId.assign(reinterpret_cast<char *>(b + 39), 4);
        return "vfat";
    }
    if (b[1024 + 56] == 0x53 && b[1024 + 57] == 0xEF) {
        volumeId.assign(reinterpret_cast<char *>(b + 1024 + 104), 16);  // the file system's UUID
        return "ext3";
    }
    return "";
}

// The device's camera path when `source` names an image under the root's /dev.
bool simulatedDevice(const char *source, std::string &cameraPath)
{
    const char *root = cam_root();
    size_t len = strlen(root);
    if (!source || len == 0 || strncmp(source, root, len) != 0 || strncmp(source + len, "/dev/", 5) != 0)
        return false;
    cameraPath = source + len;
    return true;
}

bool isMountPoint(const std::string &path)
{
    struct stat self, parent;
    return stat(path.c_str(), &self) == 0 && stat((path + "/..").c_str(), &parent) == 0 && self.st_dev != parent.st_dev;
}

// Makes (or reuses) the image's medium and gives its path.
bool medium(const std::string &image, const std::string &cameraPath, const std::string &volumeId, std::string &out)
{
    out = image + ".medium";
    std::string idFile = image + ".volume";
    struct stat st;
    if (stat(image.c_str(), &st) != 0)
        return false;
    std::string stamp = volumeId + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (isMountPoint(out)) {
        char old[128] = "";
        FILE *f = fopen(idFile.c_str(), "re");
        size_t n = f ? fread(old, 1, sizeof old, f) : 0;
        if (f)
            fclose(f);
        if (std::string(old, n) == stamp)
            return true;
        // Formatted (or a new image) since the last mount: a fresh, empty
        // medium of the image's size.
        if (umount2(out.c_str(), MNT_DETACH) != 0)
            return false;
    }
    mkdir(out.c_str(), 0755);
    std::string opts = "size=" + std::to_string(st.st_size / 1024) + "k,mode=0755";
    if (realMount()(cameraPath.c_str(), out.c_str(), "tmpfs", 0, opts.c_str()) != 0)
        return false;
    FILE *f = fopen(idFile.c_str(), "we");
    if (f) {
        fwrite(stamp.data(), 1, stamp.size(), f);
        fclose(f);
    }
    return true;
}

}  // namespace

extern "C" int mount(const char *source, const char *target, const char *type, unsigned long flags, const void *data)
{
    std::string cameraPath;
    if (!simulatedDevice(source, cameraPath))
        return realMount()(source, target, type, flags, data);
    struct stat st;
    if (stat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = ENOENT;
        return -1;
    }
    std::string volumeId, has = imageType(source, volumeId);
    if (has.empty() || !type || has != type) {
        errno = EINVAL;
        return -1;
    }
    if (isMountPoint(target)) {
        errno = EBUSY;
        return -1;
    }
    std::string dir;
    if (!medium(source, cameraPath, volumeId, dir))
        return -1;
    return realMount()(dir.c_str(), target, nullptr, MS_BIND, nullptr);
}
