// NVRAM store against LMDB, a real store with the same promises (one copy
// shared by every process on the machine, a change seen by the next read in
// any process, durable only when committed), on the same 5,000 keys and the
// same values in the same run:
//  - get: nvram_safe_get against a read transaction per get (renewed, so it
//    sees the latest commit of any process) and mdb_get;
//  - set: nvram_set against a write transaction per set (mdb_put and commit,
//    written to the file but not flushed: MDB_NOSYNC, as our working copy);
//  - commit: a set and nvram_commit2 against a set in LMDB's durable commit
//    (an environment without MDB_NOSYNC, whose commit flushes the data and
//    then the meta page), both on the same file system.
// Targets: get at most 1.0, set and commit at most 2.0 of LMDB's time.  A
// plain in-process hash map doing the same lookups is printed as the floor.
#include "nvram.h"

#include "bench_row.h"

#include <lmdb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

const int kKeys = 5000;

template <typename Fn>
double nsPerOp(int ops, Fn fn)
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

void check(int rc, const char *what)
{
    if (rc != 0) {
        fprintf(stderr, "nvram_bench: %s: %s\n", what, mdb_strerror(rc));
        exit(1);
    }
}

// Times in nanoseconds, printed in ns or (scale 1000) in us.
void report(const char *what, double ours, double lmdb, double target, double scale = 1, const char *unit = "ns")
{
    bench_row::ratio(what, ours / lmdb, bench_row::at_most(target), "ours %.1f %s/op, LMDB %.1f %s/op", ours / scale,
                     unit, lmdb / scale, unit);
}

struct Lmdb {
    MDB_env *env = nullptr;
    MDB_dbi dbi = 0;
    MDB_txn *reader = nullptr;

    Lmdb(const std::string &dir, unsigned flags)
    {
        mkdir(dir.c_str(), 0755);
        check(mdb_env_create(&env), "mdb_env_create");
        check(mdb_env_set_mapsize(env, size_t(256) << 20), "mdb_env_set_mapsize");
        check(mdb_env_open(env, dir.c_str(), flags, 0644), "mdb_env_open");
        MDB_txn *txn;
        check(mdb_txn_begin(env, nullptr, 0, &txn), "mdb_txn_begin");
        check(mdb_dbi_open(txn, nullptr, 0, &dbi), "mdb_dbi_open");
        check(mdb_txn_commit(txn), "mdb_txn_commit");
        check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &reader), "mdb_txn_begin (read)");
        mdb_txn_reset(reader);
    }
    ~Lmdb()
    {
        mdb_txn_abort(reader);
        mdb_env_close(env);
    }
    // One read transaction per get, as a get here must see the latest commit.
    char first(const std::string &key)
    {
        check(mdb_txn_renew(reader), "mdb_txn_renew");
        MDB_val k{key.size(), const_cast<char *>(key.data())}, v;
        check(mdb_get(reader, dbi, &k, &v), "mdb_get");
        char c = *static_cast<const char *>(v.mv_data);
        mdb_txn_reset(reader);
        return c;
    }
    // One write transaction per set; a durable environment flushes it.
    void set(const std::string &key, const char *value) { setAll({key}, value); }
    void setAll(const std::vector<std::string> &keys, const char *value)
    {
        MDB_txn *txn;
        check(mdb_txn_begin(env, nullptr, 0, &txn), "mdb_txn_begin");
        for (const std::string &key : keys) {
            MDB_val k{key.size(), const_cast<char *>(key.data())}, v{strlen(value) + 1, const_cast<char *>(value)};
            check(mdb_put(txn, dbi, &k, &v, 0), "mdb_put");
        }
        check(mdb_txn_commit(txn), "mdb_txn_commit");
    }
};

}  // namespace

int main()
{
    const char *root = getenv("CAM_ROOT");
    if (!root) {
        fprintf(stderr, "nvram_bench: CAM_ROOT is not set; run it through tools/isolate (the bench target does)\n");
        return 1;
    }
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; i++)
        keys.push_back("ChannelSetSetting.channelList.channels" + std::to_string(i % 5) + ".field" + std::to_string(i));
    Lmdb lmdb(std::string(root) + "/tmp/lmdb", MDB_NOSYNC);
    // The durable one beside our committed store, on the same file system.
    Lmdb durable(std::string(root) + "/data/lmdb", 0);
    durable.setAll(keys, "1280x720");
    std::unordered_map<std::string, std::string> floor;
    for (const auto &k : keys) {
        nvram_set(k.c_str(), "1280x720");
        lmdb.set(k, "1280x720");
        floor[k] = "1280x720";
    }
    std::vector<int> order(kKeys);
    std::mt19937 rng(42);
    for (auto &o : order)
        o = static_cast<int>(rng() % kKeys);
    auto value = [](int i) { return (i & 1) ? "640x480" : "320x240"; };

    volatile size_t sink = 0;
    const int gets = 200000, sets = 20000, commits = 20;
    double ourGet = nsPerOp(gets, [&](int i) { sink += nvram_safe_get(keys[order[i % kKeys]].c_str())[0]; });
    double lmdbGet = nsPerOp(gets, [&](int i) { sink += lmdb.first(keys[order[i % kKeys]]); });
    double floorGet = nsPerOp(gets, [&](int i) { sink += floor.at(keys[order[i % kKeys]])[0]; });
    double ourSet = nsPerOp(sets, [&](int i) { nvram_set(keys[order[i % kKeys]].c_str(), value(i)); });
    double lmdbSet = nsPerOp(sets, [&](int i) { lmdb.set(keys[order[i % kKeys]], value(i)); });
    double ourCommit = nsPerOp(commits, [&](int i) {
        nvram_set(keys[i].c_str(), value(i));
        nvram_commit2();
    });
    double lmdbCommit = nsPerOp(commits, [&](int i) { durable.set(keys[i], value(i)); });

    printf("NVRAM store against LMDB, %d keys (best of 5 rounds)\n", kKeys);
    report("nvram_safe_get / LMDB get", ourGet, lmdbGet, 1.0);
    report("nvram_set / LMDB set", ourSet, lmdbSet, 2.0);
    report("nvram_commit2 / LMDB durable commit", ourCommit, lmdbCommit, 2.0, 1000, "us");
    bench_row::ratio("nvram_safe_get / in-process hash map", ourGet / floorGet, bench_row::reported(),
                     "ours %.1f ns/op, hash map %.1f ns/op (the floor: no sharing)", ourGet, floorGet);
    return sink == 0xdeadbeef;
}
