/*
 * Keeps six groups of settings as text values in registry keys of the current user. Each group
 * class supplies a table through Bind that ties value names to its own fields and defaults, and
 * the base class walks that table to load or save. The objects are created on demand, kept in one
 * array and shared by the process. Creating a group only opens its key; its fields take the stored
 * or default values at the first load. The groups are loaded when a filter starts and no other is
 * live, and saved whenever one ends, all under one lock.
 */
#include "registry_context.h"

#include "context_values.h"
#include "credential_store.h"
#include "user_message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace oska {

namespace {

const char kRootPath[] = "Software\\Veltrix\\VeltrixSource";

// Guards the root key, every group's load and save and the live-filter count.
CRITICAL_SECTION &Lock()
{
    // The critical section is allocated on first use and never deleted, so the lock still works
    // while static objects are being destroyed. The thread that owns it may enter it again, which
    // nested calls such as LoadAllContexts to Load rely on.
    static CRITICAL_SECTION *cs = [] {
        auto *c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return *cs;
}

HKEY g_root = nullptr;
int g_liveFilters = 0;
// Indexed like CreateContext: slot 4 holds the Osd group. The objects are not deleted, so pointers
// from the getters stay valid until the process ends.
COskaContext *g_contexts[6] = {};

// Maps each byte to the wide character of the same number. The unsigned cast matters above 127:
// 0xE9 becomes 0x00E9, where a signed char would extend to 0xFFE9.
std::wstring Widen(const std::string &s)
{
    std::wstring w(s.size(), L'\0');
    for (size_t i = 0; i < s.size(); ++i)
        w[i] = static_cast<unsigned char>(s[i]);
    return w;
}

void ShowOpenFailure(const std::string &path)
{
    std::wstring text = L"Open HKEY_CURRENT_USER\\" + Widen(path) + L" failed";
    ShowUserMessage(text.c_str(), L"Warning", MB_OK);
}

HKEY OpenRootKey()
{
    // Only a successful open is remembered, so after a failure the next group tries again.
    if (g_root)
        return g_root;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRootPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        ShowOpenFailure(kRootPath);
        return nullptr;
    }
    g_root = key;
    return g_root;
}

void WriteText(HKEY key, const char *name, const std::string &text)
{
    if (!key)
        return;
    // With its terminator, as registry readers expect of a text value.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

// The value as text; false when it is missing or longer than `limit` characters.
bool ReadText(HKEY key, const char *name, size_t limit, std::string *text)
{
    if (!key)
        return false;
    // The extra byte is room for the terminator. With a limit of 255 the buffer is 256 bytes: a
    // text of 255 characters fits, while one of 256 needs 257 bytes, so the query fails and
    // LoadEntry falls back to the default.
    std::vector<char> buf(limit + 1, '\0');
    DWORD size = static_cast<DWORD>(buf.size());
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(buf.data()), &size) != ERROR_SUCCESS)
        return false;
    return ValueText(buf.data(), size < buf.size() ? size : buf.size(), limit, text);
}

// A protected value is several times longer than its key.
constexpr size_t kProtectedLimit = 8192;

// Reads one value as text, or takes the default, and converts that text into the field, so a
// default goes the same way as a stored value.
void LoadEntry(HKEY key, const ContextValueEntry &e)
{
    std::string text;
    bool have = ReadText(key, e.name, e.protectedText ? kProtectedLimit : kContextText - 1, &text);
    if (!have) {
        text = e.type == ContextValueEntry::kString ? std::string(e.defaultText) : std::to_string(e.defaultValue);
        WriteText(key, e.name, text);
    }
    switch (e.type) {
    case ContextValueEntry::kInt: *static_cast<int32_t *>(e.field) = ValueInt(text.c_str()); break;
    case ContextValueEntry::kShort: *static_cast<int16_t *>(e.field) = ValueShort(text.c_str()); break;
    case ContextValueEntry::kString: {
        std::string clear;
        if (e.protectedText && UnprotectHex(text, &clear)) {
            CopyBounded(static_cast<char *>(e.field), e.capacity, clear.c_str());
            // Wipes the clear key before the string frees its memory; a plain memset here could be
            // optimized away.
            SecureZeroMemory(&clear[0], clear.size());
        } else {
            CopyBounded(static_cast<char *>(e.field), e.capacity, text.c_str());
        }
        break;
    }
    }
}

