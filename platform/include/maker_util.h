/* The maker's platform utility routines (stand-in library).
 *
 * File routines resolve their paths through cam_path(); process lookups read
 * the real /proc by program name and never go through a shell.  Buffers carry
 * their size so a long file or command output is never written past them.
 */
#ifndef MAKER_UTIL_H
#define MAKER_UTIL_H

#include <stddef.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the decimal value (resp. the text) to the file.  0 or -1. */
int generic_procfile_write(const char *path, int value);
int generic_procfile_write_string(const char *path, const char *text);

/* Reads the file's text into buf (at most size-1 bytes, NUL-terminated).
 * 0 on success, -1 when the file cannot be read. */
int generic_procfile_read(const char *path, char *buf, size_t size);

/* Reads a small file's text into buf, without a trailing newline.  0 or -1. */
int generic_procfile_get(const char *path, char *buf, size_t size);

/* Runs a fixed command line (through /bin/sh) and gives the first line of its
 * output without the newline.  0 when a line was read, -1 otherwise. */
int generic_get_string2(const char *command, char *buf, size_t size);

/* 1 when the file exists, else 0. */
int CS_ISFileExisted(const char *path);

/* Process id of a running program with that name (from /proc/<pid>/comm or
 * the name of its command); 0 when none runs.  The caller's own process is
 * not counted. */
int FINDPROCID(const char *name);

/* The process id written in the pid file; 0 when it cannot be read. */
int read_pid_from_file(const char *path);

/* Stops every running program with that name (SIGTERM, then SIGKILL after a
 * grace period) and waits until they are gone.  0 when none is left. */
int stop_service(const char *name);

/* Wireless status: 0 (not associated; there is no wireless device here). */
int getwirelessEssid(void);

/* Seconds and microseconds of the monotonic clock.  0. */
int sysGettimeofday(struct timeval *tv);

/* Copies src to dst (written aside and renamed, so dst is never partial). 0 or -1. */
int copyFile(const char *src, const char *dst);

/* The interface's IPv4 address as dotted text.  0, or -1 (buf "") when the
 * interface has no address. */
int ifc_get_ip(const char *ifname, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
