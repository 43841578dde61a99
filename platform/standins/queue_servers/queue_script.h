// What a stand-in daemon answers, per command id, read from a script file:
//   <id> [result=N] [data=HEX] [fill=N] [noreply] [store=REPO] [load=REPO]
// one line per command id ('#' starts a comment).  data gives the reply
// bytes, fill=N a reply of N bytes 0xA5; store=REPO saves the request's
// record through the repository accessor of REPO and answers the accessor's
// result, load=REPO answers the record loaded by it.  Commands without a
// line get result 0 and no data.
#ifndef QUEUE_SCRIPT_H
#define QUEUE_SCRIPT_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct QueueAnswer {
    int32_t result = 0;
    std::vector<unsigned char> data;
    bool reply = true;
    std::string store, load;
};

// Reads the script; false with a message on stderr when a line is malformed.
bool queue_script_load(const char *path, std::map<uint32_t, QueueAnswer> &answers);

#endif
