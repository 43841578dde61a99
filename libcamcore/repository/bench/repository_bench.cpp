// Settings engine against the bare store calls each operation needs,
// measured in the same run:
//  - load and save of a 400-key record (20 groups of 10 ints and 10 texts)
//    against 400 nvram_safe_get / nvram_set calls on the same keys;
//  - a delete in the middle of a full 10-user list against the reads and
//    writes a hand-written delete needs (size, the ten names, the moved
//    users, the cleared tail and the new size).
// Prints microseconds per operation and the ratio (targets: 1.5 and 3).
#include "bench_row.h"
#include "list_action.h"
#include "nvram.h"
#include "record_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- a 400-key record, its schema built at run time ----
struct Group {
    // 40 bytes of ints and 160 of text make 200 bytes without padding, so Big is 4000 bytes.
    int32_t num[10];
    char text[10][16];
};
struct Big {
    Group g[20];
};

// The schema rows, categories and table refer to each other by raw pointer. They live at namespace
// scope to outlast the run, and none may grow once its data() or c_str() has been handed out.
std::vector<std::string> gNames;
std::vector<FieldDesc> gGroupRows, gRootRows;
std::vector<CategoryInfo> gCats;
std::vector<DataInfo> gTable;

struct User {
    int32_t index;
    char username[30];
    char password[30];
    int32_t privilege;
};
struct UserList {
    int32_t size;
    User users[10];
};
struct UserSet {
    UserList userList;
};
const FieldDesc kUserSet[] = {SCHEMA_LIST(UserSet, userList)};
const FieldDesc kUserList[] = {SCHEMA_LIST_FIELDS(UserList, users)};
const FieldDesc kUser[] = {SCHEMA_INT(User, index), SCHEMA_STRING(User, username), SCHEMA_STRING(User, password),
                           SCHEMA_INT(User, privilege)};
// The root category comes first, followed by the list and then its element, each named after the
// field that leads to it.
const CategoryInfo kUserCats[] = {SCHEMA_CATEGORY("UserSetSetting", kUserSet, UserSet),
                                  SCHEMA_CATEGORY("userList", kUserList, UserList),
                                  SCHEMA_CATEGORY("users", kUser, User)};

