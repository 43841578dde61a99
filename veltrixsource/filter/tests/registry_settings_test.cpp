// The filter's per-user settings groups as a host sees them in the registry: the
// filter is made from its DLL, released, and the values are read back with the
// system's own "reg query".
#include "graph_helpers.h"

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "guids.h"

namespace {

using testgraph::Ptr;
using testgraph::WindowsPath;

// The same key in two spellings: the registry functions take the hive as a separate argument,
// while the reg command wants it in the path.
const char kRoot[] = "Software\\Veltrix\\VeltrixSource";
const char kRootForReg[] = "HKCU\\Software\\Veltrix\\VeltrixSource";

HRESULT MakeFilter(IBaseFilter **out) { return testgraph::CreateFilterFromModule(out); }

// One filter made and released: it loads the groups, then saves them.
void FilterRound()
{
    Ptr<IBaseFilter> f;
    // A failed assertion returns from this helper only, so the calling test goes on and compares
    // whatever the registry then holds.
    ASSERT_EQ(MakeFilter(f.put()), S_OK);
}

using Values = std::map<std::string, std::pair<std::string, std::string>>;  // "group\name" -> type, text

// Every value under the filter's key, as "reg query /s" prints it.
Values RegQuery()
{
    // Stays empty when the command cannot be started, so a test that looks up its expected values
    // fails on the first one.
    Values out;
    std::string cmd = std::string("reg query ") + kRootForReg + " /s";
    FILE *p = _popen(cmd.c_str(), "r");
    if (!p)
        return out;
    std::string group, line;
    char buf[4096];
    // A key line starts with HKEY_ and names the group for the value lines after it. Under a key
    // ending in \Main, the line "    Pages    REG_SZ    5" has its type separator at 9, so the
    // name is the 5 characters from 4, the type runs from 13 to 19 and the text starts at 23. The
    // entry becomes "Main\Pages" with REG_SZ and 5.
    while (std::fgets(buf, sizeof buf, p)) {
        line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("HKEY_", 0) == 0) {
            size_t slash = line.rfind('\\');
            group = line.substr(slash + 1);
            continue;
        }
        if (line.rfind("    ", 0) != 0)
            continue;
        // Looking for the spaces together with REG_ lets a name contain runs of spaces itself; the
        // search starts behind the indent.
        size_t type = line.find("    REG_", 4);
        if (type == std::string::npos)
            continue;
        std::string name = line.substr(4, type - 4);
        size_t typeEnd = line.find("    ", type + 4);
        std::string typeName = line.substr(type + 4,
                                           typeEnd == std::string::npos ? std::string::npos : typeEnd - type - 4);
        // An empty value gives an empty text whether or not a separator follows its type.
        std::string text = typeEnd == std::string::npos ? "" : line.substr(typeEnd + 4);
        out[group + "\\" + name] = {typeName, text};
    }
    _pclose(p);
    return out;
}

// Reads the expected values from a comma-separated file of group, name and text, in the same form
// as RegQuery returns so that entries compare directly. Only the first two commas split a line, so
// the text may contain commas. Each default is expected as REG_SZ, numbers included.
Values Defaults()
{
    Values out;
    std::ifstream csv(VLTX_REGISTRY_DEFAULTS);
    std::string line;
    std::getline(csv, line);  // header
    while (std::getline(csv, line)) {
        size_t a = line.find(','), b = line.find(',', a + 1);
        out[line.substr(0, a) + "\\" + line.substr(a + 1, b - a - 1)] = {"REG_SZ", line.substr(b + 1)};
    }
    return out;
}

void SetText(const std::string &group, const char *name, const std::string &text, DWORD type = REG_SZ)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kRoot) + "\\" + group).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, which belongs to the stored data of a registry string.
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

