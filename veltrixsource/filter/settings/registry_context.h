// The filter's per-user settings groups, kept as text values under
// HKEY_CURRENT_USER "Software\Veltrix\VeltrixSource\<group>". Each group is a
// process-wide singleton shared by every filter of the process: the first filter
// loads them, the pages and interfaces change them in memory, and every filter's
// destructor writes them back.
//
// Load and Save run under one process-wide lock (ContextLock), which callers of
// the accessors also hold when other threads may load or save at the same time.
#pragma once
#include "context_values.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace oska {

constexpr int kContextText = 256;

// One registry value of a group: its name, the field it fills and its default.
struct ContextValueEntry {
    enum Type { kInt = 0, kString = 1, kShort = 2 };
    const char *name;
    Type type;
    void *field;
    size_t capacity;          // bytes of a string field, 0 for numbers
    int defaultValue;         // numbers
    const char *defaultText;  // strings
    bool protectedText;       // stored protected for the current user (the SRTP key)
};

class COskaContext {
public:
    COskaContext(const char *group);
    virtual ~COskaContext() = default;
    // Points the group's value table at this object's fields; returns the table.
    virtual ContextValueEntry *Bind(size_t *count) = 0;
    // Reads every value; a missing or over-long one is written with its default.
    virtual int Load();
    // Writes every value as text.
    virtual int Save();
    const char *GroupName() const { return group_; }
    bool HasKey() const { return key_ != nullptr; }

protected:
    void OpenGroupKey();

private:
    HKEY key_ = nullptr;
    char group_[128] = {};
};

enum SourceKind { kSourceUsb = 0, kSourceFile = 1, kSourceStream = 2 };

class COskaMainContext : public COskaContext {
public:
    COskaMainContext();
    ContextValueEntry *Bind(size_t *count) override;

    // A stored kind this build does not offer reads (and is kept) as the first one offered.
    int GetSource();
    void SetSource(int kind) { source_ = kind; }
    int GetPages() const { return pages_; }
    int GetOutputEnable() const { return outputEnable_; }
    void SetOutputEnable(int v) { outputEnable_ = v; }
    int GetOutputMask() const { return outputMask_; }
    void SetOutputMask(int v) { outputMask_ = v; }
    int GetOutputSeq() const { return outputSeq_; }
    void SetOutputSeq(int v) { outputSeq_ = v; }
    const char *GetOutputDirList() const { return outputDir_; }
    void SetOutputDir(const char *list);
    // The first directory of the list (up to the first ';'), bounded by size.
    void GetOutputDir(char *buffer, size_t size) const;

private:
    int frameRate_ = 0, frameRateEnable_ = 0, source_ = 0, pages_ = 0;
    int outputEnable_ = 0, outputMask_ = 0, outputSeq_ = 0;
    char outputDir_[kContextText] = {};
};

class COskaUsbContext : public COskaContext {
public:
    COskaUsbContext();
    ContextValueEntry *Bind(size_t *count) override;
    int Load() override;

    int format = 0, frameRate = 0, h264Size = 0, h264Bitrate = 0, h264Gop = 0, mjpegSize = 0, mjpegQuality = 0;
    int osd = 0, appendHeader = 0, osdDefault = 0;
    int audioEncType = 0, audioSampleRate = 0, audioChannelNum = 0, ainLevel = 0;
    char inputDir[kContextText] = {};
    // Stored, but the header is always appended.
    int GetAppendHeader() const { return 1; }
};

class COskaFileContext : public COskaContext {
public:
    COskaFileContext();
    ContextValueEntry *Bind(size_t *count) override;

    const char *GetFileNameList() const { return fileName_; }
    void SetFileNameList(const char *list);
    void GetFirstFileName(char *buffer, size_t size) const;
    // Puts a name in front of the list; names that no longer fit drop off the end.
    void PushFileName(const char *name);
    int GetFileFrameRate() const { return frameRate_; }
    void SetFileFrameRate(int v) { frameRate_ = v; }

private:
    char fileName_[kContextText] = {};
    int frameRate_ = 0;
};

class COskaUavcContext : public COskaContext {
public:
    COskaUavcContext();
    ContextValueEntry *Bind(size_t *count) override;

    int cmdIdx = 0, cmdType = 0, cmdId = 0, cmdAnyCmd = 0;
    char scriptNames[kContextText] = {};
};

