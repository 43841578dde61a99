/*
 * Builds one JSON object in memory: the constructor opens it with the pid, each adder puts a comma
 * before its key, and done closes it and hands it over in one append, so done comes last.
 */
#include "sim_log_line.h"
#include "sim_call_log.h"

#include <unistd.h>

#include <cstdio>

SimCallLine::SimCallLine(const char *envVar, const char *dev, const char *call) : envVar_(envVar)
{
    char head[64];
    snprintf(head, sizeof head, "{\"pid\":%d", static_cast<int>(getpid()));
    line_ = head;
    text("dev", dev);
    text("call", call);
}

SimCallLine &SimCallLine::field(const char *key, long long value)
{
    line_ += ",\"" + std::string(key) + "\":" + std::to_string(value);
    return *this;
}

SimCallLine &SimCallLine::hex(const char *key, unsigned long long value)
{
    char text[32];
    // The value goes out as a quoted string, 37 as "0x25", because JSON has no hexadecimal
    // numbers.
    snprintf(text, sizeof text, "0x%llX", value);
    return this->text(key, text);
}

SimCallLine &SimCallLine::text(const char *key, const char *value)
{
    line_ += ",\"" + std::string(key) + "\":\"";
    for (const char *p = value; *p; p++) {
        if (*p == '"' || *p == '\\')
            line_ += '\\';
        line_ += *p;
    }
    line_ += '"';
    return *this;
}

void SimCallLine::done(int rc, int err)
{
    field("rc", rc);
    field("errno", err);
    line_ += "}\n";
    sim_log_append(envVar_, line_.data(), line_.size());
}