void SaveEntry(HKEY key, const ContextValueEntry &e)
{
    switch (e.type) {
    case ContextValueEntry::kInt: WriteText(key, e.name, std::to_string(*static_cast<int32_t *>(e.field))); break;
    case ContextValueEntry::kShort: WriteText(key, e.name, std::to_string(*static_cast<int16_t *>(e.field))); break;
    case ContextValueEntry::kString: {
        const char *field = static_cast<const char *>(e.field);
        // Bounds the read by the field and by 255 characters, the longest plain text LoadEntry
        // accepts back: a 32-byte field stops at 32, a 256-byte one at 255.
        std::string text(field, strnlen(field, e.capacity < kContextText ? e.capacity : kContextText - 1));
        if (e.protectedText && !text.empty()) {
            // When protecting fails, the registry keeps whatever value it had.
            std::string hex;
            // A key that cannot be protected is not written at all.
            if (ProtectToHex(text, &hex))
                WriteText(key, e.name, hex);
            SecureZeroMemory(&text[0], text.size());
            // Returning here keeps the key away from the plain write below.
            return;
        }
        WriteText(key, e.name, text);
        break;
    }
    }
}

ContextValueEntry Int(const char *name, int32_t *field, int def)
{
    return {name, ContextValueEntry::kInt, field, 0, def, nullptr, false};
}
ContextValueEntry Short(const char *name, int16_t *field, int def)
{
    return {name, ContextValueEntry::kShort, field, 0, def, nullptr, false};
}
// N is deduced from the array, so the capacity cannot drift from the field's real size; a char
// pointer does not compile here.
template <size_t N>
ContextValueEntry Text(const char *name, char (&field)[N], const char *def)
{
    return {name, ContextValueEntry::kString, field, N, 0, def, false};
}

// The cast is unchecked, so T must be the class CreateContext builds for this index. The lock
// keeps two threads from creating the same group twice. A failed creation leaves the slot null,
// and the next call tries again. A new object is not loaded yet: its fields hold their
// initializers, not the defaults in its table.
template <typename T>
T *Singleton(int index)
{
    ContextLock lock;
    if (!g_contexts[index])
        g_contexts[index] = CreateContext(index);
    return static_cast<T *>(g_contexts[index]);
}

}  // namespace

ContextLock::ContextLock() { EnterCriticalSection(&Lock()); }
ContextLock::~ContextLock() { LeaveCriticalSection(&Lock()); }

// ---- base ----

COskaContext::COskaContext(const char *group) { CopyBounded(group_, sizeof group_, group); }

void COskaContext::OpenGroupKey()
{
    ContextLock lock;
    if (key_)
        return;
    HKEY root = OpenRootKey();
    HKEY key = nullptr;
    // A missing root skips the call. Either way key_ stays null: Load then fills the fields with
    // defaults, and Save writes nothing.
    if (!root || RegCreateKeyExA(root, group_, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr) != ERROR_SUCCESS) {
        ShowOpenFailure(std::string(kRootPath) + "\\" + group_);
        return;
    }
    key_ = key;
}

int COskaContext::Load()
{
    ContextLock lock;
    size_t count = 0;
    // Bound anew on every run, because the table is one static array per class and its pointers
    // must lead to this object's fields. The lock keeps another thread from rebinding it
    // meanwhile.
    ContextValueEntry *table = Bind(&count);
    for (size_t i = 0; i < count; ++i)
        LoadEntry(key_, table[i]);
    return 1;
}

