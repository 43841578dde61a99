// The capture driver's tuner files, and the writes every tuning routine makes.
#ifndef UTILITY_TUNING_FILES_H
#define UTILITY_TUNING_FILES_H

#define TUNER_DIR "/proc/fcap/tuner/"

// Writes the value (resp. the text) to the tuner file `name`; the driver's
// answer is not examined.
void tunerWrite(const char *name, int value);
void tunerWriteText(const char *name, const char *text);

// The mode word as the fine-tuning texts carry it: "(null)" when none.
inline const char *modeWord(const char *mode) { return mode ? mode : "(null)"; }

#endif
