/* libcamcore device and service utilities: the low-memory gate, alarm
 * delivery (FTP, mail, Samba, HTTP notifications) and the snapshot trigger.
 *
 * Paths are absolute camera paths of files that alarmd wrote; they are
 * resolved through cam_path().  Text fields of the settings records are read
 * within their fields.  Results: 0 done, 1 failure, RC_LOW_MEMORY (16) when
 * the low-memory gate refuses. */
#ifndef CAM_UTILITY_H
#define CAM_UTILITY_H

#include "settings/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 total RAM in KB, 1 free RAM in KB, 2 number of processes, else -1. */
int get_SystemStatistics(int which);
/* The "LowFree" figure of /proc/meminfo in KB, 0 when absent. */
int get_low_free_mem(void);
/* 1 when free RAM covers "System.LowFreeMemThreshold" + the file's size
 * (KB) + margin (KB), else 0 (with a message on standard output). */
int check_if_mem_available(int margin, const char *path);

char *ParseFileName(char *path);
char *ParseDstPath(char *dir);

int tqFtpUpload(FTPSetting *ftp, char *path);
int send_mailalert(EmailSetting email, MailInfo *mail, char *bodyPath, char *attachPath);
int tqSambaUpload(SambaSetting *samba, char *path);

/* Mail failure kinds by number (0 "no error" .. 6 "attached file error"). */
extern const char *s_error_description[7];

int tqLumetra(const char *url, const char *message, const char *user, const char *password);
void ioTriggerWget(const char *url, int input, int state);
int isTriggerTimeOut(int seconds);
int tqCURLHttpPost(const char *path);
void getSnapshot(void);
void fileCacheRelease(const char *path);
int getMsgidInfo(const char *caller, int id, ...);
long getFileSize(const char *path);

/* Consecutive failed input-trigger notices. */
extern int count;
/* Message-id list: kept for callers, always empty. */
struct MsgidList {
    int size;
    int ids[1];
};
extern struct MsgidList _MsgidList;

#ifdef __cplusplus
}
#endif

#endif
