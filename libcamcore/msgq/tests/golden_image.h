// Golden byte images of queue messages: text files listing "offset hexbytes"
// lines over the 4024 bytes after the type (unlisted bytes are zero).  PID,
// TIME and ANY stand for the sender's pid, a time within two seconds of now,
// and a word that is not compared.
#ifndef GOLDEN_IMAGE_H
#define GOLDEN_IMAGE_H

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

#include "raw_peer.h"

namespace golden {

struct Image {
    std::string mtype;  // a number or PID
    std::vector<unsigned char> bytes = std::vector<unsigned char>(raw::kText, 0);
    std::vector<std::pair<size_t, std::string>> words;  // PID / TIME / ANY slots
};

inline Image load(const std::string &name)
{
    Image img;
    std::ifstream in(std::string(MSGQ_GOLDEN_DIR) + "/" + name);
    if (!in)
        throw std::runtime_error("no golden file " + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string a, b;
        words >> a >> b;
        if (a == "mtype") {
            img.mtype = b;
            continue;
        }
        size_t off = std::stoul(a, nullptr, 16);
        if (b == "PID" || b == "TIME" || b == "ANY") {
            img.words.emplace_back(off, b);
            continue;
        }
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            img.bytes.at(off + i / 2) = static_cast<unsigned char>(std::stoul(b.substr(i, 2), nullptr, 16));
    }
    return img;
}

inline long mtype_of(const Image &img, long pid) { return img.mtype == "PID" ? pid : std::stol(img.mtype); }

// The message the image describes, for a peer that sends it.
inline raw::Message message(const Image &img, long pid)
{
    raw::Message m;
    m.mtype = mtype_of(img, pid);
    m.text = img.bytes;
    for (auto &w : img.words)
        if (w.second == "PID")
            raw::put32(&m.text[w.first], uint32_t(pid));
    return m;
}

// "" when the message matches the image, else where it differs.
inline std::string compare(const Image &img, const raw::Message &m, long pid)
{
    char why[160];
    if (m.text.size() != raw::kText) {
        snprintf(why, sizeof why, "size %zu, expected %zu", m.text.size(), raw::kText);
        return why;
    }
    if (m.mtype != mtype_of(img, pid)) {
        snprintf(why, sizeof why, "mtype %ld", m.mtype);
        return why;
    }
    std::vector<unsigned char> got = m.text;
    for (auto &w : img.words) {
        uint32_t v = raw::get32(&got[w.first]);
        if (w.second == "PID" && v != uint32_t(pid))
            return "pid word at " + std::to_string(w.first);
        if (w.second == "TIME" && labs(long(int32_t(v)) - long(time(nullptr))) > 2)
            return "time word at " + std::to_string(w.first);
        raw::put32(&got[w.first], 0);
    }
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] != img.bytes[i]) {
            snprintf(why, sizeof why, "byte at 0x%04zx is %02x, expected %02x", i, got[i], img.bytes[i]);
            return why;
        }
    return "";
}

}  // namespace golden

#endif
