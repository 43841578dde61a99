// List actions on a private store: the key set after each action.
#include "list_action.h"
#include "record_engine.h"
#include "result_codes.h"
#include "store_fixture.h"

#include <string.h>

#include <memory>

namespace {

// Runs list actions (add, update, delete, save all, reset) against a private store and compares
// the stored keys with what each action should leave. A ListUse describes how one list is
// addressed, and act turns it into a MapinfoTable and passes it with a record to
// rl_utilitybyExtraAction. The tests seed the store through earlier actions or by writing keys by
// hand, then check the return code and the keys. Single-entry actions take their entry from slot 0
// of the record, while a whole save reads the record slot by slot.
struct ListUse {
    const char *repository;
    int capacity;
    std::vector<int> depth;
    const MapIdName *ids;
    int idCount;
    const char *listPath;
};

// Builds a fresh table for each call, so no state carries over between actions except what is in
// the store. A caller that passes out gets the table as the action left it, which is how a test
// can read incomingCount.
int act(const ListUse &s, void *record, int action, MapinfoTable *out = nullptr)
{
    MapinfoTable t;
    initMapinfoTable(&t, action, s.capacity, s.idCount, s.ids, s.listPath);
    // The per-level capacities are set after initMapinfoTable so that they hold whatever it put
    // there. Depth {2, 3} means two entries in the outer list and three in the list nested inside
    // each.
    for (size_t i = 0; i < s.depth.size(); ++i)
        t.depthCapacity[i] = s.depth[i];
    int rc = rl_utilitybyExtraAction(s.repository, record, 0, &t, 1);
    if (out)
        *out = t;
    return rc;
}

const ListUse kUsers{"UserSetSetting",         10, {10}, _UserSetting_MapID, _UserSetting_MapID_size,
                     "UserSetSetting.userList"};
const ListUse kChannels{"ChannelSetSetting",
                        2,
                        {2},
                        _ChannelSetSetting_MapID,
                        _ChannelSetSetting_MapID_size,
                        "ChannelSetSetting.channelList"};
// This use and the next address the same repository with different identities. Here the path goes
// down to MDEntry and an entry is matched with its region coordinates; kMDByChannel stops at
// MDList and matches by channel alone.
const ListUse kRegions{"MD", 2, {2, 3}, _MD_MapID, _MD_MapID_size, "MD.MDList.MDEntry"};
const ListUse kMDByChannel{"MD", 2, {2, 3}, _MD1_MapID, _MD1_MapID_size, "MD.MDList"};
const ListUse kRules{"Event", 15, {15}, _EventRule_MapID, _EventRule_MapID_size, "Event.ruleList"};
// A whole save matches nothing, so it needs no identifying fields and no path. Its capacity is 10
// where kRules has 15, and the whole-save test depends on that difference.
const ListUse kRulesWhole{"Event", 10, {10}, nullptr, 0, nullptr};

class ListActions : public StoreTest {
protected:
    // The single-entry accessors put the entry in slot 0 of a zeroed record.
    int user(int action, const char *name, const char *password = "", int privilege = 0)
    {
        fx::UserSet u{};
        fx::User &e = u.userList.users[0];
        strcpy(e.username, name);
        strcpy(e.password, password);
        e.privilege = privilege;
        return act(kUsers, &u, action);
    }
    // Gives each user a password made from the name, so a later check can tell whose fields ended
    // up in a slot. A failed ASSERT leaves only this helper, and the calling test goes on.
    void storeUsers(const std::vector<std::string> &names)
    {
        for (const std::string &n : names)
            ASSERT_EQ(user(LIST_ADD, n.c_str(), ("pw-" + n).c_str(), 1), 0) << n;
    }
    // Reads just as many slots as the stored size says, so a wrong count shows up as a wrong list
    // of names. Slots past the count have to be checked separately.
    std::vector<std::string> storedUserNames()
    {
        std::vector<std::string> names;
        int n = atoi(get("UserSetSetting.userList.size").c_str());
        for (int i = 0; i < n; ++i)
            names.push_back(get("UserSetSetting.userList.users" + std::to_string(i) + ".username"));
        return names;
    }
};

TEST_F(ListActions, AddWritesTheEntryAtTheCountAndClearsTheSlotsAfterIt)
{
    ASSERT_EQ(user(LIST_ADD, "admin", "secret", 2), 0);
    KeySet expect{{"UserSetSetting.userList.size", "1"}};
    // One add into an empty list stores the size and four keys for each of the ten slots, 41 keys
    // in all. The index is 0 even in slot 0 because user() leaves that field zero.
    for (int i = 0; i < 10; ++i) {
        std::string p = "UserSetSetting.userList.users" + std::to_string(i) + ".";
        expect[p + "index"] = "0";
        expect[p + "username"] = i == 0 ? "admin" : "";
        expect[p + "password"] = i == 0 ? "secret" : "";
        expect[p + "privilege"] = i == 0 ? "2" : "0";
    }
    EXPECT_EQ(dump(""), expect);

    // The stored size is 1, so the new entry goes to slot 1 and the size becomes 2. Slot 0 must
    // keep its entry, as clearing starts after the new one.
    ASSERT_EQ(user(LIST_ADD, "bob", "b"), 0);
    EXPECT_EQ(get("UserSetSetting.userList.size"), "2");
    EXPECT_EQ(get("UserSetSetting.userList.users1.username"), "bob");
    EXPECT_EQ(get("UserSetSetting.userList.users0.username"), "admin");
}

TEST_F(ListActions, RefusalsWriteNothing)
{
    storeUsers({"u0", "u1", "u2"});
    const KeySet before = dump("");
    // An update or delete without a name returns RC_OK although nothing is written, so a zero
    // result alone does not prove a change. That is why each case also compares the whole store.
    struct Case {
        const char *what;
        int action;
        const char *name;
        int rc;
    };
    const Case cases[] = {
        {"add of a stored name", LIST_ADD, "u1", RC_NAME_EXISTS},
        {"add without a name", LIST_ADD, "", RC_FAILURE},
        {"update of a missing name", LIST_UPDATE, "zz", RC_NOT_FOUND},
        {"delete of a missing name", LIST_DELETE, "zz", RC_NOT_FOUND},
        {"names are case-sensitive", LIST_DELETE, "U1", RC_NOT_FOUND},
        {"update without a name", LIST_UPDATE, "", RC_OK},
        {"delete without a name", LIST_DELETE, "", RC_OK},
    };
    for (const Case &c : cases) {
        // The password and privilege passed here differ from the stored "pw-..." and 1, so a
        // refused action that still wrote something would show in the dump.
        EXPECT_EQ(user(c.action, c.name, "changed", 2), c.rc) << c.what;
        EXPECT_EQ(dump(""), before) << c.what;
    }
    // A record with no entry at all is no add either.
    fx::UserSet none{};
    EXPECT_EQ(act(kUsers, &none, LIST_ADD), RC_FAILURE);
    EXPECT_EQ(dump(""), before);
}

TEST_F(ListActions, FullListRefusesTheNextAdd)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("user" + std::to_string(i));
    storeUsers(names);
    const KeySet before = dump("");
    // The name is new, so it is the capacity of 10 that refuses it. Together with the last check
    // this fixes the order: the search for a stored name comes before the test for room.
    EXPECT_EQ(user(LIST_ADD, "eleventh"), RC_LIST_FULL);
    EXPECT_EQ(dump(""), before);
    // A stored name is refused as existing even when the list is full.
    EXPECT_EQ(user(LIST_ADD, "user3"), RC_NAME_EXISTS);
}