class COskaOsdContext : public COskaContext {
public:
    enum Stream { kH264 = 0, kMjpeg = 1 };
    // One stream's on-screen display settings.
    struct Block {
        int16_t height = 0, y = 0;
        int32_t background = 0, flags = 0, font = 0;
        int32_t logo = 0, logoFlags = 0;
        int16_t logoX = 0, logoY = 0, logoWidth = 0, logoHeight = 0;
        char logoPath[kContextText] = {};
        int32_t dateFlags = 0;
        int16_t dateX = 0, dateY = 0;
        int32_t dateForeground = 0, dateBackground = 0;
        int32_t textFlags = 0;
        char text[32] = {};
        int16_t textX = 0, textY = 0;
        int32_t textForeground = 0, textBackground = 0;
    };
    COskaOsdContext();
    ContextValueEntry *Bind(size_t *count) override;

    int GetFlags() const { return flags_; }
    void SetFlags(int v) { flags_ = v; }
    // Per stream kind (kH264, kMjpeg); another kind reads nothing and stores nothing.
    // Getters skip null pointers; text getters copy bounded by `size`, terminated.
    void GetBand(int kind, int16_t *height, int16_t *y, int32_t *background, int32_t *flags, int32_t *font) const;
    void SetBand(int kind, int16_t height, int16_t y, int32_t background, int32_t flags, int32_t font);
    void GetLogo(int kind, int32_t *logo, int32_t *flags, int16_t *x, int16_t *y, int16_t *width,
                 int16_t *height) const;
    void SetLogo(int kind, int32_t logo, int32_t flags, int16_t x, int16_t y, int16_t width, int16_t height);
    void GetLogoPath(int kind, char *buffer, size_t size) const;
    void SetLogoPath(int kind, const char *list);
    void GetDate(int kind, int32_t *flags, int16_t *x, int16_t *y, int32_t *foreground, int32_t *background) const;
    void SetDate(int kind, int32_t flags, int16_t x, int16_t y, int32_t foreground, int32_t background);
    void GetText(int kind, int32_t *flags, char *text, size_t size, int16_t *x, int16_t *y, int32_t *foreground,
                 int32_t *background) const;
    void SetText(int kind, int32_t flags, const char *text, int16_t x, int16_t y, int32_t foreground,
                 int32_t background);
    // Font settings, 0..255 each.
    void GetFont(uint8_t *encFmt, uint8_t *h264Size, uint8_t *mjpegSize) const;
    void SetFont(uint8_t encFmt, uint8_t h264Size, uint8_t mjpegSize);
    void GetFontPath(char *buffer, size_t size) const;
    void SetFontPath(const char *list);

private:
    const Block *BlockOf(int kind) const { return kind == kH264 || kind == kMjpeg ? &block_[kind] : nullptr; }
    Block *BlockOf(int kind) { return kind == kH264 || kind == kMjpeg ? &block_[kind] : nullptr; }

    int flags_ = 0;
    Block block_[2];
    int fontEncFmt_ = 0, fontH264EncSize_ = 0, fontMjpegEncSize_ = 0;
    char fontPath_[kContextText] = {};
};

class COskaStreamContext : public COskaContext {
public:
    COskaStreamContext();
    ContextValueEntry *Bind(size_t *count) override;

    const char *GetStreamURLText() const { return streamUrl_; }
    void SetStreamURLText(const char *text);
    int GetSRTPFlag() const { return srtpEnable_; }
    // The key as hex text; the registry holds it only protected for the current user.
    const char *GetSRTPKeyText() const { return srtpKey_; }
    void SetSRTPKeyText(const char *text);
    int GetG711Mode() const { return g711Mode_; }

private:
    char streamUrl_[kContextText] = {};
    int srtpEnable_ = 0;
    char srtpKey_[kContextText] = {};
    int g711Mode_ = 0;
};

// Group of index 0..5 (Main, USB, File, UAVC, Osd, Stream); null for another index.
COskaContext *CreateContext(int index);
COskaMainContext *GetMainContext();
COskaUsbContext *GetUsbContext();
COskaFileContext *GetFileContext();
COskaOsdContext *GetOsdContext();
COskaStreamContext *GetStreamContext();
// 1 when every group loaded, 0 at the first that did not.
int LoadAllContexts();
int SaveAllContexts();

// The process-wide lock around loading, saving and the groups' fields.
class ContextLock {
public:
    ContextLock();
    ~ContextLock();
    ContextLock(const ContextLock &) = delete;
    ContextLock &operator=(const ContextLock &) = delete;
};

// Filters alive in the process: the first one loads the groups, so a new filter
// never drops changes another live filter has not saved yet. Both under the lock.
int LoadContextsForNewFilter();  // 1 loaded or already loaded, 0 failed
void SaveContextsForEndingFilter();

// The capture sources this build offers, in order.
int GetSourceCount();
int GetAvailableSource(int position);  // 3 for a position out of range
bool IsSourceAvailable(int kind);
const char *GetSourceName(int kind);

}  // namespace oska