int COskaContext::Save()
{
    ContextLock lock;
    size_t count = 0;
    ContextValueEntry *table = Bind(&count);
    for (size_t i = 0; i < count; ++i)
        SaveEntry(key_, table[i]);
    return 1;
}

// ---- Main ----

COskaMainContext::COskaMainContext() : COskaContext("Main") { OpenGroupKey(); }

// Values are found by name, so the order of entries is free, but the array size and the count must
// both grow with a new one. Renaming an entry abandons what is stored under the old name.
ContextValueEntry *COskaMainContext::Bind(size_t *count)
{
    static ContextValueEntry table[8];
    table[0] = Int("Source", &source_, 2);
    table[1] = Int("FrameRate", &frameRate_, 0);
    table[2] = Int("FrameRateEnable", &frameRateEnable_, 0);
    table[3] = Int("Pages", &pages_, 5);
    table[4] = Int("OutputEnable", &outputEnable_, 0);
    table[5] = Int("OutputMask", &outputMask_, 0);
    table[6] = Text("OutputDir", outputDir_, "");
    table[7] = Int("OutputSeq", &outputSeq_, 0);
    *count = 8;
    return table;
}

// Corrects the field itself, so the next save stores the replacement. A stored 1 (kSourceFile) is
// not offered, so source_ becomes 0 (kSourceUsb), the kind at position 0.
int COskaMainContext::GetSource()
{
    if (!IsSourceAvailable(source_))
        source_ = GetAvailableSource(0);
    return source_;
}

void COskaMainContext::SetOutputDir(const char *list) { CopyBounded(outputDir_, sizeof outputDir_, list); }

void COskaMainContext::GetOutputDir(char *buffer, size_t size) const { FirstListEntry(outputDir_, buffer, size); }

// ---- USB ----

COskaUsbContext::COskaUsbContext() : COskaContext("USB") { OpenGroupKey(); }

ContextValueEntry *COskaUsbContext::Bind(size_t *count)
{
    static ContextValueEntry table[15];
    table[0] = Int("Format", &format, 0);
    table[1] = Int("FrameRate", &frameRate, 0);
    table[2] = Int("H264Size", &h264Size, 2);
    table[3] = Int("H264Bitrate", &h264Bitrate, 1000);
    table[4] = Int("H264GOP", &h264Gop, 0);
    table[5] = Int("MJPEGSize", &mjpegSize, 0);
    table[6] = Int("MJPEGQuality", &mjpegQuality, 100);
    table[7] = Int("OSD", &osd, 0);
    table[8] = Int("OSDDefault", &osdDefault, 0);
    table[9] = Int("AppendHeader", &appendHeader, 0);
    table[10] = Int("AudioEncType", &audioEncType, 0);
    table[11] = Int("AudioSampleRate", &audioSampleRate, 0);
    table[12] = Int("AudioChannelNum", &audioChannelNum, 2);
    table[13] = Int("AinLevel", &ainLevel, 32);
    table[14] = Text("InputDir", inputDir, "c:\\input");
    *count = 15;
    return table;
}

