// Readers of the device simulators' logs.
#include "test_support.h"

#include <fstream>
#include <sstream>

namespace testsupport {

// Scans one flat JSON object from left to right, with i moving past each key and value. Values are
// stored as text, so {"call":"ioctl","n":[1,2],"ret":0} gives ioctl, [1,2] and 0. The value must
// follow its colon without a space. A broken tail ends the scan but keeps the pairs already read.
SimEntry parseSimLine(const std::string &line)
{
    SimEntry e;
    size_t i = 0;
    auto readString = [&](std::string &out) {
        out.clear();
        i++;  // opening quote
        while (i < line.size() && line[i] != '"') {
            // The backslash is dropped and the next character taken as it is: \" gives a quote, \n
            // the letter n.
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
            // The first closing bracket ends the array, so nested arrays do not fit here.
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

std::vector<SimEntry> readSimLog(const std::string &path)
{
    std::vector<SimEntry> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(parseSimLine(line));
    return out;
}

std::vector<std::string> simCalls(const std::vector<SimEntry> &log)
{
    std::vector<std::string> out;
    for (const SimEntry &e : log)
        out.push_back(e.at("call") == "ioctl" ? e.at("req") : e.at("call"));
    return out;
}

std::vector<double> logTimes(const std::string &log, const std::string &what)
{
    std::vector<double> t;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos)
            t.push_back(std::stod(line));
    return t;
}

}  // namespace testsupport
