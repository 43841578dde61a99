// System-layer functions whose behaviour goes beyond one table row.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "maker_util.h"
#include "nvram.h"
#include "sysl.h"
#include "sysl_call.h"

namespace {

// Validates records, picks message ids, waits or sends a second message around the exchanges of
// several daemon families. Functions that fit a SyslRow go through sysl_call, which turns a failed
// exchange into RC_MSGQ_ERROR; others call a family's send or post directly. A send brings back
// the daemon's own result, while a post reports only whether the message was queued.
constexpr unsigned kFileNameSize = 64;

// A configuration file name as the administration daemon gets it: a plain
// base name within the record, so a caller cannot make the daemon read or
// write a file outside its own folder.
bool plain_base_name(const void *record)
{
    const char *name = static_cast<const char *>(record);
    // The scan stops at 64 bytes, so a record without a terminator gives n == 64 and is refused;
    // the longest accepted name has 63 characters. Past this check the name is known to be
    // terminated, which the strcmp calls below rely on.
    size_t n = strnlen(name, kFileNameSize);
    if (n == 0 || n == kFileNameSize)
        return false;
    if (memchr(name, '/', n))
        return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int config_file(const SyslRow &row, void *record)
{
    // A refused name returns before any message is sent.
    if (!record || !plain_base_name(record))
        return RC_FAILURE;
    return sysl_call(row, record);
}

int rc_command(int id)
{
    static const SyslRow reboot = {"sysl_Reboot", rc_msgq_send, rc_msgq_post, SYSL_COMMAND, 0, 0, SYSL_THEN_NONE};
    // Works on a local copy, so the shared static row keeps its id.
    SyslRow row = reboot;
    row.id = id;
    return sysl_call(row, NULL);
}

}  // namespace

extern "C" int sysl_exportConfigFile(int, void *record)
{
    static const SyslRow row = {"sysl_exportConfigFile", admin_msgq_send, admin_msgq_post, SYSL_SET_ECHO, 0x5005,
                                kFileNameSize,           SYSL_THEN_NONE};
    return config_file(row, record);
}

extern "C" int sysl_importConfigFile(int, void *record)
{
    // With SYSL_THEN_REBOOT, a result of RC_OK is followed by a reboot post to rc, and any other
    // result by an rc message with id 3.
    static const SyslRow row = {"sysl_importConfigFile", admin_msgq_send, admin_msgq_post, SYSL_SET_ECHO, 0x5006,
                                kFileNameSize,           SYSL_THEN_REBOOT};
    return config_file(row, record);
}

extern "C" int sysl_nimbResetToDefault(int, void *)
{
    const char *mode = nvram_safe_get("ModuleInfo.NimblikeCGI");
    if (!mode || atoi(mode) != 1)
        return RC_NOT_SUPPORTED;
    int result = 0;
    if (admin_msgq_send(NULL, 0, NULL, NULL, 0x5007, &result))
        return RC_MSGQ_ERROR;
    return result;
}

extern "C" int sysl_setAllHTTP(int, void *record)
{
    // The net message is posted only once the admin one is queued; if the second post fails, the
    // first has already gone out.
    if (admin_msgq_post(record, 16, 0x5013))
        return RC_MSGQ_ERROR;
    if (net_msgq_post(NULL, 0, 0x201B))
        return RC_MSGQ_ERROR;
    return RC_OK;
}

extern "C" int sysl_ONVIFresetToDefault(int, void *, int mode)
{
    int result = 0;
    if (admin_msgq_send(NULL, 0, NULL, NULL, mode == 1 ? 0x5015 : 0x5016, &result))
        return RC_MSGQ_ERROR;
    return result;
}

extern "C" int sysl_NimbReboot(int, void *)
{
    // The caller is blocked for these three seconds; the command is sent only afterwards.
    sleep(3);
    return rc_command(1);
}

extern "C" int sysl_ONVIFReboot(int, void *)
{
    sleep(3);
    return rc_command(1);
}

extern "C" int sysl_commit(void)
{
    // The specified result stays 0, but a failed flash commit is not silent.
    if (nvram_commit2() != 0)
        fprintf(stderr, "sysl_commit: nvram_commit2 failed\n");
    return 0;
}

extern "C" int sysl_apply(int *flag)
{
    // A null flag, or any value but 1, skips the commit and still returns 0.
    if (flag && *flag == 1)
        sysl_commit();
    return 0;
}

extern "C" int sysl_setIRLED(int, void *record)
{
    static const SyslRow row = {"sysl_setIRLED", cam_msgq_send, cam_msgq_post, SYSL_SET_ECHO, 0x8017, 24,
                                SYSL_THEN_NONE};
    // Where this file exists the call succeeds without sending anything.
    if (CS_ISFileExisted("/etc/config/BOX"))
        return RC_OK;
    return sysl_call(row, record);
}

extern "C" int sysl_ImageQualitySetting(void *record, int) { return cam_msgq_post(record, 384, 0x802A); }

extern "C" int sysl_setBasicNetwork(int, void *record)
{
    static const int ids[] = {0x2001, 0x2003, 0x2009, 0x2020};
    int32_t addressType;
    if (!record)
        return 1;
    // The record starts with the address type, which indexes ids once it is checked: type 2 posts
    // 0x2009.
    memcpy(&addressType, record, sizeof addressType);
    if (addressType < 0 || addressType > 3)
        return 1;
    return net_msgq_post(record, 704, ids[addressType]);
}

extern "C" int sysl_addRegion(void) { return RC_OK; }

extern "C" int sysl_deleteRegion(void) { return RC_OK; }

extern "C" int sysl_updateRegion(void) { return RC_OK; }
