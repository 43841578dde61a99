// Reads the driver simulator's request log (flat JSON objects, one a line).
#ifndef VENC_TEST_SIM_LOG_READER_H
#define VENC_TEST_SIM_LOG_READER_H

#include "cam_path.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using SimEntry = std::map<std::string, std::string>;

inline SimEntry parseSimLine(const std::string &line)
{
    SimEntry e;
    size_t i = 0;
    auto readString = [&](std::string &out) {
        out.clear();
        i++;  // opening quote
        while (i < line.size() && line[i] != '"') {
            if (line[i] == '\\')
                i++;
            out += line[i++];
        }
        i++;
    };
    while ((i = line.find('"', i)) != std::string::npos) {
        std::string key, value;
        readString(key);
        i = line.find(':', i);
        if (i == std::string::npos || ++i >= line.size())
            break;
        if (line[i] == '"') {
            readString(value);
        } else if (line[i] == '[') {  // arrays are kept as their text
            size_t end = line.find(']', i);
            if (end == std::string::npos)
                break;
            value = line.substr(i, end + 1 - i);
            i = end + 1;
        } else {
            size_t end = line.find_first_of(",}", i);
            if (end == std::string::npos)
                break;
            value = line.substr(i, end - i);
            i = end;
        }
        e[key] = value;
    }
    return e;
}

// Starts a fresh simulator log under the camera root, with no injected
// failures; returns its path.
inline std::string startSimLog()
{
    const std::string path = camPath("/tmp/vencsim.log");
    unlink(path.c_str());
    setenv("VENCSIM_LOG", path.c_str(), 1);
    unsetenv("VENCSIM_FAIL");
    return path;
}

inline std::vector<SimEntry> readSimLog(const std::string &path)
{
    std::vector<SimEntry> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(parseSimLine(line));
    return out;
}

// The log's calls as "call" or "ioctl NAME", in order.
inline std::vector<std::string> simCalls(const std::vector<SimEntry> &log)
{
    std::vector<std::string> out;
    for (const SimEntry &e : log)
        out.push_back(e.at("call") == "ioctl" ? e.at("req") : e.at("call"));
    return out;
}

#endif
