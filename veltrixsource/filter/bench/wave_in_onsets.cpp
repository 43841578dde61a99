// The bare capture the talk-back benchmark compares with: wave-in device 0 at
// 8 kHz mono 16-bit in 20-ms blocks, as the filter opens it, printing the
// wall-clock time (Unix seconds) at which each block that starts a sound
// arrived. usage: wave_in_onsets <seconds>
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Guards gDone, which the wave-in callback fills and the main loop empties. gQuiet needs no lock
// because only the callback uses it.
CRITICAL_SECTION gLock;
std::vector<WAVEHDR *> gDone;
bool gQuiet = true;

double UnixNow()
{
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    // FILETIME counts 100-ns ticks from 1601, so the subtraction moves the epoch to 1970 and 1e7
    // gives seconds.
    return (t.QuadPart - 116444736000000000ULL) / 1e7;
}

void CALLBACK Callback(HWAVEIN, UINT msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR)
{
    if (msg != WIM_DATA)
        return;
    WAVEHDR *h = reinterpret_cast<WAVEHDR *>(p1);
    // Taken before the scan and the lock, so neither delays the reported time.
    double at = UnixNow();
    const short *s = reinterpret_cast<const short *>(h->lpData);
    int peak = 0;
    for (DWORD i = 0; i < h->dwBytesRecorded / 2; ++i)
        peak = abs(s[i]) > peak ? abs(s[i]) : peak;
    if (gQuiet && peak > 2000)
        std::printf("onset %.6f\n", at);
    // Two thresholds stop one sound from printing twice: peaks of 100, 2500, 1000, 2500, 200, 2100
    // print only at the first 2500 and at 2100, since 1000 does not re-arm.
    gQuiet = peak < 300 ? true : peak > 2000 ? false : gQuiet;
    EnterCriticalSection(&gLock);
    gDone.push_back(h);
    LeaveCriticalSection(&gLock);
}

}  // namespace

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    InitializeCriticalSection(&gLock);
    WAVEFORMATEX w = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEIN in;
    if (waveInOpen(&in, 0, &w, reinterpret_cast<DWORD_PTR>(Callback), 0, CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
        return 1;
    static char memory[500][320];
    static WAVEHDR headers[500];
    // 320 bytes are 160 samples, or 20 ms, so the 500 queued blocks hold 10 s.
    for (int i = 0; i < 500; ++i) {
        headers[i].lpData = memory[i];
        headers[i].dwBufferLength = 320;
        waveInPrepareHeader(in, &headers[i], sizeof headers[i]);
        waveInAddBuffer(in, &headers[i], sizeof headers[i]);
    }
    waveInStart(in);
    DWORD start = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps.
    while (GetTickCount() - start < static_cast<DWORD>(seconds) * 1000) {
        Sleep(10);
        std::vector<WAVEHDR *> done;
        EnterCriticalSection(&gLock);
        // Swapping keeps the lock short; blocks are requeued outside it, so the callback never
        // waits for waveInAddBuffer.
        done.swap(gDone);
        LeaveCriticalSection(&gLock);
        for (WAVEHDR *h : done) {
            h->dwFlags &= ~WHDR_DONE;
            h->dwBytesRecorded = 0;
            waveInAddBuffer(in, h, sizeof *h);
        }
        std::fflush(stdout);
    }
    // Returns the blocks still queued; waveInClose fails while any are pending.
    waveInReset(in);
    waveInClose(in);
    return 0;
}
