// A channel's new bit rate after a settings change, from the stored
// channel records.
#include "settings/accessors.h"
#include "venc.h"

#include <cstring>

extern "C" int get_new_bitrate_by_channel(int channel, int *kbps)
{
    ChannelSetSetting all;
    memset(&all, 0, sizeof all);
    rl_getChannels(&all);
    const ChannelList &list = all.channelList;
    // The stored count is not trusted beyond the record's five slots.
    const int count = list.size < 0 ? 0 : (list.size > 5 ? 5 : list.size);
    for (int i = 0; i < count; i++) {
        const ChannelSetting &c = list.channels[i];
        if (c.index == channel && c.video.format.constantBitrate != 0) {
            *kbps = c.video.format.bitrateInKbps;
            return 0;
        }
    }
    return -1;
}
