// Every record through the store and back with its own setter and getter:
// keyed bytes survive, bytes no key covers come back zero, whole-list saves
// keep exactly their slot count.
#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "record_pattern.h"
#include "settings/accessors.h"

namespace {

struct RoundTrip {
    const char *repository;
    size_t size;
    std::function<int(void *)> set, get;
    int savedSlots;  // elements a save writes per list; -1: no lists
};

// Hides the record type so that accessors of different types fit one table. The pointer given to
// the result must address at least sizeof(T) bytes, which checkRoundTrip ensures by sizing its
// buffers from RoundTrip::size.
template <class T>
std::function<int(void *)> call(int (*fn)(T *))
{
    return [fn](void *p) { return fn(static_cast<T *>(p)); };
}

std::vector<RoundTrip> plainCases()
{
    std::vector<RoundTrip> v;
// Expanded for the entries of the accessor list, so a record added there is tested without a
// change here.
#define RL_PLAIN_CASE(T, repo, set, get) v.push_back({repo, sizeof(T), call(set), call(get), -1});
    RL_PLAIN_ACCESSORS(RL_PLAIN_CASE)
#undef RL_PLAIN_CASE
    return v;
}

// Whole-record saves through a list action, with the slots each writes.
std::vector<RoundTrip> wholeSaveCases()
{
    // The last number is what the expected record is filled with, not the input: WIFISetting is
    // saved with every slot filled, yet must load with a count of 4 and zeros after the fourth
    // element.
    return {
        {"IPFilterSetting", sizeof(IPFilterSetting), call(rl_setIPFilter), call(rl_getIPFilter), 10},
        {"WIFISetting", sizeof(WIFISetting), call(rl_setWIFI), call(rl_getWIFI), 4},
        {"EmailSetting", sizeof(EmailSetting), call(rl_setEmailSetting), call(rl_getEmailSetting), -1},
        {"FTPSetting", sizeof(FTPSetting), call(rl_setFTPSetting), call(rl_getFTPSetting), -1},
        {"ConsumerEventSetting", sizeof(ConsumerEventSetting), call(rl_setConsumerEventSetting),
         call(rl_getConsumerEventSetting), -1},
        {"GPIOSetting", sizeof(GPIOSetting), call(rl_setGPIOSetting), call(rl_getGPIOSetting), 1},
        {"Msnbot", sizeof(Msnbot), call(rl_setMsnbot), call(rl_getMsnbot), 5},
        {"Event", sizeof(EventPolicySetting), call(rl_setEventPolicySetting), call(rl_getEventPolicySetting), 10},
    };
}

bool known(const char *repository)
{
    const DataInfo *d = nullptr;
    return getDataInfo(repository, &d) == 0;
}

// The three backgrounds separate the ways a record can go wrong: 0x5A coming back means an
// uncovered input byte was stored, 0xEE means the getter left a byte unwritten, and zero is what
// both should have become.
void checkRoundTrip(const RoundTrip &c)
{
    SCOPED_TRACE(c.repository);
    std::vector<unsigned char> in(c.size, 0x5A), out(c.size, 0xEE), want(c.size, 0);
    if (!known(c.repository)) {
        // No repository: nothing is stored and a load clears the record.
        EXPECT_EQ(c.set(in.data()), 1);
        EXPECT_EQ(c.get(out.data()), 1);
        EXPECT_EQ(out, want);
        return;
    }
    fillKeyed(c.repository, in.data(), -1);
    // Both fills agree on the slots they share because values follow from offsets, so the expected
    // record differs from the input only in its list counts, the slots past savedSlots and the
    // uncovered bytes.
    fillKeyed(c.repository, want.data(), c.savedSlots);
    ASSERT_EQ(c.set(in.data()), 0);
    ASSERT_EQ(c.get(out.data()), 0);
    for (size_t i = 0; i < c.size; ++i)
        if (out[i] != want[i]) {
            ADD_FAILURE() << "first difference at byte " << i << ": got " << (int)out[i] << ", want " << (int)want[i];
            break;
        }
}

class RoundTripTest : public StoreTest {};

TEST_F(RoundTripTest, PlainRecordsKeepKeyedBytesAndDropTheRest)
{
    startTrace();
    for (const RoundTrip &c : plainCases())
        checkRoundTrip(c);
    EXPECT_TRUE(trace("commit").empty()) << "only the commit request makes the store durable";
}

TEST_F(RoundTripTest, WholeListSavesKeepTheirSlotCount)
{
    for (const RoundTrip &c : wholeSaveCases())
        checkRoundTrip(c);
}

TEST_F(RoundTripTest, EventPolicySaveOfThreeRulesLoadsTenWithSevenEmpty)
{
    // make_unique value-initialises the record, so the slots not set below start out empty.
    auto in = std::make_unique<EventPolicySetting>();
    in->ruleList.size = 3;
    for (int i = 0; i < 3; ++i)
        snprintf(in->ruleList.cEntry[i].token, 128, "rule%d", i);
    // Slot 12 exists in the array of 15 but lies past the ten slots a save writes, so its text
    // must not reach the store.
    snprintf(in->ruleList.cEntry[12].token, 128, "beyond the saved slots");
    ASSERT_EQ(rl_setEventPolicySetting(in.get()), 0);
    // The stored size is the slot count of the save, not the 3 the caller put in the record.
    EXPECT_EQ(get("Event.ruleList.size"), "10");
    EXPECT_EQ(get("Event.ruleList.cEntry12.token"), "<missing>");

    auto out = std::make_unique<EventPolicySetting>();
    ASSERT_EQ(rl_getEventPolicySetting(out.get()), 0);
    EXPECT_EQ(out->ruleList.size, 10);
    EXPECT_STREQ(out->ruleList.cEntry[2].token, "rule2");
    // Slots 3 to 9 were saved empty and 10 to 14 were not saved; both groups must load as all zero
    // bytes.
    const EventRuleSetting empty = {};
    for (int i = 3; i < 15; ++i)
        EXPECT_EQ(memcmp(&out->ruleList.cEntry[i], &empty, sizeof empty), 0) << "rule " << i;
}

TEST_F(RoundTripTest, KeysKeepTheirStoredSpelling)
{
    // Keys other programs read or write directly, and the irregular ones.
    BasicNetworkSetting net = {};
    strcpy(net.hspa.password, "pin-secret");
    net.enabledIP2nd = 1;
    startTrace();
    ASSERT_EQ(rl_setBasicNetwork(&net), 0);
    EXPECT_EQ(get("BasicNetworkSetting.enabledIP2nd"), "1");
    // The hspa password is declared twice: written twice, read twice.
    const std::string pw = "BasicNetworkSetting.hspa.password";
    // Matches whole entries, with the operation name already stripped by trace(), so a "set" must
    // agree in key and value.
    auto count = [&](const std::vector<std::string> &ops, const std::string &what) {
        return std::count(ops.begin(), ops.end(), what);
    };
    EXPECT_EQ(count(trace("set"), pw + "=pin-secret"), 2);
    BasicNetworkSetting back = {};
    ASSERT_EQ(rl_getBasicNetwork(&back), 0);
    // The trace is not restarted after the save, so this total spans the save as well as the load.
    EXPECT_EQ(count(trace("get"), pw), 2);
    EXPECT_STREQ(back.hspa.password, "pin-secret");

    SambaSetting samba = {};
    strcpy(samba.workGroup, "WG");
    ASSERT_EQ(rl_setSambaSetting(&samba), 0);
    // The key prefix is the repository's name, which differs from the struct's: Samba for
    // SambaSetting, and EventHttp for EventHttpSetting below.
    EXPECT_EQ(get("Samba.workGroup"), "WG");

    EventHttpSetting http = {};
    strcpy(http.transport.destURL, "http://127.0.0.1/x");
    ASSERT_EQ(rl_setEventHttpSetting(&http), 0);
    EXPECT_EQ(get("EventHttp.transport.destURL"), "http://127.0.0.1/x");

    // Written straight to the store, bypassing any setter, so the getter has to look for exactly
    // these spellings.
    put("ModuleInfo.Sharpnes_module", "5");
    put("ModuleInfo.preAlarmEnabled", "1");
    ModuleInfo mi;
    // The nonzero fill makes the check of unmapped56 meaningful: its bytes are zero afterwards
    // only if the load clears them.
    memset(&mi, 0x77, sizeof mi);
    ASSERT_EQ(rl_getModuleinfo(&mi), 0);
    EXPECT_EQ(mi.Sharpnes_module, 5);
    EXPECT_EQ(mi.preAlarmEnabled, 1);
    const uint8_t zero4[4] = {};
    EXPECT_EQ(memcmp(mi.unmapped56, zero4, 4), 0);
}

}  // namespace
