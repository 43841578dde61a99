// IPv4 address, mask and gateway validators.
#include <stdio.h>
#include <string.h>

#include "param_validators.h"

namespace {

// Parses dotted IPv4 text into four ints and judges them by range, by mask shape or against one
// another. read_quad does the parsing, so a null pointer or text with fewer than four numbers is
// refused the same way throughout. The address, gateway and DNS validators share unicast_or and
// differ only in the code they return. The pair tests at the end compare parsed numbers without
// applying any ranges.
struct Quad {
    int n[4];
};

// The four numbers of "a.b.c.d"; anything after the fourth is not read.
bool read_quad(const char *t, Quad *q)
{
    return t && sscanf(t, "%d.%d.%d.%d", &q->n[0], &q->n[1], &q->n[2], &q->n[3]) == 4;
}

bool in(int v, int low, int high) { return v >= low && v <= high; }

bool mask_octet(int v)
{
    static const int allowed[] = {0, 128, 192, 224, 240, 248, 252, 254, 255};
    for (int a : allowed)
        if (v == a)
            return true;
    return false;
}

bool empty(const char *t) { return !t || !*t; }

// Address-like text: empty and "0.0.0.0" pass, loopback never does.
int unicast_or(const char *t, int code)
{
    if (empty(t) || strcmp(t, "0.0.0.0") == 0)
        return 0;
    if (strcmp(t, "127.0.0.1") == 0)
        return code;
    return validateIP_REGX_1(t) ? code : 0;
}

// Left-most zero bit (0 for 128 .. 7 for 1; 8 when all bits are set).
int leftmost_zero(int octet)
{
    for (int pos = 0; pos < 8; pos++)
        if (!(octet & (0x80 >> pos)))
            return pos;
    return 8;
}

// Right-most one bit, counted from the left; -1 for 0.
int rightmost_one(int octet)
{
    for (int pos = 7; pos >= 0; pos--)
        if (octet & (0x80 >> pos))
            return pos;
    return -1;
}

}  // namespace

extern "C" {

int validateIP_REGX_1(const char *t)
{
    Quad q;
    if (!read_quad(t, &q))
        return 1;
    return !(in(q.n[0], 1, 223) && in(q.n[1], 0, 255) && in(q.n[2], 0, 255) && in(q.n[3], 1, 254));
}

int validateIP_REGX_2(const char *t)
{
    Quad q;
    if (!read_quad(t, &q))
        return 1;
    return !(in(q.n[0], 224, 239) && in(q.n[1], 0, 255) && in(q.n[2], 0, 255) && in(q.n[3], 1, 255));
}

int validateIP_REGX_MASK(const char *t)
{
    Quad q;
    if (!read_quad(t, &q))
        return 1;
    return !(q.n[0] == 255 && mask_octet(q.n[1]) && mask_octet(q.n[2]) && mask_octet(q.n[3]));
}

int validateIpv4Address(const char *t) { return unicast_or(t, 4001); }
int validateGateway(const char *t) { return unicast_or(t, 4004); }
int validateDns(const char *t) { return unicast_or(t, 4005); }

int validateMulticastIPAddress(const char *t) { return empty(t) ? 0 : validateIP_REGX_2(t); }

int validateSubnetMask(const char *t)
{
    if (empty(t))
        return 0;
    Quad q;
    if (validateIP_REGX_MASK(t) || !read_quad(t, &q))
        return 4003;
    bool partial_seen = false;  // an earlier octet was not 255
    for (int v : q.n) {
        if (partial_seen && v != 0)
            return 4003;
        // Ones must come before zeros within the octet: 240 has its first zero at 4 and its last
        // one at 3, so it passes.
        if (leftmost_zero(v) < rightmost_one(v))
            return 4003;
        if (leftmost_zero(v) <= 7)
            partial_seen = true;
    }
    return 0;
}

int subnet_check(const char *address, const char *mask, const char *gateway)
{
    Quad a, m, g;
    if (!read_quad(address, &a))
        return 4001;
    if (!read_quad(mask, &m))
        return 4003;
    if (!read_quad(gateway, &g))
        return 4004;
    for (int i = 0; i < 4; i++)
        if ((a.n[i] & m.n[i]) != (g.n[i] & m.n[i]))
            return 1;
    return 0;
}

int compareIP(const char *start, const char *end)
{
    if (empty(start) || empty(end))
        return 0;
    Quad s, e;
    if (!read_quad(start, &s) || !read_quad(end, &e))
        return 1;
    for (int i = 0; i < 3; i++)
        if (s.n[i] != e.n[i])
            return 1;
    return s.n[3] > e.n[3];
}

}  // extern "C"
