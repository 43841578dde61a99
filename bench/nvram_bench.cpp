// NVRAM store: get and set on a store of 5,000 keys, against a plain in-memory
// hash map doing the same work in the same run.  Prints ns/op and the ratio.
#include "nvram.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int kKeys = 5000;

template <typename Fn> double nsPerOp(int ops, Fn fn)
{
    // Best of five rounds, to keep scheduling noise out of the figure.
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ops; i++)
            fn(i);
        auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / ops);
    }
    return best;
}

void report(const char *what, double ours, double peer)
{
    printf("%-16s %10.1f ns/op   hash map %8.1f ns/op   ratio %8.1f\n", what, ours, peer, ours / peer);
}

} // namespace

int main()
{
    if (!getenv("CAM_ROOT"))
        fprintf(stderr, "nvram_bench: CAM_ROOT is not set; run it through tools/isolate (the bench target does)\n");
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; i++)
        keys.push_back("ChannelSetSetting.channelList.channels" + std::to_string(i % 5) + ".field" + std::to_string(i));
    std::unordered_map<std::string, std::string> peer;
    for (const auto &k : keys) {
        nvram_set(k.c_str(), "1280x720");
        peer[k] = "1280x720";
    }
    std::vector<int> order(kKeys);
    std::mt19937 rng(42);
    for (auto &o : order)
        o = static_cast<int>(rng() % kKeys);

    volatile size_t sink = 0;
    const int gets = 200000, sets = 20000;
    double ourGet = nsPerOp(gets, [&](int i) { sink += nvram_safe_get(keys[order[i % kKeys]].c_str())[0]; });
    double peerGet = nsPerOp(gets, [&](int i) { sink += peer.find(keys[order[i % kKeys]])->second[0]; });
    double ourSet = nsPerOp(sets, [&](int i) { nvram_set(keys[order[i % kKeys]].c_str(), (i & 1) ? "640x480" : "320x240"); });
    double peerSet = nsPerOp(sets, [&](int i) { peer[keys[order[i % kKeys]]] = (i & 1) ? "640x480" : "320x240"; });

    printf("NVRAM store with %d keys (best of 5 rounds)\n", kKeys);
    report("nvram_safe_get", ourGet, peerGet);
    report("nvram_set", ourSet, peerSet);
    return sink == 0xdeadbeef;
}
