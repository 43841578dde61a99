// HTTP notifications through the `httpNotification` tool: short messages in
// the background, alarm files with the device's identity, and input-trigger
// notices.  The password goes to the tool on descriptor 3 in place of -p.
#include "cam_utility.h"
#include "cmd_runner.h"
#include "delivery.h"
#include "utility_text.h"

#include "cam_path.h"
#include "nvram.h"
#include "result_codes.h"
#include "settings/accessors.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

int count = 0;

namespace {

// Monotonic seconds of the last accepted notice, 0 before the first: a wall
// clock set back must not hold notices back.  One word, so it stays
// lock-free on the 32-bit camera.
std::atomic<long> gLastAccepted{0};

// Seconds of the monotonic clock, from 1 (0 stays "none accepted yet").
long monotonicSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) + 1;
}

// The configured URL as the tool gets it: http and https stay as they are,
// any other scheme becomes http, and a URL without one gets http://.
std::string urlForm(const std::string &url)
{
    size_t sep = url.find("://");
    if (sep == std::string::npos)
        return "http://" + url;
    std::string scheme = url.substr(0, sep);
    if (scheme == "https" || scheme == "http")
        return url;
    return "http://" + url.substr(sep + 3);
}

ToolCommand notification(const std::string &user, const std::string &password, const std::string &url)
{
    ToolCommand cmd;
    cmd.argv = {"httpNotification", "-t", "2", "-a", user, "-u", urlForm(url)};
    cmd.hasSecret = true;
    cmd.secret = password;
    cmd.stdinNull = true;
    cmd.limitMs = deliveryLimitMs(nullptr);
    return cmd;
}

// A URL with a control character (a CR LF would end the request line) is
// never handed to the tool.
bool refusedUrl(const std::string &url)
{
    if (!hasControl(url))
        return false;
    fprintf(stderr, "camcore: HTTP notification refused: control characters in the URL\n");
    return true;
}

}  // namespace

extern "C" int isTriggerTimeOut(int seconds)
{
    long now = monotonicSeconds(), last = gLastAccepted.load();
    if (last != 0 && now - last < seconds)
        return 1;
    gLastAccepted.store(now);
    return 0;
}

extern "C" int tqLumetra(const char *url, const char *message, const char *user, const char *password)
{
    if (!check_if_mem_available(2000, nullptr))
        return RC_LOW_MEMORY;
    if (!url || !*url)
        return RC_FAILURE;
    if (refusedUrl(url))
        return RC_FAILURE;
    ToolCommand cmd = notification(user ? user : "", password ? password : "", url);
    cmd.argv.insert(cmd.argv.end(), {"-m", message ? message : ""});
    cmd.background = true;
    return cmd_run(cmd) == 0 ? RC_OK : RC_FAILURE;
}

extern "C" void ioTriggerWget(const char *url, int input, int state)
{
    char message[64];
    snprintf(message, sizeof message, "input%d_%d,Time:%ld", input, state, static_cast<long>(time(nullptr)));
    int r = tqLumetra(url, message, "", "");
    // A notice the gate held back for lack of memory is neither a failed
    // notice nor a delivered one: it must not count towards giving the URL up.
    if (r == RC_LOW_MEMORY)
        return;
    if (r != RC_OK) {
        if (++count > 9)
            nvram_set("Lumetra.inputTrigger.URL", "");
    } else {
        count = 0;
    }
}

extern "C" int tqCURLHttpPost(const char *path)
{
    EventHttpSetting http;
    DeviceBasicInfo device;
    rl_getEventHttpSetting(&http);
    rl_getdevicebasicinfo(&device);
    time_t now = time(nullptr);
    if (isTriggerTimeOut(5))
        return RC_OK;
    if (!check_if_mem_available(2000, path))
        return RC_LOW_MEMORY;
    std::string url = field_text(http.transport.destURL);
    if (url.empty() || refusedUrl(url))
        return RC_FAILURE;
    if (!path || !isPlainFile(path))
        return RC_FAILURE;

    char when[32] = "";
    struct tm tm;
    if (localtime_r(&now, &tm))
        strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tm);
    std::string body, message = field_text(http.transport.destMsg);
    if (!message.empty())
        body = "message=" + formEncode(message) + "&";
    body += "SN=" + formEncode(field_text(device.serialNumber)) + "&MAC=" + formEncode(field_text(device.macAddress)) +
            "&TIME=" + formEncode(when);

    ToolCommand cmd = notification(field_text(http.transport.username), field_text(http.transport.password), url);
    cmd.argv.insert(cmd.argv.end(), {"-f", camPath(path), "-m", body});
    cmd.limitMs = deliveryLimitMs(path);
    cmd_run(cmd);
    return RC_OK;
}

extern "C" void fileCacheRelease(const char *) {}

extern "C" int getMsgidInfo(const char *, int, ...) { return 0; }

struct MsgidList _MsgidList = {0, {0}};
