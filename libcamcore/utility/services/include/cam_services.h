/* libcamcore process, service, command-socket, messenger, 3G and network
 * helpers for the camera's daemons.
 *
 * Camera paths (the command socket, /dev/gpio_test, /proc/net/dev,
 * /proc/tty/driver/usbserial, /etc/config/3G) are resolved through cam_path(). */
#ifndef CAM_SERVICES_H
#define CAM_SERVICES_H

#include <stdint.h>

#include "settings/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the program (looked up on PATH, argv[0] only) as a child.  SIGCHLD
 * is ignored for the whole process from then on, so children are reaped by
 * the kernel: a later wait of this process for its own child finds no status
 * (the command runner reports -1 then, as system() does).  The child's id, or
 * -1. */
int create_process(const char *program);

struct ServiceRecord {
    const char *name;
    int32_t pid; /* -1 when stopped */
};
/* 1 when the program cannot be started, else 0 with its id in the record. */
int super_start_service(struct ServiceRecord *service);
/* Sends SIGTERM to the running program of that name; 0. */
int super_stop_service(struct ServiceRecord *service);

/* Sends the command (without its NUL) over the UNIX stream socket at
 * socketPath and reads one answer into reply, which holds 256 bytes: at most
 * 255 bytes, always NUL-terminated (a longer answer is cut there).  0
 * answered (also with an empty or a cut answer), -1 when the socket cannot
 * be reached, the command is absent or the exchange fails. */
int event_send_cmd(const char *socketPath, const char *command, char *reply);
/* A socket connected to socketPath, or -1. */
int __domain_socket_init(const char *socketPath);

/* Starts the messenger bot when channel 2 or channel 1 streams MIMIC and is
 * enabled: 1 started, 0 not. */
int msn_start(void);
void killMSNProcess(void);

/* "3GSetting.device" from the USB serial driver's list of modems. */
void set3GToNvram(void);

/* The text's last eight hexadecimal digits as a number; the text is
 * upper-cased in place.  0 for NULL. */
int atol_hex(char *text);

/* The GPIO device (/dev/gpio_test when NULL) opened for reading and writing,
 * or -1.  gpiouser_close closes *fd unless it is 0 and sets it to 0; 0. */
int gpiouser_open(const char *device);
int gpiouser_close(int *fd);
/* *link = 1 when the Ethernet link is up, else 0; 0, or -1 when the GPIO
 * device cannot be opened. */
int get_ethStatus(int *link);
/* The maker's wireless status. */
int get_wifiStatus(void);
/* 1 when /proc/net/dev lists the interface by that exact name, else 0. */
int get_device(const char *name);

/* The HTTP_FILTER chain: flushed, then a DROP rule for the web port when the
 * web server is off (on ppp0 for address types 2 and 3, else br0).  0, or -1
 * when without a record the stored one cannot be read. */
int set_iptables_rule_for_http(HTTPSetting *http);

#ifdef __cplusplus
}
#endif

#endif
