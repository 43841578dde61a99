// The analytics glue a producer calls: the engine the vision settings ask
// for, the rule flags of the event policy, and the per-frame overlay and
// read of the engine's records.
#include "vision_shm.h"

#include "settings/accessors.h"
#include "venc_vision.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
VisionMDCopy MDi;
VisionFZCopy FZi;
VisionPCCopy PCi;
int MDInform, FZInform, PCInform;
EventPolicySetting eventSetting;
char cmd[128];
struct IVAFrame IVAFrame;
}

namespace {

const int kModeMotion = 0, kModeCounting = 1;

// Runs the engine in the background from its argument vector: a child
// starts it and exits at once, so the engine is nobody's child here and
// leaves no zombie behind; it gets no descriptor but the standard three and
// a clean signal mask (a producer blocks its command signals).
void startEngine(char *const argv[])
{
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return;
    }
    if (child == 0) {
        if (fork() != 0)
            _exit(0);
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        const long max = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); fd++)
            close(fd);
        execvp(argv[0], argv);
        _exit(127);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A text inside a fixed-size field (which need not be terminated).
bool fieldContains(const char *field, size_t size, const char *what)
{
    const size_t len = strnlen(field, size), n = strlen(what);
    for (size_t i = 0; i + n <= len; i++)
        if (memcmp(field + i, what, n) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int VisionIVAInit(int channel, int width, int height, VisionInform *vi)
{
    VisionMode mode;
    const int rc = rl_getVisionMode(&mode);
    memcpy(vi, &mode, sizeof mode);
    if (vi->ICExist == 1 && vi->VisionEnabled == 1 && (vi->Mode == kModeMotion || vi->Mode == kModeCounting)) {
        const char *engine = vi->Mode == kModeMotion ? "motiondetect" : "counter";
        const int key = vi->Mode == kModeMotion ? VISION_KEY_MD : VISION_KEY_PC;
        char index[16], size[32];
        snprintf(index, sizeof index, "%d", channel - 1);
        snprintf(size, sizeof size, "%dx%d", width, height);
        snprintf(cmd, sizeof cmd, "%s -c 0 -i %s %s &", engine, index, size);
        // A running engine (one from an earlier start of this producer) keeps
        // the records; a second one would fight it over the same keys.
        if (!vision_creator_alive(key)) {
            char *argv[] = {const_cast<char *>(engine),
                            const_cast<char *>("-c"),
                            const_cast<char *>("0"),
                            const_cast<char *>("-i"),
                            index,
                            size,
                            nullptr};
            startEngine(argv);
        }
    }
    UpdateVisionInform(vi);
    return rc;
}

extern "C" int UpdateVisionInform(VisionInform *vi)
{
    const int rc = rl_getEventPolicySetting(&eventSetting);
    const EventRuleList &list = eventSetting.ruleList;
    const int32_t rules = list.size < 0 ? 0 : (list.size > 15 ? 15 : list.size);
    for (int32_t i = 0; i < rules; i++) {
        const EventRuleSetting &rule = list.cEntry[i];
        if (rule.enabled != 1)
            continue;
        const char *name = rule.eventName;
        const bool md = fieldContains(name, sizeof rule.eventName, "IVAMD");
        const bool fz = !md && fieldContains(name, sizeof rule.eventName, "IVAFZ");
        const bool pc = !md && !fz && fieldContains(name, sizeof rule.eventName, "IVAPC");
        if (md)
            vi->ruleMD = 1;
        if (fz)
            vi->ruleFZ = 1;
        if (pc)
            vi->rulePC = 1;
        if (fieldContains(rule.actions, sizeof rule.actions, "SNAPSHOT")) {
            if (fz)
                vi->snapshotFZ = 1;
            else if (md || pc)
                vi->snapshotMDPC = 1;
        }
        if (fieldContains(rule.actions, sizeof rule.actions, "SAVESTREAM")) {
            if (fz)
                vi->saveFZ = 1;
            else if (md || pc)
                vi->saveMDPC = 1;
        }
    }
    return rc;
}

extern "C" int VisionIVAAnalytic(int width, int height, const CaptureFrame *planes, VisionInform *vi)
{
    IVAFrame.y = planes->y;
    IVAFrame.uv = planes->u;
    IVAFrame.v = planes->v;
    if (vi->Mode == kModeMotion) {
        Draw_MD(width, height, IVAFrame);
        Draw_FZ(width, height, IVAFrame);
        MDInform = ReadShareMemory_MD(&MDi.count, &MDi.state, MDi.rect);
        FZInform = ReadShareMemory_FZ(&FZi.zoneCount, &FZi.n, &FZi.drawSwitch, &FZi.alarmMask, &FZi.highlightMask,
                                      FZi.used, FZi.points);
        if (MDInform == 1 || FZInform == 1) {
            vi->motionNew = MDi.count > 0 ? 1 : 0;
            vi->motionCount = MDi.count;
            vi->zoneNew = FZi.alarmMask > 0 ? 1 : 0;
            vi->zoneAlarmMask = FZi.alarmMask;
        }
    } else if (vi->Mode == kModeCounting) {
        Draw_PC(width, height, IVAFrame);
        PCInform = ReadShareMemory_PC(&PCi.count, &PCi.line1, &PCi.line2, &PCi.in, &PCi.out, &PCi.word, &PCi.linesFlag,
                                      &PCi.rectsFlag, PCi.rect);
        // The engine's counts wrap rather than overflow.
        const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(PCi.in) + static_cast<uint32_t>(PCi.out));
        if (PCInform == 1 && sum != vi->lastInOut) {
            vi->lastInOut = sum;
            vi->countChanged = 1;
            vi->in = PCi.in;
            vi->out = PCi.out;
        } else if (PCInform != -1) {
            vi->countChanged = 0;  // a missing record leaves the record as it was
        }
    }
    return 0;
}