TEST_F(ListActions, DeleteCompactsTheListInOrder)
{
    struct Case {
        std::vector<std::string> stored;
        const char *gone;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {{"u0", "u1", "u2", "u3", "u4"}, "u2", {"u0", "u1", "u3", "u4"}},
        {{"u0", "u1", "u2", "u3", "u4"}, "u0", {"u1", "u2", "u3", "u4"}},
        {{"u0", "u1", "u2", "u3", "u4"}, "u4", {"u0", "u1", "u2", "u3"}},
        {{"only"}, "only", {}},
    };
    for (const Case &c : cases) {
        // Each case needs an empty store. Without this call the second case would try to add u0
        // while it is still stored from the first, and storeUsers would fail with RC_NAME_EXISTS.
        SetUp();
        storeUsers(c.stored);
        ASSERT_EQ(user(LIST_DELETE, c.gone), 0) << c.gone;
        EXPECT_EQ(storedUserNames(), c.left) << c.gone;
        // Each survivor keeps its own fields; the vacated slot is cleared.
        for (size_t i = 0; i < c.left.size(); ++i) {
            std::string p = "UserSetSetting.userList.users" + std::to_string(i) + ".";
            EXPECT_EQ(get(p + "password"), "pw-" + c.left[i]);
            EXPECT_EQ(get(p + "privilege"), "1");
        }
        // The first free slot has the same number as the count of survivors. Deleting u2 from five
        // leaves four, so users4 must be empty; deleting the sole user leaves none, so users0 must
        // be.
        std::string tail = "UserSetSetting.userList.users" + std::to_string(c.left.size()) + ".";
        EXPECT_EQ(get(tail + "username"), "") << c.gone;
        EXPECT_EQ(get(tail + "password"), "") << c.gone;
        EXPECT_EQ(get(tail + "privilege"), "0") << c.gone;
    }
}