std::string GetText(const std::string &group, const char *name)
{
    char buf[8192] = {};
    DWORD size = sizeof buf - 1;
    // A missing value, one of another type and one too long for the buffer all give the marker
    // text, which keeps them apart from a value that is stored but empty.
    if (RegGetValueA(HKEY_CURRENT_USER, (std::string(kRoot) + "\\" + group).c_str(), name, RRF_RT_REG_SZ, nullptr, buf,
                     &size) != ERROR_SUCCESS)
        return "<missing>";
    return buf;
}

ULONG PageCount(IBaseFilter *f)
{
    Ptr<ISpecifyPropertyPages> pages;
    if (FAILED(f->QueryInterface(IID_ISpecifyPropertyPages, pages.pv())))
        return 0;
    CAUUID list = {};
    if (FAILED(pages->GetPages(&list)))
        return 0;
    // The array was allocated by the filter and belongs to the caller. The count lies in the local
    // structure and stays valid after the free.
    CoTaskMemFree(list.pElems);
    return list.cElems;
}

class ComEnv : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};
// Registered while globals are initialised, so COM is ready before the first test runs. The test
// framework takes ownership of the object and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new ComEnv);

// First in this program: nothing of the filter is loaded yet.
TEST(RegistryGroups, FirstRunWritesEveryValueWithItsDefault)
{
    // Clears what an earlier run left, so that the values and the folder checked below come from
    // this one filter.
    RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
    RemoveDirectoryA("c:\\input");
    FilterRound();
    Values got = RegQuery();
    Values want = Defaults();
    // Guards the comparison: with a file that is missing or cut short, the loop below would
    // compare too little and still pass.
    ASSERT_EQ(want.size(), 85u);
    for (const auto &w : want) {
        SCOPED_TRACE(w.first);
        auto g = got.find(w.first);
        ASSERT_NE(g, got.end());
        EXPECT_EQ(g->second, w.second);
    }
    // The other direction: a value the filter writes without an entry in the defaults file fails
    // here.
    for (const auto &g : got)
        EXPECT_TRUE(want.count(g.first)) << "unexpected value " << g.first;
    DWORD attributes = GetFileAttributesA("c:\\input");
    // Needed besides the directory check, because INVALID_FILE_ATTRIBUTES has all bits set and
    // would pass that one too.
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What a stored text loads as, seen in what the next save writes back.
TEST(RegistryGroups, StoredTextsLoadAndSaveBack)
{
    // The lengths lie on both sides of the limit: 255 characters come back whole, while 256 and
    // 300 are dropped for the default.
    const std::string longText(300, 'x');
    const std::string text255(255, 'd'), text256(256, 'd');
    struct Case {
        const char *group, *name;
        std::string stored, saved;
    } cases[] = {
        {"Main", "Source", "1", "0"},  // a kind this build does not offer reads as USB
        {"Main", "Source", "2", "2"},
        {"Main", "Source", "9", "0"},
        {"USB", "InputDir", longText, "c:\\input\\"},     // too long: the default
        {"USB", "InputDir", "c:\\input", "c:\\input\\"},  // the folder ends with a backslash
        {"Main", "OutputDir", text255, text255},          // the longest text kept
        {"Main", "OutputDir", text256, ""},
        {"Osd", "H264OsdHeight", "40", "40"},
        {"Osd", "H264OsdY", "20", "20"},
        {"Osd", "H264OsdY", "70000", "4464"},  // 16 bits kept
        {"Osd", "MJPEGOsdLogoX", "-3", "-3"},
        {"Osd", "H264OsdTextStr", std::string(40, 't'), std::string(31, 't')},
        {"Osd", "H264OsdFlags", "-1073741817", "-1073741817"},
        {"File", "FrameRate", "12abc", "12"},
        {"File", "FrameRate", "junk", "0"},
        {"USB", "H264Bitrate", "", "0"},
    };
    // No filter is alive between rounds, so each one really loads the stored text before it saves.
    // The number cases show the conversion: 70000 keeps its low 16 bits, 70000 - 65536 = 4464;
    // "12abc" gives its leading digits; "junk" and an empty text give 0 instead of the default.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.group) + "\\" + c.name + " = " + c.stored.substr(0, 20));
        SetText(c.group, c.name, c.stored);
        FilterRound();
        EXPECT_EQ(GetText(c.group, c.name), c.saved);
    }
    // The thread test further down compares the registry with the defaults, so changed values are
    // put back. InputDir needs nothing, since its last case already saved the default.
    SetText("Main", "Source", "2");
    SetText("Main", "OutputDir", "");
    SetText("Osd", "H264OsdY", "0");
    SetText("Osd", "MJPEGOsdLogoX", "0");
    SetText("Osd", "H264OsdTextStr", "H.264");
    SetText("File", "FrameRate", "30");
    SetText("USB", "H264Bitrate", "1000");
}