// The common load has to run first, since the path work needs the loaded inputDir. Taking the lock
// here as well keeps both steps in one locked stretch.
int COskaUsbContext::Load()
{
    ContextLock lock;
    COskaContext::Load();
    size_t n = std::strlen(inputDir);
    if (n == 0)
        return 1;
    // Two bytes are needed, for the backslash and a new terminator. The 8 characters of c:\input
    // put them at indexes 8 and 9; a path of 255 characters has no room and stays as it is. The
    // first test keeps repeated loads and saves from adding more backslashes.
    if (inputDir[n - 1] != '\\' && n + 1 < sizeof inputDir) {
        inputDir[n] = '\\';
        inputDir[n + 1] = '\0';
    }
    // CreateDirectoryA makes only the last level of the path, and a failure here does not fail the
    // load.
    if (GetFileAttributesA(inputDir) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(inputDir, nullptr);
    return 1;
}

// ---- File ----

COskaFileContext::COskaFileContext() : COskaContext("File") { OpenGroupKey(); }

ContextValueEntry *COskaFileContext::Bind(size_t *count)
{
    static ContextValueEntry table[2];
    table[0] = Text("FileName", fileName_, "");
    table[1] = Int("FrameRate", &frameRate_, 30);
    *count = 2;
    return table;
}

void COskaFileContext::SetFileNameList(const char *list) { CopyBounded(fileName_, sizeof fileName_, list); }

void COskaFileContext::GetFirstFileName(char *buffer, size_t size) const { FirstListEntry(fileName_, buffer, size); }

void COskaFileContext::PushFileName(const char *name)
{
    if (!name || !*name)
        return;
    // Built in a separate string, because the list being read is the same buffer that the copy
    // then overwrites.
    std::string list = PushListEntry(name, fileName_, sizeof fileName_);
    CopyBounded(fileName_, sizeof fileName_, list.c_str());
}

// ---- UAVC ----

COskaUavcContext::COskaUavcContext() : COskaContext("UAVC") { OpenGroupKey(); }

ContextValueEntry *COskaUavcContext::Bind(size_t *count)
{
    static ContextValueEntry table[5];
    table[0] = Int("CmdIdx", &cmdIdx, 0);
    table[1] = Int("CmdType", &cmdType, 0);
    table[2] = Int("CmdID", &cmdId, 0);
    table[3] = Int("CmdAnyCmd", &cmdAnyCmd, 0);
    table[4] = Text("ScriptNames", scriptNames, "");
    *count = 5;
    return table;
}

// ---- Osd ----

COskaOsdContext::COskaOsdContext() : COskaContext("Osd") { OpenGroupKey(); }

// Lays out 51 entries: one for the whole group, 23 for each of the two streams and four for the
// fonts, 1 + 46 + 4.
ContextValueEntry *COskaOsdContext::Bind(size_t *count)
{
    // Names are built once; the table is rebound to the singleton's fields.
    static std::string names[2][23];
    // The order is tied to the uses of n[0] to n[22] below: moving a suffix without moving its use
    // would load a value into the wrong field.
    static const char *const suffix[23] = {
        "OsdHeight",    "OsdY",     "OsdBG",    "OsdFlags",     "OsdFont",       "OsdLogo",
        "OsdLogoFlags", "OsdLogoX", "OsdLogoY", "OsdLogoWidth", "OsdLogoHeight", "OsdLogoPath",
        "OsdDateFlags", "OsdDateX", "OsdDateY", "OsdDateFG",    "OsdDateBG",     "OsdTextFlags",
        "OsdTextStr",   "OsdTextX", "OsdTextY", "OsdTextFG",    "OsdTextBG"};
    static ContextValueEntry table[51];
    size_t i = 0;
    table[i++] = Int("Flags", &flags_, 0);
    for (int s = 0; s < 2; ++s) {
        // An empty first name means the set is not built yet. The table keeps c_str pointers into
        // these strings, so they must outlive it. The first names become H264OsdHeight and
        // MJPEGOsdHeight.
        if (names[s][0].empty())
            for (int k = 0; k < 23; ++k)
                names[s][k] = std::string(s == kH264 ? "H264" : "MJPEG") + suffix[k];
        const std::string *n = names[s];
        Block &b = block_[s];
        table[i++] = Short(n[0].c_str(), &b.height, 40);
        table[i++] = Short(n[1].c_str(), &b.y, 0);
        table[i++] = Int(n[2].c_str(), &b.background, 0);
        // Numbers are stored as signed decimal text: 0xC0000007 is above the largest int32_t, so
        // it is cast and written as -1073741817.
        table[i++] = Int(n[3].c_str(), &b.flags, static_cast<int32_t>(0xC0000007u));
        table[i++] = Int(n[4].c_str(), &b.font, 0);
        table[i++] = Int(n[5].c_str(), &b.logo, 0);
        table[i++] = Int(n[6].c_str(), &b.logoFlags, static_cast<int32_t>(0xC0000000u));
        table[i++] = Short(n[7].c_str(), &b.logoX, 0);
        table[i++] = Short(n[8].c_str(), &b.logoY, 0);
        table[i++] = Short(n[9].c_str(), &b.logoWidth, 0);
        table[i++] = Short(n[10].c_str(), &b.logoHeight, 0);
        table[i++] = Text(n[11].c_str(), b.logoPath, "");
        table[i++] = Int(n[12].c_str(), &b.dateFlags, static_cast<int32_t>(0x80000003u));
        table[i++] = Short(n[13].c_str(), &b.dateX, 0);
        table[i++] = Short(n[14].c_str(), &b.dateY, 0);
        table[i++] = Int(n[15].c_str(), &b.dateForeground, 0xE0E0E0);
        table[i++] = Int(n[16].c_str(), &b.dateBackground, 0);
        table[i++] = Int(n[17].c_str(), &b.textFlags, 0x40000001);
        table[i++] = Text(n[18].c_str(), b.text, s == kH264 ? "H.264" : "MJPEG");
        table[i++] = Short(n[19].c_str(), &b.textX, 0);
        table[i++] = Short(n[20].c_str(), &b.textY, 0);
        table[i++] = Int(n[21].c_str(), &b.textForeground, 0xE0E0E0);
        table[i++] = Int(n[22].c_str(), &b.textBackground, 0);
    }
    table[i++] = Int("FontEncFmt", &fontEncFmt_, 0);
    table[i++] = Int("FontH264EncSize", &fontH264EncSize_, 0);
    table[i++] = Int("FontMJPEGEncSize", &fontMjpegEncSize_, 0);
    table[i++] = Text("FontPath", fontPath_, "");
    *count = i;
    return table;
}

namespace {
template <typename T>
void Put(T *out, T value)
{
    if (out)
        *out = value;
}

// A null buffer or a size of 0 is skipped, so a caller can ask for the numbers alone.
void CopyOut(char *buffer, size_t size, const char *text)
{
    if (buffer && size)
        CopyBounded(buffer, size, text);
}
}  // namespace

void COskaOsdContext::GetBand(int kind, int16_t *height, int16_t *y, int32_t *background, int32_t *flags,
                              int32_t *font) const
{
    const Block *b = BlockOf(kind);
    // With another kind the caller's variables keep what they held, so they need a value before
    // the call.
    if (!b)
        return;
    Put(height, b->height);
    Put(y, b->y);
    Put(background, b->background);
    Put(flags, b->flags);
    Put(font, b->font);
}

// Changes memory only; the registry follows at the next save.
void COskaOsdContext::SetBand(int kind, int16_t height, int16_t y, int32_t background, int32_t flags, int32_t font)
{
    Block *b = BlockOf(kind);
    if (!b)
        return;
    b->height = height;
    b->y = y;
    b->background = background;
    b->flags = flags;
    b->font = font;
}

void COskaOsdContext::GetLogo(int kind, int32_t *logo, int32_t *flags, int16_t *x, int16_t *y, int16_t *width,
                              int16_t *height) const
{
    const Block *b = BlockOf(kind);
    if (!b)
        return;
    Put(logo, b->logo);
    Put(flags, b->logoFlags);
    Put(x, b->logoX);
    Put(y, b->logoY);
    Put(width, b->logoWidth);
    Put(height, b->logoHeight);
}

void COskaOsdContext::SetLogo(int kind, int32_t logo, int32_t flags, int16_t x, int16_t y, int16_t width,
                              int16_t height)
{
    Block *b = BlockOf(kind);
    if (!b)
        return;
    b->logo = logo;
    b->logoFlags = flags;
    b->logoX = x;
    b->logoY = y;
    b->logoWidth = width;
    b->logoHeight = height;
}

void COskaOsdContext::GetLogoPath(int kind, char *buffer, size_t size) const
{
    if (const Block *b = BlockOf(kind))
        CopyOut(buffer, size, b->logoPath);
}

void COskaOsdContext::SetLogoPath(int kind, const char *list)
{
    Block *b = BlockOf(kind);
    // A null list keeps the path already stored.
    if (b && list)
        CopyBounded(b->logoPath, sizeof b->logoPath, list);
}

void COskaOsdContext::GetDate(int kind, int32_t *flags, int16_t *x, int16_t *y, int32_t *foreground,
                              int32_t *background) const
{
    const Block *b = BlockOf(kind);
    if (!b)
        return;
    Put(flags, b->dateFlags);
    Put(x, b->dateX);
    Put(y, b->dateY);
    Put(foreground, b->dateForeground);
    Put(background, b->dateBackground);
}

void COskaOsdContext::SetDate(int kind, int32_t flags, int16_t x, int16_t y, int32_t foreground, int32_t background)
{
    Block *b = BlockOf(kind);
    if (!b)
        return;
    b->dateFlags = flags;
    b->dateX = x;
    b->dateY = y;
    b->dateForeground = foreground;
    b->dateBackground = background;
}

void COskaOsdContext::GetText(int kind, int32_t *flags, char *text, size_t size, int16_t *x, int16_t *y,
                              int32_t *foreground, int32_t *background) const
{
    const Block *b = BlockOf(kind);
    if (!b)
        return;
    Put(flags, b->textFlags);
    CopyOut(text, size, b->text);
    Put(x, b->textX);
    Put(y, b->textY);
    Put(foreground, b->textForeground);
    Put(background, b->textBackground);
}

void COskaOsdContext::SetText(int kind, int32_t flags, const char *text, int16_t x, int16_t y, int32_t foreground,
                              int32_t background)
{
    Block *b = BlockOf(kind);
    if (!b)
        return;
    b->textFlags = flags;
    // A null text keeps the caption while the flags, position and colours still change.
    if (text)
        CopyBounded(b->text, sizeof b->text, text);
    b->textX = x;
    b->textY = y;
    b->textForeground = foreground;
    b->textBackground = background;
}

void COskaOsdContext::GetFont(uint8_t *encFmt, uint8_t *h264Size, uint8_t *mjpegSize) const
{
    // The fields are int and can hold whatever number was loaded; the cast keeps the low 8 bits,
    // so 300 comes out as 44.
    Put(encFmt, static_cast<uint8_t>(fontEncFmt_));
    Put(h264Size, static_cast<uint8_t>(fontH264EncSize_));
    Put(mjpegSize, static_cast<uint8_t>(fontMjpegEncSize_));
}

void COskaOsdContext::SetFont(uint8_t encFmt, uint8_t h264Size, uint8_t mjpegSize)
{
    fontEncFmt_ = encFmt;
    fontH264EncSize_ = h264Size;
    fontMjpegEncSize_ = mjpegSize;
}

void COskaOsdContext::GetFontPath(char *buffer, size_t size) const { CopyOut(buffer, size, fontPath_); }

void COskaOsdContext::SetFontPath(const char *list)
{
    if (list)
        CopyBounded(fontPath_, sizeof fontPath_, list);
}

// ---- Stream ----

COskaStreamContext::COskaStreamContext() : COskaContext("Stream") { OpenGroupKey(); }

ContextValueEntry *COskaStreamContext::Bind(size_t *count)
{
    static ContextValueEntry table[4];
    table[0] = Text("StreamURL", streamUrl_, "");
    table[1] = Int("SRTPEnable", &srtpEnable_, 0);
    table[2] = Text("SRTPKey", srtpKey_, "");
    // Text() leaves this flag false, so it is set on every bind. Without it SaveEntry would write
    // the key to the registry in the clear.
    table[2].protectedText = true;
    table[3] = Int("G.711 Mode", &g711Mode_, 0);
    *count = 4;
    return table;
}

void COskaStreamContext::SetStreamURLText(const char *text) { CopyBounded(streamUrl_, sizeof streamUrl_, text); }

void COskaStreamContext::SetSRTPKeyText(const char *text) { CopyBounded(srtpKey_, sizeof srtpKey_, text); }

// ---- factory, singletons, source list ----

COskaContext *CreateContext(int index)
{
    // These numbers are also the slots of g_contexts and the indexes the getters below pass, so
    // all must change together. The nothrow form gives null when there is no memory for the
    // object, which LoadAllContexts reports as 0.
    switch (index) {
    case 0: return new (std::nothrow) COskaMainContext;
    case 1: return new (std::nothrow) COskaUsbContext;
    case 2: return new (std::nothrow) COskaFileContext;
    case 3: return new (std::nothrow) COskaUavcContext;
    case 4: return new (std::nothrow) COskaOsdContext;
    case 5: return new (std::nothrow) COskaStreamContext;
    default: return nullptr;
    }
}

COskaMainContext *GetMainContext() { return Singleton<COskaMainContext>(0); }
COskaUsbContext *GetUsbContext() { return Singleton<COskaUsbContext>(1); }
COskaFileContext *GetFileContext() { return Singleton<COskaFileContext>(2); }
COskaOsdContext *GetOsdContext() { return Singleton<COskaOsdContext>(4); }
COskaStreamContext *GetStreamContext() { return Singleton<COskaStreamContext>(5); }

// Creates the groups still missing and loads them in index order; when one fails, those before it
// stay loaded.
int LoadAllContexts()
{
    ContextLock lock;
    for (int i = 0; i < 6; ++i) {
        if (!g_contexts[i])
            g_contexts[i] = CreateContext(i);
        if (!g_contexts[i])
            return 0;
        int ok = g_contexts[i]->Load();
        if (!ok)
            return ok;
    }
    return 1;
}

int SaveAllContexts()
{
    ContextLock lock;
    for (COskaContext *c : g_contexts)
        if (c)
            c->Save();
    return 1;
}

int LoadContextsForNewFilter()
{
    ContextLock lock;
    // The first filter loads and moves the count from 0 to 1; a second finds 1, moves it to 2 and
    // shares the values in memory.
    if (g_liveFilters > 0) {
        ++g_liveFilters;
        return 1;
    }
    int ok = LoadAllContexts();
    // Counted only after success, so the next filter after a failed load tries again.
    if (ok)
        ++g_liveFilters;
    return ok;
}

void SaveContextsForEndingFilter()
{
    ContextLock lock;
    // Each ending filter saves, not just the last. With two alive, the first to end saves and
    // leaves 1, the second saves and leaves 0, and the next new filter reads the registry again.
    SaveAllContexts();
    if (g_liveFilters > 0)
        --g_liveFilters;
}

int GetSourceCount() { return 2; }

// Position 0 gives 0 and position 1 gives 2. The 3 for other positions matches no SourceKind, so
// GetSourceName answers Unknown for it.
int GetAvailableSource(int position)
{
    static const int kinds[] = {kSourceUsb, kSourceStream};
    return position >= 0 && position < 2 ? kinds[position] : 3;
}

// Must accept the same kinds as the table in GetAvailableSource, or GetSource would replace a kind
// that is offered.
bool IsSourceAvailable(int kind) { return kind == kSourceUsb || kind == kSourceStream; }

const char *GetSourceName(int kind)
{
    switch (kind) {
    case kSourceUsb: return "USB";
    case kSourceFile: return "File";
    case kSourceStream: return "Stream";
    default: return "Unknown";
    }
}

}  // namespace oska