TEST_F(ListActions, UpdateRewritesOnlyTheMatchedSlot)
{
    storeUsers({"u0", "u1", "u2"});
    // Starting from the full dump and changing two keys proves that the other slots, the size and
    // the index stay as they were. Privilege goes from 1 to 0, so a zero in the record is written
    // and does not mean "keep the old value".
    KeySet expect = dump("");
    ASSERT_EQ(user(LIST_UPDATE, "u1", "new", 0), 0);
    expect["UserSetSetting.userList.users1.password"] = "new";
    expect["UserSetSetting.userList.users1.privilege"] = "0";
    EXPECT_EQ(dump(""), expect);

    // An update with no entries to consider changed nothing: 8.
    ListUse none = kUsers;
    // The name u2 is stored, but with a capacity of 0 no slot is compared with it. The result
    // therefore differs from RC_NOT_FOUND, which reports a search that ran and found nothing.
    none.capacity = 0;
    fx::UserSet u{};
    strcpy(u.userList.users[0].username, "u2");
    EXPECT_EQ(act(none, &u, LIST_UPDATE), RC_REPOSITORY_ERROR);
    EXPECT_EQ(dump(""), expect);
}

TEST_F(ListActions, KeyedActionWithoutIdentifyingFields)
{
    fx::UserSet u{};
    strcpy(u.userList.users[0].username, "x");
    ListUse noIds = kUsers;
    // A keyed action needs both a field table and a count above zero. The null pointer and the
    // zero count are tried apart, and either one gives RC_NO_MAPID before anything is stored.
    noIds.ids = nullptr;
    for (int action : {LIST_ADD, LIST_UPDATE, LIST_DELETE})
        EXPECT_EQ(act(noIds, &u, action), RC_NO_MAPID);
    noIds.ids = _UserSetting_MapID;
    noIds.idCount = 0;
    EXPECT_EQ(act(noIds, &u, LIST_ADD), RC_NO_MAPID);
    EXPECT_EQ(act(kUsers, &u, 1), RC_FAILURE);
    EXPECT_TRUE(dump("").empty());
    EXPECT_EQ(rl_utilitybyExtraAction("Light", &u, sizeof u, nullptr, 1), RC_FAILURE);
}

TEST_F(ListActions, ChannelZeroCanBeFoundRefusedUpdatedAndDeleted)
{
    // Channels are matched by index, and 0 is a real index here, unlike an empty user name, which
    // means no entry. The channel name is plain data and may differ or be empty in a lookup.
    auto channel = [&](int action, int index, const char *name) {
        fx::ChannelSet c{};
        c.channelList.channels[0].index = index;
        strcpy(c.channelList.channels[0].name, name);
        c.channelList.channels[0].video.enabled = 1;
        return act(kChannels, &c, action);
    };
    ASSERT_EQ(channel(LIST_ADD, 0, "main"), 0);
    ASSERT_EQ(channel(LIST_ADD, 1, "sub"), 0);
    EXPECT_EQ(get("ChannelSetSetting.channelList.size"), "2");
    // Both slots are in use by now, so this again shows that a duplicate is reported before a full
    // list. The different name "again" does not make it a different channel.
    EXPECT_EQ(channel(LIST_ADD, 0, "again"), RC_NAME_EXISTS);
    EXPECT_EQ(channel(LIST_UPDATE, 0, "renamed"), 0);
    EXPECT_EQ(get("ChannelSetSetting.channelList.channels0.name"), "renamed");
    ASSERT_EQ(channel(LIST_DELETE, 0, ""), 0);
    EXPECT_EQ(get("ChannelSetSetting.channelList.size"), "1");
    EXPECT_EQ(get("ChannelSetSetting.channelList.channels0.index"), "1");
    EXPECT_EQ(get("ChannelSetSetting.channelList.channels0.name"), "sub");
    // Channel 1 has moved to slot 0 and the size is 1. A zero index left in a slot past the count
    // must not pass for a stored channel 0.
    EXPECT_EQ(channel(LIST_DELETE, 0, ""), RC_NOT_FOUND);
}