TEST(RegistryGroups, PagesOfferedFollowTheMainGroup)
{
    struct Case {
        const char *pages;
        ULONG count;  // the Setting page is always offered
    } cases[] = {{"5", 3}, {"0", 1}, {"1", 2}, {"7", 4}, {"8", 1}};
    // The low three bits of Pages each add one page to the one always there: 5 is binary 101 and
    // gives 1 + 2 = 3, 7 gives 4. The 8 sets none of these bits and leaves 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pages);
        SetText("Main", "Pages", c.pages);
        Ptr<IBaseFilter> f;
        ASSERT_EQ(MakeFilter(f.put()), S_OK);
        EXPECT_EQ(PageCount(f.p), c.count);
    }
    SetText("Main", "Pages", "5");
}

TEST(RegistryGroups, NewFilterKeepsWhatALiveFilterLoaded)
{
    SetText("Main", "Pages", "5");
    Ptr<IBaseFilter> first;
    ASSERT_EQ(MakeFilter(first.put()), S_OK);
    // Changed behind the live filter's back: a second filter does not reload.
    SetText("Main", "Pages", "1");
    {
        Ptr<IBaseFilter> second;
        ASSERT_EQ(MakeFilter(second.put()), S_OK);
        // Three pages belong to the 5 in memory; had the stored 1 been read, there would be two.
        EXPECT_EQ(PageCount(second.p), 3u);
    }
    EXPECT_EQ(GetText("Main", "Pages"), "5");  // saved from memory as the first filter holds it
    // This release saves the 5 once more, so the 1 has to be written after it. Set before, it
    // would be overwritten and the next filter would load 5.
    first.reset();
    SetText("Main", "Pages", "1");
    {
        Ptr<IBaseFilter> later;  // none alive: loads again
        ASSERT_EQ(MakeFilter(later.put()), S_OK);
        EXPECT_EQ(PageCount(later.p), 2u);
    }
    SetText("Main", "Pages", "5");
}

// Reverses the stored form of the key: two hex digits make one byte, and the system then decrypts
// the bytes for the current user. The flag makes the call fail where it would otherwise prompt, so
// a test run cannot hang on a dialog. The result has no terminator, hence the explicit length, and
// its buffer is freed with LocalFree.
std::string Unprotect(const std::string &hex)
{
    std::vector<BYTE> blob;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        blob.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()}, out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return "<not protected>";
    std::string clear(reinterpret_cast<char *>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return clear;
}

TEST(RegistryGroups, SrtpKeyIsStoredOnlyProtected)
{
    const std::string key = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDD";
    // A key stored in the clear earlier is taken as it stands, then saved protected.
    SetText("Stream", "SRTPKey", key);
    FilterRound();
    std::string stored = GetText("Stream", "SRTPKey");
    EXPECT_EQ(stored.find(key), std::string::npos);
    // Makes sure the second round below really tests a text beyond the 255 characters at which
    // other values are cut off.
    EXPECT_GT(stored.size(), 255u);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(Unprotect(stored), key);
    // Loaded whole although longer than any other value: the same key comes back.
    FilterRound();
    // The protected text may differ from the one saved before, since encrypting the same data
    // twice gives different bytes. Therefore the decrypted keys are compared and not the stored
    // texts.
    stored = GetText("Stream", "SRTPKey");
    EXPECT_EQ(stored.find(key), std::string::npos);
    EXPECT_EQ(Unprotect(stored), key);
    // Searches the values of every group, so a copy of the clear key under another name is found
    // as well.
    for (const auto &v : RegQuery())
        EXPECT_EQ(v.second.second.find(key), std::string::npos) << v.first;
    // An empty key is stored as an empty text, not as protected data. This also puts the default
    // back for the tests that follow.
    SetText("Stream", "SRTPKey", "");
    FilterRound();
    EXPECT_EQ(GetText("Stream", "SRTPKey"), "");
}

