// The benchmark's reference: the least a 10-ms audio loop does, reading one
// 320-byte microphone period and writing the same 80 stereo frames (320 bytes)
// to the loudspeaker per tick, as soundsrv does, on the same simulated
// device, for the given number of seconds.
#include "audio_driver.h"
#include "cam_path.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    int fd = open(camPath(AUDIO_DSP_DEVICE).c_str(), O_RDWR);
    if (fd < 0)
        return 1;
    static short mic[160], spk[160];
    for (int tick = 0; tick < seconds * 100; tick++) {
        if (read(fd, mic, sizeof mic) != (ssize_t)sizeof mic)
            return 1;
        for (int i = 0; i < 80; i++)
            spk[2 * i] = spk[2 * i + 1] = mic[2 * i];
        if (write(fd, spk, sizeof spk) != (ssize_t)sizeof spk)
            return 1;
    }
    close(fd);
    return 0;
}
