/*
 * Stands in for the filter's frame rings in the session tests, accepting whatever parameters it is
 * given and keeping copies for later checks. Frames come in on the loop thread while a test polls
 * count(), so both sides take the same mutex.
 */
#pragma once
// A frame sink that records what a live session hands it.
#include "live_session.h"
#include <map>
#include <mutex>
#include <string>

struct RecordingFrames : oska::ILiveFrameSink {
    std::mutex lock;
    std::map<int, unsigned> frames;    // per codec
    std::map<int, std::string> first;  // first frame per codec
    std::string h264Prefix, mpeg4Config;
    bool videoSink = false, expectedAudio = false;
    // -1 is not an exit code, so a stop with code 0 can be told from no stop.
    int stopped = -1;  // exit code of StopStreamQueues
    int stopCalls = 0;

    bool SetH264Prefix(const uint8_t *p, size_t n) override
    {
        std::lock_guard<std::mutex> l(lock);
        h264Prefix.assign(reinterpret_cast<const char *>(p), n);
        return true;
    }
    bool SetMpeg4Config(const uint8_t *p, size_t n) override
    {
        std::lock_guard<std::mutex> l(lock);
        mpeg4Config.assign(reinterpret_cast<const char *>(p), n);
        return true;
    }
    void SetVideoSink(bool on) override { videoSink = on; }
    void SetExpectedAudio(bool on) override { expectedAudio = on; }
    void OnFrame(oska::LiveCodec codec, const uint8_t *data, size_t size, int32_t, int32_t) override
    {
        std::lock_guard<std::mutex> l(lock);
        // Later frames just raise the counter; their bytes are not kept.
        if (frames[codec]++ == 0)
            first[codec].assign(reinterpret_cast<const char *>(data), size);
    }
    void StopStreamQueues(int exitCode) override
    {
        std::lock_guard<std::mutex> l(lock);
        stopped = exitCode;
        ++stopCalls;
    }
    unsigned count(oska::LiveCodec c)
    {
        std::lock_guard<std::mutex> l(lock);
        // Indexing inserts a zero entry for an unseen codec, so even this read needs the lock.
        return frames[c];
    }
};
