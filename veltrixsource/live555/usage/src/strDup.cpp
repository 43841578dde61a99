/*
 * Both functions allocate strlen(str) + 1 bytes: four for "abc", terminator included.
 */
#include "strDup.hh"
#include <string.h>

char* strDup(char const* str) {
  if (str == NULL) return NULL;
  size_t len = strlen(str) + 1;
  char* copy = new char[len];
  memcpy(copy, str, len);
  return copy;
}

char* strDupSize(char const* str) {
  if (str == NULL) return NULL;
  return new char[strlen(str) + 1];
}