// Calls a COM method by its position in the interface's function table, without a declaration of
// the interface. Slots count from 0 and the first three belong to IUnknown, so an interface's own
// methods start at 3. The signature is built from the argument types exactly as passed and nothing
// checks it: an int where the method takes a pointer or a 64-bit value would give a wrong call.
template <typename... A>
HRESULT Call(IUnknown *itf, int slot, A... a)
{
    using Fn = HRESULT(STDMETHODCALLTYPE *)(void *, A...);
    return reinterpret_cast<Fn>((*reinterpret_cast<void ***>(itf))[slot])(itf, a...);
}

const GUID kUsbId = {0xFD54DC0A, 0x6E47, 0x4915, {0xAC, 0x95, 0xE8, 0x44, 0xD9, 0x9C, 0xC9, 0x5F}};
const GUID kStreamId = {0xF1270B8A, 0xC39B, 0x4643, {0x93, 0x14, 0x8F, 0xF8, 0x3C, 0xC0, 0x4D, 0x92}};

TEST(RegistryGroups, ValuesSetThroughTheInterfacesReachTheNextFilter)
{
    const std::string key = "FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221";
    {
        Ptr<IBaseFilter> f;
        ASSERT_EQ(MakeFilter(f.put()), S_OK);
        // Declared as IUnknown, but each holds the pointer returned for its own id. Call depends
        // on that, because the slots are counted in that interface's table.
        Ptr<IUnknown> usb, stream;
        ASSERT_EQ(f->QueryInterface(kUsbId, usb.pv()), S_OK);
        ASSERT_EQ(f->QueryInterface(kStreamId, stream.pv()), S_OK);
        EXPECT_EQ(Call(usb.p, 10, 2500), S_OK);            // H.264 bit rate
        EXPECT_EQ(Call(usb.p, 18, 1, 3, 0), S_OK);         // audio type, rate, channels
        EXPECT_EQ(Call(stream.p, 6, key.c_str()), S_OK);   // SRTP key
        EXPECT_EQ(GetText("USB", "H264Bitrate"), "1000");  // not before the filter goes
    }
    // The block has released usb, stream and f. All three references keep the filter alive, and
    // the values are saved only when the last one goes.
    EXPECT_EQ(GetText("USB", "H264Bitrate"), "2500");
    EXPECT_EQ(GetText("USB", "AudioSampleRate"), "3");
    EXPECT_EQ(GetText("USB", "AudioChannelNum"), "0");
    std::string stored = GetText("Stream", "SRTPKey");
    EXPECT_EQ(stored.find(key), std::string::npos);
    EXPECT_EQ(Unprotect(stored), key);
    {
        Ptr<IBaseFilter> f;
        ASSERT_EQ(MakeFilter(f.put()), S_OK);
        Ptr<IUnknown> usb, stream;
        ASSERT_EQ(f->QueryInterface(kUsbId, usb.pv()), S_OK);
        ASSERT_EQ(f->QueryInterface(kStreamId, stream.pv()), S_OK);
        // The filter made here has loaded from the registry, so slots 9 and 5 must return what
        // slots 10 and 6 set on the previous one.
        int v = 0;
        EXPECT_EQ(Call(usb.p, 9, &v), S_OK);
        EXPECT_EQ(v, 2500);
        char text[256] = {};
        EXPECT_EQ(Call(stream.p, 5, text, 256), S_OK);
        EXPECT_EQ(std::string(text), key);
        // Puts the defaults back through the same setters; they reach the registry when the block
        // ends.
        EXPECT_EQ(Call(usb.p, 10, 1000), S_OK);
        EXPECT_EQ(Call(usb.p, 18, 0, 0, 2), S_OK);
        EXPECT_EQ(Call(stream.p, 6, ""), S_OK);
    }
    EXPECT_EQ(GetText("Stream", "SRTPKey"), "");
}

