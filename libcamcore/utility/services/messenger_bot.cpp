// The messenger bot: started when a channel streams in the MIMIC codec.
#include "cam_services.h"

#include "cmd_runner.h"
#include "nvram.h"
#include "result_codes.h"
#include "settings/accessors.h"
#include "utility_text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string key(const char *name)
{
    const char *v = nvram_safe_get(name);
    return v ? v : "";
}

bool streamsMimic(int channel)
{
    char name[96];
    snprintf(name, sizeof name, "ChannelSetSetting.channelList.channels%d.video.format.codecType", channel);
    return key(name) == "MIMIC";
}

bool enabled(int channel)
{
    char name[64];
    snprintf(name, sizeof name, "ChannelSetSetting.channelList.channels%d.enabled", channel);
    return key(name) == "1";
}

void background(const ToolCommand &base)
{
    ToolCommand cmd = base;
    cmd.background = true;
    cmd.limitMs = 0;  // the bot and its manager stay up until killed
    cmd_run(cmd);
}

}  // namespace

extern "C" void killMSNProcess(void)
{
    for (const char *p : {"msnmanager", "send_frame", "msnbot", "msncam"})
        cmd_run_argv({"killall", "-9", p});
}

extern "C" int msn_start(void)
{
    killMSNProcess();
    bool mimic1 = streamsMimic(1), mimic0 = streamsMimic(0);
    if (!mimic1 && !mimic0) {
        killMSNProcess();
        return 0;
    }
    if (mimic1 && enabled(1)) {
        printf("Channel 2:MSN Start\n");
    } else if (mimic0 && enabled(0)) {
        printf("Channel 1:MSN Start\n");
    } else {
        killMSNProcess();
        return 0;
    }
    printf("msn start\n");
    Msnbot bot;
    if (rl_getMsnbot(&bot) != RC_OK) {
        printf("msn start: the bot's account cannot be read\n");
        return 0;
    }
    std::string account = field_text(bot.account);
    // The account is the bot's first argument: one that begins with "-"
    // would be read as an option.
    if (!account.empty() && account[0] == '-') {
        printf("msn start: account \"%s\" refused\n", account.c_str());
        return 0;
    }
    ToolCommand manager;
    manager.argv = {"msnmanager"};
    background(manager);
    // The password travels on descriptor 3, never in the argument vector
    // where every local process could read it.
    ToolCommand msnbot;
    msnbot.argv = {"msnbot", account};
    msnbot.hasSecret = true;
    msnbot.secret = field_text(bot.passwd);
    background(msnbot);
    return 1;
}