// Each inner vector must hold four numbers in the order x, y, x1, y1, and there may be no more
// regions than the record has slots, since neither is checked. An empty list gives an entry
// identified by its channel alone.
fx::MD regionEntry(int channel, std::vector<std::vector<int>> regions)
{
    fx::MD md{};
    fx::MDItem &e = md.MDList.MDEntry[0];
    e.channelIndex = channel;
    e.enabled = 1;
    e.detectionInterval = 5;
    e.MDRList.size = int32_t(regions.size());
    for (size_t i = 0; i < regions.size(); ++i) {
        fx::Region &r = e.MDRList.regionEntry[i];
        r.x = regions[i][0], r.y = regions[i][1], r.x1 = regions[i][2], r.y1 = regions[i][3];
        r.sensitivity = 50;
    }
    return md;
}

TEST_F(ListActions, RegionKeysKeepTheirValuesApartAndCountZero)
{
    fx::MD first = regionEntry(1, {{0, 0, 40, 30}});
    MapinfoTable t;
    ASSERT_EQ(act(kRegions, &first, LIST_ADD, &t), 0);
    EXPECT_EQ(t.incomingCount, 1);
    EXPECT_EQ(get("MD.MDList.MDEntry0.MDRList.regionEntry0.x1"), "40");
    EXPECT_EQ(get("MD.MDList.MDEntry0.MDRList.regionEntry0.sensitivity"), "50");

    // The region at x=0,y=0 is found, so the same add is refused.
    put({{"MD.MDList.size", "1"}});
    fx::MD same = regionEntry(1, {{0, 0, 40, 30}});
    EXPECT_EQ(act(kRegions, &same, LIST_ADD), RC_NAME_EXISTS);

    // (1,23,...) and (12,3,...) are different regions.
    SetUp();
    // Written without separators, 1,23,5,7 and 12,3,5,7 both read 12357, so a match on joined
    // digits would take them for the same region. The leading zeros in "007" check that stored
    // text is compared by its numeric value.
    put({{"MD.MDList.size", "1"},
         {"MD.MDList.MDEntry0.MDRList.size", "1"},
         {"MD.MDList.MDEntry0.MDRList.regionEntry0.x", "1"},
         {"MD.MDList.MDEntry0.MDRList.regionEntry0.y", "23"},
         {"MD.MDList.MDEntry0.MDRList.regionEntry0.x1", "5"},
         {"MD.MDList.MDEntry0.MDRList.regionEntry0.y1", "007"}});
    fx::MD other = regionEntry(1, {{12, 3, 5, 7}});
    fx::MD equal = regionEntry(1, {{1, 23, 5, 7}});
    EXPECT_EQ(act(kRegions, &equal, LIST_ADD), RC_NAME_EXISTS);  // stored "007" is 7
    EXPECT_EQ(act(kRegions, &other, LIST_ADD), 0);
}

// Stores one motion entry with its regions by hand.
void storeMDEntry(int slot, int channel, const std::vector<std::vector<int>> &regions)
{
    std::string p = "MD.MDList.MDEntry" + std::to_string(slot);
    StoreTest::put({{p + ".channelIndex", std::to_string(channel)},
                    {p + ".enabled", "1"},
                    {p + ".detectionInterval", "5"},
                    {p + ".MDRList.size", std::to_string(regions.size())}});
    // The order must match the numbers in each region vector, because the inner loop pairs them by
    // position.
    const char *names[] = {"x", "y", "x1", "y1"};
    for (size_t r = 0; r < regions.size(); ++r)
        for (int f = 0; f < 4; ++f)
            StoreTest::put(
                {{p + ".MDRList.regionEntry" + std::to_string(r) + "." + names[f], std::to_string(regions[r][f])}});
}

