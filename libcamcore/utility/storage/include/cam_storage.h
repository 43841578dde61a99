/* libcamcore storage utilities: the USB stick on /mnt/usb, the SD card on
 * /mnt/sd with its work area of numbered recording folders, the card's space
 * guard, and deletion by name.
 *
 * Paths given and returned are camera paths (resolved through cam_path() at
 * every system call).  Result codes: 6005 "SDcard umount error.", 6006
 * "Recording now.". */
#ifndef CAM_STORAGE_H
#define CAM_STORAGE_H

#ifdef __cplusplus
extern "C" {
#endif

enum { RC_SD_UMOUNT_ERROR = 6005, RC_RECORDING_NOW = 6006 };

/* Size of the path buffer getFolderPath() fills (alarmd's buffers). */
#define FOLDER_PATH_MAX 64

/* Kernel name of the last mounted storage device ("sda1", "mmcblk0p1", ...). */
extern char deviceName[16];

void mountUs(void);
int umountUs(void);
int us_mounted(void);
int removeUSFile(char *names);

void mountSDCard(void);
int umountSDCard(void);
int SDCard_mounted(void);
int SDmkdosFS(void);
void reInsmod(void);
void GUIReinsertModule(void);

void IPCAM_mkdir(void);
int getFolderPath(char *out);
int check_file_numbers(const char *folder);
void createNewSubDir(char *path);
void generateDirNum(char *out, int n);
int SDCapacityCheck(void);
void killRecorder(void);
unsigned kscale(unsigned blocks, unsigned size);
int removeSDCardFile(char *names);
void removeAllFileofFolder(const char *folder);

#ifdef __cplusplus
}
#endif

#endif
