// Key and value text rules shared by the record and list-action engines.
#pragma once

#include "schema.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace repo {

typedef char KeyBuf[SCHEMA_KEY_MAX + 1];

// out := path + "." + name [+ decimal index].  false (out = "") when the
// key would exceed SCHEMA_KEY_MAX characters.
bool joinKey(KeyBuf out, const char *path, const char *name, int index = -1);

// atoi-style: leading blanks, optional sign, leading digits; anything else
// gives 0.  Saturates at the int32 range instead of overflowing.
int32_t parseInt(const char *text);

// Number of times "List" occurs in a key path: the nesting depth of lists.
int listDepth(const char *path);

// Bytes a field may occupy: its declared width, else up to the end of its
// structure.
uint32_t fieldWidth(const FieldDesc &f, uint32_t structSize);

// Element slots an element array holds in the record.
inline uint32_t slotsOf(uint32_t bytes, uint32_t stride) { return stride ? bytes / stride : 0; }

}  // namespace repo

namespace repo {

// Load rule for one plain field from its stored text: an int or byte only
// when the text is not empty, a text cut to the field and terminated.
void storeFieldText(const FieldDesc &f, uint32_t structSize, char *at, const char *text);

// Save rule: "%d" of an int or byte, a text up to its NUL or the field's end.
std::string fieldText(const FieldDesc &f, uint32_t structSize, const char *at);

// A zero int or byte, or an empty text.
bool fieldIsEmpty(const FieldDesc &f, const char *at);

inline bool isPlainField(uint32_t type) { return type == FIELD_INT || type == FIELD_STRING || type == FIELD_BYTE; }

}  // namespace repo
