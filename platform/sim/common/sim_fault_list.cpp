/*
 * Turns a fault spec into fixed-size rules by walking the text in place: each item ends at its
 * comma, its optional parts are read in the order @, =, :, and a rejected item is dropped without
 * stopping the rest.
 */
#include "sim_fault_list.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

int sim_errno_by_name(const char *text, size_t len)
{
    static const struct {
        const char *name;
        int value;
    } names[] = {{"EINVAL", EINVAL}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"EIO", EIO},
                 {"ENOENT", ENOENT}, {"ENOMEM", ENOMEM}, {"EBUSY", EBUSY}, {"ENODEV", ENODEV}};
    for (const auto &n : names)
        if (strlen(n.name) == len && strncmp(text, n.name, len) == 0)
            return n.value;
    // The text is a slice that may run on into the next item, so atoi gets a terminated copy.
    char num[16];
    if (len >= sizeof num)
        return 0;
    memcpy(num, text, len);
    num[len] = '\0';
    return atoi(num);
}

int sim_fault_parse(const char *spec, SimFaultRule *rules, int max)
{
    int count = 0;
    for (const char *p = spec; p && *p && count < max;) {
        const char *end = strchr(p, ',');
        if (!end)
            end = p + strlen(p);
        // For example, "read@2=0x25:EIO" gives name "read", nth 2, value 37 and err EIO.
        SimFaultRule r{};
        size_t nameLen = strcspn(p, "@=:,");
        if (p + nameLen > end)
            nameLen = size_t(end - p);
        bool ok = nameLen > 0 && nameLen < sizeof r.name;
        if (ok)
            memcpy(r.name, p, nameLen);
        const char *q = p + nameLen;
        if (q < end && *q == '@') {
            r.nth = strtol(q + 1, nullptr, 10);
            q += 1 + strcspn(q + 1, "=:,");
        }
        if (q < end && *q == '=') {
            r.hasValue = true;
            r.value = strtol(q + 1, nullptr, 0);
            q += 1 + strcspn(q + 1, ":,");
        }
        if (q < end && *q == ':') {
            r.err = sim_errno_by_name(q + 1, size_t(end - q - 1));
            ok = ok && r.err > 0;
        }
        if (ok)
            rules[count++] = r;
        // At the end of the string p stays on the terminator, which ends the loop.
        p = *end ? end + 1 : end;
    }
    return count;
}
