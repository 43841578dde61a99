// Small text helpers shared by the delivery routines.
#ifndef UTILITY_TEXT_H
#define UTILITY_TEXT_H

#include <string>

#include "record_field.h"  // field_text: a record's char field as text

// RFC 3986 percent-encoding of everything outside the unreserved set, for
// the parts of a URL (user, path segment).
std::string pctEncode(const std::string &text);

// A form value: '&', '=', '+', '%' and control characters percent-encoded,
// the rest as it stands.
std::string formEncode(const std::string &text);

// True when the camera path names a regular file (not a link, folder or
// missing file); prints why not on standard error.
bool isPlainFile(const char *path);

// The process id a pid file's text holds: decimal, then only blanks or
// newlines.  0 for anything else (empty, garbage, 0, 1, negative, too large):
// such a file names no process to signal.
int pidFromText(const char *text);

// True when the text holds a control character.
bool hasControl(const std::string &text);

#endif
