// Snapshot files for alarmd.  Each file is written under a temporary name
// and renamed into place, so a reader never sees half a JPEG; files are
// created without following links.
#include "cam_path.h"
#include "venc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

const char kSnapshotDir[] = "/tmp/snapshot/";
const char kCgiDir[] = "/tmp/snapshot_cgi/";

bool writeAll(int fd, const void *data, int length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<int>(n);
    }
    return true;
}

// Writes the whole JPEG to `temp`, then renames it to `target` (both camera
// paths).  On any failure nothing is left behind and the message is printed.
void writeReplacing(const char *temp, const char *target, const void *jpeg, int length)
{
    const std::string tempPath = camPath(temp);
    unlink(tempPath.c_str());
    int fd = jpeg && length >= 0 ? open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                                 : -1;
    if (fd < 0) {
        printf("Failed to create SnapShot file\n");
        return;
    }
    bool ok = writeAll(fd, jpeg, length);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tempPath.c_str(), camPath(target).c_str()) < 0) {
        unlink(tempPath.c_str());
        printf("Failed to create SnapShot file\n");
    }
}

// Entries of the folder, "." and ".." included; -1 when it cannot be read.
int countEntries(const char *dir)
{
    DIR *d = opendir(camPath(dir).c_str());
    if (!d)
        return -1;
    int n = 0;
    errno = 0;
    while (readdir(d))
        n++;
    const bool failed = errno != 0;  // a listing that broke off counts as unreadable
    closedir(d);
    return failed ? -1 : n;
}

}  // namespace

extern "C" void snapshot_file_write(const void *jpeg, int length, int, char *path)
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[16];
    strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);

    // The folder holds one detection snapshot until alarmd has taken it.
    int entries = countEntries(kSnapshotDir);
    if (entries < 0) {
        printf("Failed to create SnapShot file\n");
        return;
    }
    if (entries > 2)
        return;

    snprintf(path, 43, "%ssnapshot_%s.jpg", kSnapshotDir, stamp);
    // The temporary file stays outside the folder: alarmd takes any entry in it.
    char temp[64];
    snprintf(temp, sizeof temp, "/tmp/.snapshot.%d.tmp", static_cast<int>(getpid()));
    writeReplacing(temp, path, jpeg, length);
}

extern "C" void snapshot_file_write_for_cgi(const void *jpeg, int length, char *path)
{
    snprintf(path, 31, "%ssnapshot.jpg", kCgiDir);
    char temp[64];
    snprintf(temp, sizeof temp, "%ssnapshot.jpg.%d.tmp", kCgiDir, static_cast<int>(getpid()));
    writeReplacing(temp, path, jpeg, length);
}