void buildSchema()
{
    // All 40 names are in place before the first row takes a c_str(): ints at 0 to 9, texts at 10
    // to 19, groups at 20 to 39. A later push that reallocated would leave the rows with dangling
    // pointers.
    gNames.reserve(64);
    for (int i = 0; i < 10; ++i)
        gNames.push_back("n" + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        gNames.push_back("t" + std::to_string(i));
    for (int i = 0; i < 20; ++i)
        gNames.push_back("g" + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        gGroupRows.push_back({gNames[i].c_str(), uint32_t(offsetof(Group, num) + 4 * i), FIELD_INT, 4});
    // Text t3 is gNames[13] and sits at 40 + 16 * 3 = 88 within its group.
    for (int i = 0; i < 10; ++i)
        gGroupRows.push_back({gNames[10 + i].c_str(), uint32_t(offsetof(Group, text) + 16 * i), FIELD_STRING, 16});
    for (int i = 0; i < 20; ++i)
        gRootRows.push_back({gNames[20 + i].c_str(), uint32_t(sizeof(Group) * i), FIELD_NESTED, sizeof(Group)});
    gCats.push_back({"Big", uint32_t(gRootRows.size()), gRootRows.data(), sizeof(Big), ""});
    // The twenty group categories differ only in name and share one set of rows; the root row's
    // offset, 400 for g2, tells them apart in the record.
    for (int i = 0; i < 20; ++i)
        gCats.push_back({gNames[20 + i].c_str(), uint32_t(gGroupRows.size()), gGroupRows.data(), sizeof(Group), ""});
    gTable.push_back({"Big", uint32_t(gCats.size()), gCats.data()});
    gTable.push_back(SCHEMA_REPOSITORY("UserSetSetting", kUserCats));
    // Taken after both repositories are in, so the pointer stays valid.
    schema_use_table(gTable.data(), uint32_t(gTable.size()));
}

// Best of several rounds of `reps` timed calls; `prepare` runs untimed before each.
double usPerOp(int reps, const std::function<void()> &op, const std::function<void()> &prepare = nullptr)
{
    double best = 1e30;
    // Each round is averaged and the lowest average of five wins, so a round disturbed by other
    // work on the machine does not raise the result.
    for (int round = 0; round < 5; ++round) {
        double total = 0;
        for (int i = 0; i < reps; ++i) {
            if (prepare)
                prepare();
            // The clock starts after prepare, so refilling the user list is not charged to the
            // delete.
            auto start = std::chrono::steady_clock::now();
            op();
            total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
        best = std::min(best, total / reps);
    }
    return best;
}

void report(const char *what, double ours, double bare, double target)
{
    // A load of 90 us against 60 us of bare calls is a ratio of 1.5, right at the load target.
    bench_row::ratio(what, ours / bare, bench_row::at_most(target), "%.1f us, bare calls %.1f us", ours, bare);
}

std::string userKey(int slot, const char *field)
{
    return "UserSetSetting.userList.users" + std::to_string(slot) + "." + field;
}

void storeFullUserList()
{
    // The delete consumes one user, so this restores all 41 keys before each timed call; without
    // it the second repetition would start from a list of nine.
    nvram_set("UserSetSetting.userList.size", "10");
    for (int i = 0; i < 10; ++i) {
        nvram_set(userKey(i, "index").c_str(), std::to_string(i).c_str());
        nvram_set(userKey(i, "username").c_str(), ("user" + std::to_string(i)).c_str());
        nvram_set(userKey(i, "password").c_str(), ("pw" + std::to_string(i)).c_str());
        nvram_set(userKey(i, "privilege").c_str(), "1");
    }
}

}  // namespace

int main()
{
    // Only a warning: the run goes on against whatever store the environment provides.
    if (!getenv("CAM_ROOT"))
        fprintf(stderr, "repository_bench: CAM_ROOT is not set; run it through tools/isolate\n");
    buildSchema();
    // Has to come before the first output to stdout.
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    // Record of 400 keys.
    static Big big;
    std::vector<std::string> keys, values;
    // Fills the record and builds parallel key and value lists for the bare calls. Group 3, field
    // 12 becomes key "Big.g3.t2" with value "text-3-12", held in text[2].
    for (int g = 0; g < 20; ++g)
        for (int f = 0; f < 20; ++f) {
            keys.push_back("Big.g" + std::to_string(g) + "." + gNames[f]);
            if (f < 10) {
                big.g[g].num[f] = g * 100 + f;
                values.push_back(std::to_string(g * 100 + f));
            } else {
                snprintf(big.g[g].text[f - 10], 16, "text-%d-%d", g, f);
                values.push_back(big.g[g].text[f - 10]);
            }
        }
    // Stores all the keys once, untimed, so both load measurements read existing values.
    rl_setXXX("Big", &big, sizeof big);

    // Volatile, so the compiler cannot drop the bare reads as unused.
    volatile size_t sink = 0;
    double load = usPerOp(50, [&] { rl_getXXX("Big", &big, sizeof big); });
    double bareLoad = usPerOp(50, [&] {
        for (const std::string &k : keys)
            sink += nvram_safe_get(k.c_str())[0];
    });
    double save = usPerOp(20, [&] { rl_setXXX("Big", &big, sizeof big); });
    double bareSave = usPerOp(20, [&] {
        for (size_t i = 0; i < keys.size(); ++i)
            nvram_set(keys[i].c_str(), values[i].c_str());
    });

    // Delete user 5 of a full list of 10.
    std::vector<std::string> names, moved, from, tail;
    for (int i = 0; i < 10; ++i)
        names.push_back(userKey(i, "username"));
    // moved and from are matched by index: slots 5 to 8 take the four fields of slots 6 to 9,
    // which makes 16 pairs.
    for (int i = 5; i < 9; ++i)
        for (const char *f : {"index", "username", "password", "privilege"}) {
            moved.push_back(userKey(i, f));
            from.push_back(userKey(i + 1, f));
        }
    for (const char *f : {"index", "username", "password", "privilege"})
        tail.push_back(userKey(9, f));
    double del = usPerOp(
        20,
        [&] {
            UserSet u{};
            // The user to delete is given by name in the first slot of an otherwise zero record,
            // not by position.
            strcpy(u.userList.users[0].username, "user5");
            MapinfoTable t;
            initMapinfoTable(&t, LIST_DELETE, 10, _UserSetting_MapID_size, _UserSetting_MapID,
                             "UserSetSetting.userList");
            t.depthCapacity[0] = 10;
            rl_utilitybyExtraAction("UserSetSetting", &u, sizeof u, &t, 1);
        },
        storeFullUserList);
    double bareDel = usPerOp(
        20,
        [&] {
            // The bare version makes 1 + 10 + 16 = 27 reads and 16 + 4 + 1 = 21 writes.
            sink += nvram_safe_get("UserSetSetting.userList.size")[0];
            for (const std::string &k : names)
                sink += nvram_safe_get(k.c_str())[0];
            // The ascending order matters: slot 6 is copied down to slot 5 before slot 7
            // overwrites it.
            for (int i = 0; i < 16; ++i) {
                const char *v = nvram_safe_get(from[i].c_str());  // the next user's field
                nvram_set(moved[i].c_str(), v ? v : "");
            }
            for (const std::string &k : tail)
                nvram_set(k.c_str(), "");
            nvram_set("UserSetSetting.userList.size", "9");
        },
        storeFullUserList);

    report("settings load, 400 keys / bare", load, bareLoad, 1.5);
    report("settings save, 400 keys / bare", save, bareSave, 1.5);
    report("delete user 5 of 10 / bare", del, bareDel, 3.0);
    return 0;
}
