/* The system layer: the calls through which the camera's programs ask the
 * serving daemons to read or change a setting or perform an action.
 *
 * Sends return RC_MSGQ_ERROR (5) when the queue exchange failed and
 * otherwise the daemon's result; posts return 5 or 0, and the "raw" posts
 * their own 0 or 1.  Records are the settings records, passed by address;
 * the session argument of the older form is accepted and not used.
 */
#ifndef SYSL_H
#define SYSL_H

#include "result_codes.h"
#include "sysl_event.h"
#include "sysl_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYSL_DECLARE(fn, form, family, kind, id, size, then) int fn SYSL_PARAMS_##form;
SYSL_ROWS(SYSL_DECLARE)
#undef SYSL_DECLARE

/* Configuration file transfer with the administration daemon.  The record's
 * first 64 bytes are a file name; only a plain base name (no '/', not "."
 * or "..") is sent, anything else returns RC_FAILURE without a message.
 * A successful import is followed by the reboot request. */
int sysl_exportConfigFile(int session, void *record);
int sysl_importConfigFile(int session, void *record);

/* Reset in the Nimb-like CGI mode (NVRAM "ModuleInfo.NimblikeCGI" == 1);
 * RC_NOT_SUPPORTED (12) otherwise, without sending. */
int sysl_nimbResetToDefault(int session, void *record);
/* HTTPSetting followed by HTTPSSetting (16 bytes) to the administration
 * daemon, then the network daemon's notice. */
int sysl_setAllHTTP(int session, void *record);
/* ONVIF reset: mode 1 sends 0x5015, any other mode 0x5016. */
int sysl_ONVIFresetToDefault(int session, void *record, int mode);
/* Reboot after 3 seconds. */
int sysl_NimbReboot(int session, void *record);
int sysl_ONVIFReboot(int session, void *record);
/* Commits the NVRAM store; 0 always (a failure is reported on stderr). */
int sysl_commit(void);
/* Commits when *flag is 1; 0 always. */
int sysl_apply(int *flag);

/* Returns 0 without sending on a camera with /etc/config/BOX. */
int sysl_setIRLED(int session, void *record);
/* Posts the 384-byte image-quality record; flags is not sent.  0 or 1. */
int sysl_ImageQualitySetting(void *record, int flags);
/* Posts the 704-byte record with the id chosen by its addressType (first
 * int32: 0, 1, 2, 3); 1 for any other addressType.  0 or 1. */
int sysl_setBasicNetwork(int session, void *record);
/* Regions are not served: 0, nothing sent. */
int sysl_addRegion(void);
int sysl_deleteRegion(void);
int sysl_updateRegion(void);
/* Reads the event policy from the repository in this process. */
int sysl_getEventPolicySetting(void *record);

#ifdef __cplusplus
}
#endif

#endif
