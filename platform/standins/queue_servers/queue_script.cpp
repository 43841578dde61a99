// Script parsing for the stand-in daemons.
#include "queue_script.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

namespace {

// Turns a script file into answers keyed by command id. queue_script_load cuts a line at '#',
// reads the id and passes the other words to parse_word, which fills one QueueAnswer and uses
// parse_hex for its data. A failure is handed up as false and ends the load, leaving the answers
// of earlier lines in the map.
bool parse_hex(const std::string &hex, std::vector<unsigned char> &out)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        char *end = nullptr;
        std::string byte = hex.substr(i, 2);
        unsigned long v = strtoul(byte.c_str(), &end, 16);
        if (*end)
            return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

bool parse_word(const std::string &word, QueueAnswer &a)
{
    size_t eq = word.find('=');
    // Without '=' eq is npos, so the key is the whole word, as for "noreply".
    std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
    try {
        if (key == "result")
            a.result = static_cast<int32_t>(std::stol(value, nullptr, 0));
        else if (key == "data")
            return parse_hex(value, a.data);
        else if (key == "fill")
            a.data.assign(std::stoul(value, nullptr, 0), 0xA5);
        else if (key == "noreply")
            a.reply = false;
        else if (key == "store")
            a.store = value;
        else if (key == "load")
            a.load = value;
        else
            return false;
    } catch (...) {
        // stol and stoul throw when there is no number, as in "result=", or when it is out of
        // range.
        return false;
    }
    return true;
}

}  // namespace

bool queue_script_load(const char *path, std::map<uint32_t, QueueAnswer> &answers)
{
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "queue_server: cannot read script %s\n", path);
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string id;
        // Blank lines and lines with nothing but a comment have no id.
        if (!(words >> id))
            continue;
        QueueAnswer a;
        bool ok = true;
        uint32_t cmd = 0;
        try {
            // Base 0 takes decimal as well as hex: 32769 and 0x8001 are the same id.
            cmd = static_cast<uint32_t>(std::stoul(id, nullptr, 0));
        } catch (...) {
            ok = false;
        }
        for (std::string w; ok && words >> w;)
            ok = parse_word(w, a);
        if (!ok) {
            fprintf(stderr, "queue_server: %s:%d: cannot read \"%s\"\n", path, n, line.c_str());
            return false;
        }
        // A later line for the same id replaces the earlier one.
        answers[cmd] = a;
    }
    return true;
}
