// Capture channels: where the filter's streams come from (a USB camera, a file or a
// network stream). A channel names the frame protocol that parses its bytes and
// builds that protocol's media list from the USB and Stream settings groups; the
// filter sets its pins up from the list. The live network session reads nothing
// through a channel, so the reads are small and, for USB, empty.
#pragma once
#include "stream_url.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace oska {

class COskaProtocol;
class COskaUsbContext;
class COskaOsdContext;
class COskaStreamContext;

enum ChannelFlag { kChannelLive = 0, kChannelSeekable = 1, kChannelRealtime = 2 };
enum ProtocolType { kProtocolH264 = 0, kProtocolMjpeg = 1, kProtocolOska = 2 };

class COskaChannel {
public:
    COskaChannel(unsigned flags) : flags_(flags) {}
    virtual ~COskaChannel();
    virtual int Open() = 0;  // 0 on failure
    virtual int Close() = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int Seek(int64_t offset, int origin) = 0;  // origin 0 start, 1 current, 2 end
    virtual int64_t Tell() = 0;
    virtual int64_t GetSize() { return 0; }
    virtual int GetProtocolType() = 0;
    // Appends the media descriptions of this source to the protocol's list.
    virtual int BuildMediaList(COskaProtocol *protocol);
    // 1 when data was read (possibly none).
    virtual int Read(void *buffer, uint32_t size, uint32_t *count) = 0;
    virtual int ReadFrame(void *buffer, uint32_t size, uint32_t *count, int *frameType);

    LONG AddRef() { return InterlockedIncrement(&refs_); }
    LONG Release();
    bool HasFlag(int bit) const { return (flags_ >> bit) & 1u; }
    void SetDumpFile(FILE *file) { dump_ = file; }
    FILE *DumpFile() const { return dump_; }

    // The protocol of this channel, made and given its media list on the first call
    // (the answer, null too, is kept); each answer carries a reference.
    COskaProtocol *GetFrameProtocol();
    // The protocol going away tells its channel, which then makes no new one.
    void ForgetProtocol(COskaProtocol *protocol);

    // Read and ReadFrame, appending what was read to the dump file when one is set.
    int ReadData(void *buffer, uint32_t size, uint32_t *count);
    int ReadFrameData(void *buffer, uint32_t size, uint32_t *count, int *frameType);
    // Exactly one byte; exactly two bytes taken big-endian.
    bool ReadByte(uint8_t *b);
    bool ReadWord16(uint16_t *w);

private:
    void Dump(const void *buffer, uint32_t count);

    COskaProtocol *protocol_ = nullptr;
    bool protocolMade_ = false;
    volatile LONG refs_ = 1;
    unsigned flags_;
    FILE *dump_ = nullptr;
};

// The lists by the USB group's Format, shared by the USB and the stream channel.
class COskaEncoderChannel : public COskaChannel {
public:
    COskaEncoderChannel(bool usb);
    int BuildMediaList(COskaProtocol *protocol) override;
    int GetProtocolType() override;
    int Seek(int64_t, int) override { return 0; }
    int64_t Tell() override { return 0; }

protected:
    COskaUsbContext *usb_;
    COskaOsdContext *osd_;
    COskaStreamContext *stream_;

private:
    bool usbSource_;
};

class COskaUSBChannel final : public COskaEncoderChannel {
public:
    COskaUSBChannel() : COskaEncoderChannel(true) {}
    int Open() override;
    int Close() override { return 1; }
    int Start() override;
    int Stop() override { return 1; }
    // A USB capture device delivers nothing in this build.
    int Read(void *, uint32_t, uint32_t *count) override;

private:
    DWORD openTick_ = 0;
    SYSTEMTIME started_ = {};
};

class COskaStreamChannel final : public COskaEncoderChannel {
public:
    COskaStreamChannel() : COskaEncoderChannel(false) {}
    ~COskaStreamChannel() override;
    int Open() override { return 1; }
    int Close() override { return 1; }
    // Decodes the Stream group's key text (60 hex digits; anything else leaves the
    // bytes zero) and keeps it with the URL and the SRTP switch.
    int Start() override;
    int Stop() override;
    int Read(void *, uint32_t, uint32_t *count) override;
    int ReadFrame(void *, uint32_t, uint32_t *count, int *frameType) override;

    const uint8_t *Key() const { return key_; }

private:
    void FreeKey();

    const char *url_ = nullptr;
    int srtp_ = 0;
    uint8_t *key_ = nullptr;
};

// Reads the File group's first file through stdio. The extension names the protocol:
// ".h264" and ".264" H.264, ".mjpg" and ".mjpeg" MJPEG, anything else the oska one.
class COskaFileChannel final : public COskaChannel {
public:
    COskaFileChannel() : COskaChannel(1u << kChannelSeekable) {}
    ~COskaFileChannel() override;
    int Open() override;
    int Close() override;
    int Start() override { return 1; }
    int Stop() override { return 1; }
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t GetSize() override;
    int GetProtocolType() override { return fileKind_; }
    int Read(void *buffer, uint32_t size, uint32_t *count) override;

private:
    FILE *file_ = nullptr;
    char name_[256] = {};
    int fileKind_ = kProtocolOska;
};

// 0 USB, 1 file, 2 stream; null for another kind. The channel carries one reference.
COskaChannel *CreateChannel(int kind);
// The frame protocol of a new channel of that kind, with its media list; null when
// the channel cannot be made or opened. The protocol holds the channel.
COskaProtocol *OpenCaptureSource(int kind);

}  // namespace oska
