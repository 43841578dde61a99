/* Request numbers of the camera's audio driver: the OSS format requests on
 * /dev/dsp and the private reads of its control node /dev/pcm_test.
 * Literal values, as the driver defines them (all take an int). */
#ifndef AUDIO_DRIVER_H
#define AUDIO_DRIVER_H

#define AUDIO_DSP_DEVICE "/dev/dsp"
#define AUDIO_PCM_CONTROL_NODE "/dev/pcm_test"

/* OSS: SOUND_PCM_WRITE_BITS, _CHANNELS, _RATE (read-write int). */
#define SOUND_PCM_WRITE_BITS 0xC0045005u
#define SOUND_PCM_WRITE_CHANNELS 0xC0045006u
#define SOUND_PCM_WRITE_RATE 0xC0045002u

/* pcm_test private reads, _IOR('M', nr, int). */
#define PCM_IOR(nr) (0x80044D00u | (unsigned)(nr))
#define PCM_GET_ECHO_ENABLE PCM_IOR(0x20)
#define PCM_GET_GATE_SENSITIVITY PCM_IOR(0x26)
#define PCM_GET_DETECT_ENABLE PCM_IOR(0x24)
#define PCM_GET_DETECT_SENSITIVITY PCM_IOR(0x25)
#define PCM_GET_MICFLAG_ENABLE PCM_IOR(0x83)

#endif