// Four threads make and release 25 filters each, so loading and saving overlap while the number of
// live filters keeps falling and rising. The registry must still hold the defaults afterwards,
// which relies on the earlier tests having restored what they changed.
TEST(RegistryGroups, FiltersMadeOnFourThreadsCorruptNoValue)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < 25; ++i) {
                IBaseFilter *f = nullptr;
                if (MakeFilter(&f) != S_OK || !f)
                    ++failures;
                else
                    f->Release();
            }
            CoUninitialize();
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Read after the joins, when no filter of these threads can still be saving.
    Values got = RegQuery();
    for (const auto &w : Defaults()) {
        SCOPED_TRACE(w.first);
        auto g = got.find(w.first);
        ASSERT_NE(g, got.end());
        EXPECT_EQ(g->second, w.second);
    }
}

// ---- run in a program of its own (the key must fail before anything opened it) ----

struct Warnings {
    // Written by the watcher thread alone and without a lock, so it may be read only after Stop
    // has joined that thread.
    std::vector<std::wstring> texts;
    std::atomic<bool> stop{false};
    std::thread watcher;

    // Answers every "Warning" box of this process with OK and keeps its text.
    void Start()
    {
        // A thread of its own is needed because the one making the filter is stuck in the box
        // until somebody answers it.
        watcher = std::thread([this] {
            while (!stop) {
                HWND box = FindWindowW(nullptr, L"Warning");
                if (box) {
                    wchar_t text[512] = {};
                    GetDlgItemTextW(box, 0xFFFF, text, 511);
                    texts.push_back(text);
                    // Without the wait that follows, a box still closing could be found again and
                    // its text stored twice, which would upset the count the test expects. The
                    // wait is bounded, so a box that stays open cannot trap the thread.
                    SendMessageW(box, WM_COMMAND, IDOK, 0);
                    // Wait for this box to go before looking for the next one.
                    for (int i = 0; i < 5000 && IsWindow(box); ++i)
                        Sleep(1);
                }
                Sleep(5);
            }
        });
    }
    void Stop()
    {
        stop = true;
        watcher.join();
    }
};

TEST(UnwritableRegistry, WarnsWithBothTextsAndRunsOnDefaults)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Veltrix");
    // Has to go first: for a key that already exists, the volatile option is ignored and the
    // filter could create its keys as usual.
    HKEY vol;
    // The system refuses a lasting key under a volatile one.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Veltrix", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &vol, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(vol);
    Warnings w;
    w.Start();
    Ptr<IBaseFilter> f;
    HRESULT hr = MakeFilter(f.put());
    // Stopped only after the filter is made, since each warning during loading needs an answer.
    w.Stop();
    EXPECT_EQ(hr, S_OK);
    ASSERT_TRUE(f);
    EXPECT_EQ(PageCount(f.p), 3u);  // the Main group's default
    f.reset();
    ASSERT_FALSE(w.texts.empty());
    // The root key is reported before any group. The total of 12 below is six failed attempts with
    // two texts each.
    EXPECT_EQ(w.texts[0], L"Open HKEY_CURRENT_USER\\Software\\Veltrix\\VeltrixSource failed");
    bool groupText = false;
    for (const auto &t : w.texts)
        groupText |= t == L"Open HKEY_CURRENT_USER\\Software\\Veltrix\\VeltrixSource\\Stream failed";
    EXPECT_TRUE(groupText);
    // Every group tried its key and said so, each time with both texts.
    EXPECT_EQ(w.texts.size(), 12u);
    // Left in place, the volatile key would refuse lasting keys to later programs until the user's
    // hive is unloaded.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Veltrix");
}

}  // namespace
