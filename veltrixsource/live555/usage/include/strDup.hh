#pragma once
#include <stddef.h>
// Heap copies of C strings, freed with delete[].
char* strDup(char const* str);       // null for null
char* strDupSize(char const* str);   // a buffer as large as str, uninitialised
