// The SD card's work area: numbered recording folders, the current one and
// the room left in it.
#include "cam_storage.h"

#include "cam_path.h"
#include "nvram.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kWorkArea[] = "/mnt/sd/IPCamWorkArea";

// True when the folder is there at the end, already present or just made. A plain file of that
// name fails both tests, because mkdir() refuses an existing name.
bool ensureFolder(const std::string &cameraPath)
{
    std::string p = camPath(cameraPath);
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    return mkdir(p.c_str(), 0755) == 0;
}

// The folder number of "IPCAM_<digits>", or -1 for any other name.
long folderNumber(const char *name)
{
    // The digit test is needed because strtol() would also take blanks or a sign, as in
    // "IPCAM_-3".
    if (strncmp(name, "IPCAM_", 6) != 0 || !isdigit(static_cast<unsigned char>(name[6])))
        return -1;
    char *end;
    long n = strtol(name + 6, &end, 10);
    // Trailing text rules a name out: "IPCAM_0007" gives 7, "IPCAM_0007.bak" gives -1.
    return *end ? -1 : n;
}

std::string folderPath(long n)
{
    char num[24];
    generateDirNum(num, static_cast<int>(n));
    return std::string(kWorkArea) + "/IPCAM_" + num;
}

// With FOLDER_PATH_MAX at 64, the longest path accepted has 63 characters plus the terminator. A
// longer one leaves out untouched.
bool copyOut(char *out, const std::string &path)
{
    if (path.size() >= FOLDER_PATH_MAX)
        return false;
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

extern "C" void generateDirNum(char *out, int n) { sprintf(out, "%04d", n); }

extern "C" void IPCAM_mkdir(void)
{
    // The work area comes first, since mkdir() creates one level only.
    ensureFolder(kWorkArea);
    for (const char *sub : {"/IPCAM_0001", "/tmp", "/offline"})
        ensureFolder(std::string(kWorkArea) + sub);
}

extern "C" int check_file_numbers(const char *folder)
{
    const char *text = nvram_safe_get("SDCard.FileLimit");
    // scandir() counts "." and ".." too, so the default of 202 means 200 real entries: 199 files
    // give n = 201 and room, 200 files give n = 202 and a full folder.
    int limit = text && *text ? atoi(text) : 202;
    struct dirent **list;
    int n = scandir(camPath(folder).c_str(), &list, nullptr, alphasort);
    if (n < 0) {
        perror("scandir");
        return 0;
    }
    for (int i = 0; i < n; i++)
        free(list[i]);
    free(list);
    return n < limit ? 1 : 0;
}

extern "C" void createNewSubDir(char *path)
{
    const char *at = strstr(path, "IPCAM_");
    // "IPCAM_0009" leads to 10 and so to IPCAM_0010; a path without "IPCAM_" starts at 1. The
    // whole path is rewritten under the work area, so the caller's buffer must have room for it.
    long n = at ? atol(at + 6) + 1 : 1;
    std::string next = folderPath(n);
    ensureFolder(next);
    strcpy(path, next.c_str());
}

// The current folder is the highest-numbered IPCAM_ folder (by its number,
// so IPCAM_10000 follows IPCAM_9999); a full one gives way to the next.
extern "C" int getFolderPath(char *out)
{
    // This check also runs IPCAM_mkdir(), so a mounted card normally has IPCAM_0001 before the
    // scan.
    if (!SDCard_mounted())
        return 0;
    struct dirent **list;
    std::string area = camPath(kWorkArea);
    int n = scandir(area.c_str(), &list, nullptr, alphasort);
    if (n < 0) {
        perror("scandir");
        return 0;
    }
    long best = -1;
    for (int i = 0; i < n; i++) {
        long num = folderNumber(list[i]->d_name);
        struct stat st;
        // lstat() keeps a link with a matching name from being taken for a recording folder.
        if (num > best && lstat((area + "/" + list[i]->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            best = num;
        free(list[i]);
    }
    free(list);
    if (best < 0)
        return 0;
    std::string path = folderPath(best);
    if (!check_file_numbers(path.c_str())) {
        path = folderPath(best + 1);
        if (!ensureFolder(path))
            return 0;
    }
    return copyOut(out, path) ? 1 : 0;
}
