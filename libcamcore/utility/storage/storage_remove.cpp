// Deleting files and folders by name on the SD card and the USB stick.
//
// Names are taken inside their base folder only: a ".." component or an
// absolute name outside the base is refused, every component is opened
// without following links (a link is removed itself, never what it points
// to), and the work is done through descriptors of the folders, so the
// process's working directory is never changed.
#include "cam_storage.h"

#include "cam_path.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes every entry of the open folder; subfolders only when empty.
void emptyFolder(int fd)
{
    int scan = dup(fd);
    DIR *d = scan >= 0 ? fdopendir(scan) : nullptr;
    if (!d) {
        if (scan >= 0)
            close(scan);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names)
        if (unlinkat(fd, n.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
            unlinkat(fd, n.c_str(), AT_REMOVEDIR);
}

int removeOne(const std::string &base, const std::string &name)
{
    std::string rel = name;
    if (!rel.empty() && rel[0] == '/') {
        if (rel.compare(0, base.size() + 1, base + "/") != 0) {
            fprintf(stderr, "camcore: %s is outside %s, not removed\n", name.c_str(), base.c_str());
            return -1;
        }
        rel = rel.substr(base.size() + 1);
    }
    std::vector<std::string> parts;
    for (size_t at = 0; at <= rel.size();) {
        size_t slash = rel.find('/', at);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string part = rel.substr(at, slash - at);
        if (part == "..") {
            fprintf(stderr, "camcore: %s leaves %s, not removed\n", name.c_str(), base.c_str());
            return -1;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        at = slash + 1;
    }
    if (parts.empty())
        return -1;
    int fd = open(camPath(base).c_str(), kDirFlags);
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); i++) {
        int next = openat(fd, parts[i].c_str(), kDirFlags);
        close(fd);
        fd = next;
    }
    if (fd < 0)
        return -1;
    const char *last = parts.back().c_str();
    struct stat st;
    int r = -1;
    if (fstatat(fd, last, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(fd, last, kDirFlags);
            if (sub >= 0) {
                emptyFolder(sub);
                close(sub);
            }
            r = unlinkat(fd, last, AT_REMOVEDIR);
        } else {
            r = unlinkat(fd, last, 0);
        }
    }
    close(fd);
    return r == 0 ? 0 : -1;
}

int removeNames(const char *base, const char *names)
{
    int r = 0;
    if (!names)
        return 0;
    std::string list = names;
    for (size_t at = 0; at < list.size();) {
        size_t blank = list.find(' ', at);
        if (blank == std::string::npos)
            blank = list.size();
        if (blank > at)
            r = removeOne(base, list.substr(at, blank - at));
        at = blank + 1;
    }
    return r;
}

}  // namespace

extern "C" int removeSDCardFile(char *names) { return removeNames("/mnt/sd/IPCamWorkArea", names); }

extern "C" int removeUSFile(char *names) { return removeNames("/mnt/usb", names); }

extern "C" void removeAllFileofFolder(const char *folder)
{
    int fd = folder ? open(camPath(folder).c_str(), kDirFlags) : -1;
    if (fd < 0)
        return;
    emptyFolder(fd);
    close(fd);
}
