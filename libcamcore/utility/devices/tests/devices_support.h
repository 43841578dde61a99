// Helpers of the device tests: the tuner write journal, the stand-in calls
// as text, the board's state and the records these tests store.
#ifndef DEVICES_SUPPORT_H
#define DEVICES_SUPPORT_H

#include "utility_support.h"

#include "board_state.h"
#include "cam_devices.h"
#include "nvram.h"
#include "settings/accessors.h"

#include <string>
#include <utility>
#include <vector>

namespace devtest {

using Writes = std::vector<std::pair<std::string, std::string>>;

// The tools the device code runs, answered by the stand-ins.
inline const std::vector<std::string> &tools()
{
    static const std::vector<std::string> names = {"killall", "I2C_Test", "gpio_user",     "autoIris",   "fw_printenv",
                                                   "osdctrl", "privacy",  "mjpg_streamer", "LightSenCtl"};
    return names;
}

// Driver-file writes in order, as (file, text); tuner files by their name.
inline Writes tunerWrites()
{
    Writes out;
    std::string text = testsupport::readFile(camPath("/tmp/tuner.journal"));
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        size_t tab = line.find('\t');
        std::string file = line.substr(0, tab);
        if (file.rfind("/proc/fcap/tuner/", 0) == 0)
            file = file.substr(17);
        out.emplace_back(file, tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return out;
}

// The stand-ins' calls, each as its words joined by single blanks.
inline std::vector<std::string> commands()
{
    std::vector<std::string> out;
    for (const StandinCall &c : utiltest::journal()) {
        std::string line;
        for (const std::string &a : c.argv)
            line += (line.empty() ? "" : " ") + a;
        out.push_back(line);
    }
    return out;
}

inline void clearRecords()
{
    unlink(camPath("/tmp/tuner.journal").c_str());
    utiltest::clearJournal();
}

// Stores `channels` as the channel list, key by key (the list accessors
// keep room for two; the stored size may say more).
inline bool storeChannels(const std::vector<ChannelSetting> &channels, int size = -1)
{
    auto set = [](const std::string &key, int value) {
        return nvram_set(("ChannelSetSetting.channelList." + key).c_str(), std::to_string(value).c_str()) == 0;
    };
    bool ok = set("size", size < 0 ? static_cast<int>(channels.size()) : size);
    for (size_t i = 0; i < channels.size(); i++) {
        const ChannelSetting &c = channels[i];
        const std::string at = "channels" + std::to_string(i) + ".";
        ok = ok && set(at + "index", static_cast<int>(i)) && set(at + "enabled", c.enabled) &&
             set(at + "transportType", c.transportType) &&
             set(at + "video.format.resolutionWidth", c.video.format.resolutionWidth) &&
             set(at + "video.format.resolutionHeight", c.video.format.resolutionHeight) &&
             set(at + "video.format.frameRate", c.video.format.frameRate) &&
             set(at + "video.format.quality", c.video.format.quality);
    }
    return ok;
}

inline ChannelSetting channel(int width, int height, int fps, int quality, int transport = 0, int enabled = 1)
{
    ChannelSetting c{};
    c.enabled = enabled;
    c.transportType = transport;
    VideoFormat &f = c.video.format;
    f.resolutionWidth = width;
    f.resolutionHeight = height;
    f.frameRate = fps;
    f.quality = quality;
    return c;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        utiltest::useStandins(tools());
        setenv("MAKERUTIL_JOURNAL", "/tmp/tuner.journal", 1);
        setenv("SIM_BOARD_LOG", camPath("/tmp/board.log").c_str(), 1);
        utiltest::writeFile("/proc/fcap/tuner/.keep", "");
        utiltest::writeFile("/proc/fcap/fcap_dev0/.keep", "");
        utiltest::writeFile("/var/run/.keep", "");
        for (const BoardI2cDevice *d = sim_board_i2c; d->name; d++)
            sim_board_i2c_set_present(d->addr, true);
        clearRecords();
    }
};

}  // namespace devtest

#endif
