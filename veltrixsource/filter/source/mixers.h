// The system's mixers (winmm) behind the settings table's volume and microphone
// calls: a mixer's volume in percent, the first mixer with a usable volume, and
// the microphone sources of the mixers' recording destinations. The caller
// serialises the calls.
#pragma once
#include "src_filter_interfaces.h"

#include <windows.h>

namespace oska {

// Mixer id's volume in percent: its recording line when forceRecording or when
// its recording destination is usable, else its speakers' line. E_POINTER,
// E_INVALIDARG (no such mixer, a percentage above 100) or E_FAIL.
HRESULT GetMixerVolume(unsigned id, bool forceRecording, int *percent);
HRESULT SetMixerVolume(unsigned id, bool forceRecording, unsigned percent);
// The number of mixers in *count; from *index on, the first mixer whose speakers
// have a microphone source with a volume or whose recording line has one, in
// *index. E_INVALIDARG when *index is past the last mixer, E_FAIL when none is.
HRESULT FindVolumeMixer(unsigned *count, unsigned *index);
// Up to count microphone sources of the mixers' recording destinations, each
// with the first wave-in device of its mixer.
void ListMicrophones(MicDeviceInfo *list, int count);
int CountMicrophones();

}  // namespace oska
