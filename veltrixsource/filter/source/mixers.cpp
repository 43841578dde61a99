/*
 * Reads and sets volumes through the Windows mixer API and lists microphone lines. A volume call
 * opens a mixer by number, picks its recording or speaker destination, then that line or one of
 * its sources, and finally the line's volume control, which it uses while the mixer is still open.
 * Nothing is kept between calls, so each one looks the devices up anew.
 */
#include "mixers.h"

#include "context_values.h"

#include <mmsystem.h>

#include <cmath>
#include <optional>
#include <vector>

namespace oska {

namespace {

// Owns one mixer handle, which the destructor closes if the open succeeded. Copying is deleted,
// since two copies would close the same handle.
class Mixer {
public:
    explicit Mixer(unsigned id) { ok_ = mixerOpen(&h_, id, 0, 0, MIXER_OBJECTF_MIXER) == MMSYSERR_NOERROR; }
    ~Mixer()
    {
        if (ok_)
            mixerClose(h_);
    }
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;
    bool ok() const { return ok_; }

    bool Destination(DWORD type, MIXERLINEA *line) const
    {
        *line = {};
        line->cbStruct = sizeof *line;
        line->dwComponentType = type;
        return mixerGetLineInfoA(Obj(), line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) ==
               MMSYSERR_NOERROR;
    }
    bool Source(const MIXERLINEA &dest, DWORD index, MIXERLINEA *line) const
    {
        *line = {};
        line->cbStruct = sizeof *line;
        line->dwDestination = dest.dwDestination;
        line->dwSource = index;
        return mixerGetLineInfoA(Obj(), line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR;
    }
    // Asks for a single control of the volume type, which the API writes straight into *control. A
    // line without one makes the call fail, and callers use that as their test.
    bool Volume(DWORD lineId, MIXERCONTROLA *control) const
    {
        *control = {};
        control->cbStruct = sizeof *control;
        MIXERLINECONTROLSA lc = {};
        lc.cbStruct = sizeof lc;
        lc.dwLineID = lineId;
        lc.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        lc.cControls = 1;
        lc.cbmxctrl = sizeof *control;
        lc.pamxctrl = control;
        return mixerGetLineControlsA(Obj(), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
               MMSYSERR_NOERROR;
    }
    bool Value(const MIXERCONTROLA &control, DWORD *value, bool write) const
    {
        MIXERCONTROLDETAILS_UNSIGNED v = {*value};
        MIXERCONTROLDETAILS d = {};
        d.cbStruct = sizeof d;
        d.dwControlID = control.dwControlID;
        // One channel means the line is treated as uniform: a write sets all its channels to the
        // same value.
        d.cChannels = 1;
        d.cbDetails = sizeof v;
        d.paDetails = &v;
        MMRESULT rc = write ? mixerSetControlDetails(Obj(), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
                            : mixerGetControlDetailsA(Obj(), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
        *value = v.dwValue;
        return rc == MMSYSERR_NOERROR;
    }
    // The first microphone source of a destination, else the last one scanned.
    bool ScanSources(const MIXERLINEA &dest, MIXERLINEA *line, bool *microphone) const
    {
        bool any = false;
        *microphone = false;
        for (DWORD i = 0; i < dest.cConnections; ++i) {
            if (!Source(dest, i, line))
                continue;
            any = true;
            // Stops here so that line still describes the microphone; the next Source call would
            // overwrite it.
            if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) {
                *microphone = true;
                return true;
            }
        }
        return any;
    }
    // A recording destination with a volume is used itself; otherwise a source line.
    bool ChooseLine(const MIXERLINEA &dest, bool recording, MIXERLINEA *line, bool *microphone) const
    {
        MIXERCONTROLA control;
        if (recording && Volume(dest.dwLineID, &control)) {
            *line = dest;
            *microphone = false;
            return true;
        }
        return ScanSources(dest, line, microphone);
    }
    // A recording destination that has a volume itself or a microphone with one.
    bool RecordingUsable() const
    {
        MIXERLINEA dest, line;
        MIXERCONTROLA control;
        if (!Destination(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &dest))
            return false;
        if (Volume(dest.dwLineID, &control))
            return true;
        bool mic = false;
        return ScanSources(dest, &line, &mic) && mic && Volume(line.dwLineID, &control);
    }

private:
    HMIXEROBJ Obj() const { return reinterpret_cast<HMIXEROBJ>(h_); }
    HMIXER h_ = nullptr;
    bool ok_ = false;
};

// The volume control of the line a Get/Set uses on this mixer.
HRESULT VolumeControl(const Mixer &m, bool forceRecording, MIXERCONTROLA *control)
{
    // Without forceRecording the recording side still wins when it is usable; the speakers are
    // used only otherwise.
    bool recording = forceRecording || m.RecordingUsable();
    MIXERLINEA dest, line;
    if (!m.Destination(recording ? MIXERLINE_COMPONENTTYPE_DST_WAVEIN : MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, &dest))
        return E_FAIL;
    bool mic = false;
    if (!m.ChooseLine(dest, recording, &line, &mic))
        return E_FAIL;
    return m.Volume(line.dwLineID, control) ? S_OK : E_FAIL;
}

// Opens mixer id into *m and finds the volume control a Get/Set uses on it.
HRESULT OpenVolumeControl(unsigned id, bool forceRecording, std::optional<Mixer> *m, MIXERCONTROLA *control)
{
    if (id >= mixerGetNumDevs())
        return E_INVALIDARG;
    // Built in place, as a Mixer cannot be copied. The caller owns the optional, so the handle
    // stays open while it reads or writes the control.
    m->emplace(id);
    if (!(*m)->ok())
        return E_FAIL;
    return VolumeControl(**m, forceRecording, control);
}

// Calls f(mixer id, recording destination, source index, source line) for each
// microphone source of the first `mixers` mixers' recording destinations, in
// order, until f returns false.
template <typename F>
void ForEachMicrophone(unsigned mixers, F &&f)
{
    for (unsigned id = 0; id < mixers; ++id) {
        Mixer m(id);
        MIXERLINEA dest, line;
        if (!m.ok() || !m.Destination(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &dest))
            continue;
        for (DWORD s = 0; s < dest.cConnections; ++s)
            if (m.Source(dest, s, &line) && line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE &&
                !f(id, dest, s, line))
                return;
    }
}

}  // namespace

HRESULT GetMixerVolume(unsigned id, bool forceRecording, int *percent)
{
    if (!percent)
        return E_POINTER;
    std::optional<Mixer> m;
    MIXERCONTROLA control;
    HRESULT hr = OpenVolumeControl(id, forceRecording, &m, &control);
    if (FAILED(hr))
        return hr;
    DWORD value = 0;
    if (!m->Value(control, &value, false))
        return E_FAIL;
    // Adding 1 to value and maximum offsets the truncation in SetMixerVolume. With a maximum of
    // 65535, setting 50 stores 32767, and 32768 * 100 / 65536 reads back as 50. Working in double
    // keeps a maximum of 0xFFFFFFFF from wrapping to 0.
    double max = static_cast<double>(control.Bounds.dwMaximum);
    *percent = static_cast<int>(std::floor((static_cast<double>(value) + 1.0) * 100.0 / (max + 1.0) + 0.5));
    return S_OK;
}

HRESULT SetMixerVolume(unsigned id, bool forceRecording, unsigned percent)
{
    if (percent > 100)
        return E_INVALIDARG;
    std::optional<Mixer> m;
    MIXERCONTROLA control;
    HRESULT hr = OpenVolumeControl(id, forceRecording, &m, &control);
    if (FAILED(hr))
        return hr;
    // The product is 64 bits wide because percent times a large maximum overflows 32. For 50 and
    // 65535 it is 3276750, which divided by 100 truncates to 32767.
    DWORD value = static_cast<DWORD>(static_cast<unsigned long long>(percent) * control.Bounds.dwMaximum / 100);
    return m->Value(control, &value, true) ? S_OK : E_FAIL;
}

HRESULT FindVolumeMixer(unsigned *count, unsigned *index)
{
    unsigned n = mixerGetNumDevs();
    *count = n;
    // *index is both the mixer to start from and the result, and it keeps its value on failure;
    // *count is set either way.
    if (*index >= n)
        return E_INVALIDARG;
    for (unsigned id = *index; id < n; ++id) {
        Mixer m(id);
        if (!m.ok())
            continue;
        MIXERLINEA dest, line;
        MIXERCONTROLA control;
        bool mic = false;
        bool speaker = m.Destination(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, &dest) && m.ScanSources(dest, &line, &mic) &&
                       mic && m.Volume(line.dwLineID, &control);
        // Tried only when the speaker side has no microphone with a volume. Here ChooseLine also
        // accepts the recording destination's own volume or a source that is not a microphone.
        bool recording = !speaker && m.Destination(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, &dest) &&
                         m.ChooseLine(dest, true, &line, &mic) && m.Volume(line.dwLineID, &control);
        if (speaker || recording) {
            *index = id;
            return S_OK;
        }
    }
    return E_FAIL;
}

void ListMicrophones(MicDeviceInfo *list, int count)
{
    unsigned mixers = mixerGetNumDevs();
    // 0xFFFFFFFF marks a mixer for which no wave input has been found.
    std::vector<uint32_t> waveInOf(mixers, 0xFFFFFFFFu);
    for (UINT w = 0, n = waveInGetNumDevs(); w < n; ++w) {
        UINT id = 0;
        // The flag lets a device number stand in place of a handle. When several wave inputs share
        // a mixer, the lowest number is kept.
        if (mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(w)), &id, MIXER_OBJECTF_WAVEIN) ==
                MMSYSERR_NOERROR &&
            id < mixers && waveInOf[id] == 0xFFFFFFFFu)
            waveInOf[id] = w;
    }
    int filled = 0;
    // Each entry is counted before the test, so with a count of 2 the second microphone makes
    // filled 2 and ends the walk. With fewer microphones the remaining entries are not touched.
    ForEachMicrophone(mixers, [&](unsigned id, const MIXERLINEA &dest, DWORD s, const MIXERLINEA &line) {
        MicDeviceInfo &mic = list[filled++];
        mic = {};
        mic.mixerId = id;
        mic.waveInId = waveInOf[id];
        mic.destinationLineId = dest.dwLineID;
        mic.sourceIndex = s;
        CopyBounded(mic.name, sizeof mic.name, line.szName);
        return filled < count;
    });
}

// Walks the same lines as ListMicrophones, so the total is the number of entries that list can
// fill, as long as no device comes or goes in between.
int CountMicrophones()
{
    int total = 0;
    ForEachMicrophone(mixerGetNumDevs(), [&](unsigned, const MIXERLINEA &, DWORD, const MIXERLINEA &) {
        ++total;
        return true;
    });
    return total;
}

}  // namespace oska