// A record with room behind it, to see that nothing is written past it.
struct GuardedMD {
    // The record must stay the first member, since the guard catches an overrun only when it lies
    // behind it.
    fx::MD md;
    char guard[8192];
    // Relies on the guard starting as zeros, which make_unique ensures by value-initialising the
    // object. Any byte that is no longer zero then counts as a write past the record.
    bool intact() const
    {
        for (char c : guard)
            if (c)
                return false;
        return true;
    }
};

TEST_F(ListActions, DeleteByChannelMovesNestedRegionsDown)
{
    storeMDEntry(0, 0, {{0, 0, 100, 200}, {1, 2, 3, 4}, {5, 6, 7, 8}});
    // Regions 1 and 2 equal those of entry 0, so it is region 0, with y 20 and y1 202, that shows
    // which entry ended up in slot 0 after the delete.
    storeMDEntry(1, 2, {{2, 20, 102, 202}, {1, 2, 3, 4}, {5, 6, 7, 8}});
    storeMDEntry(2, 3, {{3, 30, 103, 203}});
    put({{"MD.MDList.size", "2"}});  // channel 3 lies beyond the count (and beyond capacity 2)

    auto g = std::make_unique<GuardedMD>();
    g->md = regionEntry(0, {});
    ASSERT_EQ(act(kMDByChannel, &g->md, LIST_DELETE), 0);
    EXPECT_TRUE(g->intact());

    EXPECT_EQ(get("MD.MDList.size"), "1");
    EXPECT_EQ(get("MD.MDList.MDEntry0.channelIndex"), "2");
    EXPECT_EQ(get("MD.MDList.MDEntry0.MDRList.size"), "3");
    EXPECT_EQ(get("MD.MDList.MDEntry0.MDRList.regionEntry0.y"), "20");
    EXPECT_EQ(get("MD.MDList.MDEntry0.MDRList.regionEntry0.y1"), "202");
    EXPECT_EQ(get("MD.MDList.MDEntry0.MDRList.regionEntry2.x1"), "7");
    // The vacated slot is cleared down to its nested regions, not just at its channel. A leftover
    // region would otherwise reappear when a new entry took the slot.
    EXPECT_EQ(get("MD.MDList.MDEntry1.channelIndex"), "0");
    EXPECT_EQ(get("MD.MDList.MDEntry1.MDRList.regionEntry0.x1"), "0");
    EXPECT_EQ(get("MD.MDList.MDEntry2.channelIndex"), "3");  // never walked
}

TEST_F(ListActions, DeleteReloadNeverWalksPastTheRecord)
{
    // Stored counts that disagree with the record: a missing region count and
    // a huge one.  The reload stays inside the 5 region slots of each entry.
    put({{"MD.MDList.size", "2"},
         {"MD.MDList.MDEntry0.channelIndex", "7"},
         {"MD.MDList.MDEntry1.channelIndex", "8"},
         {"MD.MDList.MDEntry1.MDRList.size", "100000"},
         {"MD.MDList.MDEntry1.MDRList.regionEntry4.x", "44"}});
    auto g = std::make_unique<GuardedMD>();
    g->md = regionEntry(7, {});
    ASSERT_EQ(act(kMDByChannel, &g->md, LIST_DELETE), 0);
    EXPECT_TRUE(g->intact());
    EXPECT_EQ(get("MD.MDList.size"), "1");
    EXPECT_EQ(get("MD.MDList.MDEntry0.channelIndex"), "8");
    // The delete loads stored entries into the caller's record, so slot 1, passed in as zeros, now
    // holds what was stored there. The count of 100000 is cut to 5 and the last region slot is
    // still read. Callers must not expect the record to come back unchanged.
    EXPECT_EQ(g->md.MDList.MDEntry[1].MDRList.size, 5);
    EXPECT_EQ(g->md.MDList.MDEntry[1].MDRList.regionEntry[4].x, 44);
}

