// The journal in which stand-ins for the camera's outside programs record how
// they were called, so tests can assert exact argument vectors.
//
// Each call is one record, appended with a single write under a lock:
//   "CALL <pid> <argc>\n", then per argument "ARG <len>\n<bytes>\n",
//   then "STDIN <len>\n<bytes>\n" when the stand-in read its input,
//   "FD3 <len>\n<bytes>\n" when it read descriptor 3 (where tools get a
//   password), "ENV <len>\n<bytes>\n" (entries NUL-separated) when it was
//   asked to record its environment, then "END\n".
// Lengths make blanks, quotes and newlines inside arguments unambiguous.
//
// The journal is the file named by STANDIN_JOURNAL (a camera path, resolved
// through cam_path), by default /tmp/standins.journal.
#ifndef STANDIN_JOURNAL_H
#define STANDIN_JOURNAL_H

#include <string>
#include <vector>

struct StandinCall {
    int pid = 0;
    std::vector<std::string> argv;  // argv[0] is the program's base name
    bool hasStdin = false;
    std::string stdinData;
    bool hasFd3 = false;
    std::string fd3Data;
    std::vector<std::string> env;  // recorded only when asked
};

// Appends one call; returns false when the journal cannot be written.
bool standin_record(const std::vector<std::string> &argv, const std::string *stdinData,
                    const std::string *fd3Data = nullptr, const std::vector<std::string> *env = nullptr);

// The journal's path after resolution.
std::string standin_journal_path();

// Reads every complete record of a journal (a torn last record is skipped).
std::vector<StandinCall> standin_read_journal(const std::string &path);

#endif