TEST_F(ListActions, WholeSaveStoresEverySlotAndResetClearsAll)
{
    auto event = std::make_unique<fx::Event>();
    for (int i = 0; i < 3; ++i) {
        fx::Rule &r = event->ruleList.cEntry[i];
        r.enabled = 1;
        snprintf(r.token, sizeof r.token, "rule%d", i);
        strcpy(r.mail.receiver, "ops@example.invalid");
    }
    event->ruleList.cEntry[12].enabled = 1;  // beyond the 10 slots a whole save writes
    ASSERT_EQ(act(kRulesWhole, event.get(), LIST_SAVE_ALL), 0);
    KeySet keys = dump("Event.");
    // The stored size is the capacity of the whole save, not the three rules that were filled in.
    // Empty slots therefore count as used for later adds.
    EXPECT_EQ(keys["Event.ruleList.size"], "10");
    // One size key plus five keys for each of ten slots makes 51. This check comes before the
    // lookups below because operator[] on a map inserts a missing key, and would hide an absent
    // cEntry9 behind an empty text.
    EXPECT_EQ(keys.size(), 1u + 10 * 5);
    EXPECT_EQ(keys["Event.ruleList.cEntry2.token"], "rule2");
    EXPECT_EQ(keys["Event.ruleList.cEntry2.mail.receiver"], "ops@example.invalid");
    EXPECT_EQ(keys["Event.ruleList.cEntry9.token"], "");
    EXPECT_EQ(keys.count("Event.ruleList.cEntry10.token"), 0u);

    // Only five keyed adds fit after that: the size says 10 of 15.
    fx::Event one{};
    strcpy(one.ruleList.cEntry[0].token, "keyed");
    ASSERT_EQ(act(kRules, &one, LIST_ADD), 0);
    EXPECT_EQ(get("Event.ruleList.size"), "11");
    EXPECT_EQ(get("Event.ruleList.cEntry10.token"), "keyed");
    EXPECT_EQ(act(kRules, &one, LIST_ADD), RC_NAME_EXISTS);

    fx::Event zero{};
    ASSERT_EQ(act(kRules, &zero, LIST_RESET), 0);
    // The key name decides what a cleared value looks like: the token and the mail fields are text
    // and become empty, while the others, the size included, become "0".
    for (const auto &kv : dump("Event.")) {
        bool text = kv.first.find(".token") != std::string::npos || kv.first.find(".mail.") != std::string::npos;
        EXPECT_EQ(kv.second, text ? "" : "0") << kv.first;
    }
    EXPECT_EQ(get("Event.ruleList.size"), "0");
    EXPECT_EQ(get("Event.ruleList.cEntry14.token"), "");  // reset reaches every slot of its capacity
}

TEST_F(ListActions, UpdateAndDeleteByTokenInARuleList)
{
    for (const char *tok : {"a", "b", "c"}) {
        fx::Event e{};
        strcpy(e.ruleList.cEntry[0].token, tok);
        e.ruleList.cEntry[0].snapshotInterval = 3;
        strcpy(e.ruleList.cEntry[0].mail.subject, tok);
        ASSERT_EQ(act(kRules, &e, LIST_ADD), 0) << tok;
    }
    fx::Event e{};
    strcpy(e.ruleList.cEntry[0].token, "b");
    strcpy(e.ruleList.cEntry[0].mail.subject, "changed");
    ASSERT_EQ(act(kRules, &e, LIST_UPDATE), 0);
    EXPECT_EQ(get("Event.ruleList.cEntry1.mail.subject"), "changed");
    // The record left snapshotInterval at zero, and the update stores that over the earlier 3. An
    // update replaces the whole entry, so a caller has to fill in the fields it wants to keep.
    EXPECT_EQ(get("Event.ruleList.cEntry1.snapshotInterval"), "0");
    EXPECT_EQ(get("Event.ruleList.cEntry2.mail.subject"), "c");

    // The record still carries the subject "changed" from the update, but the token alone picks
    // the entry to delete. Entries b and c then move down one slot with their own subject and
    // interval.
    strcpy(e.ruleList.cEntry[0].token, "a");
    ASSERT_EQ(act(kRules, &e, LIST_DELETE), 0);
    EXPECT_EQ(get("Event.ruleList.size"), "2");
    EXPECT_EQ(get("Event.ruleList.cEntry0.token"), "b");
    EXPECT_EQ(get("Event.ruleList.cEntry0.mail.subject"), "changed");
    EXPECT_EQ(get("Event.ruleList.cEntry1.token"), "c");
    EXPECT_EQ(get("Event.ruleList.cEntry1.snapshotInterval"), "3");
    EXPECT_EQ(get("Event.ruleList.cEntry2.token"), "");
}

}  // namespace
