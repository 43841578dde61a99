/* Minimal object model: every object starts with an ObjectHeader carrying its
 * constructor, its destructor, a spare operation and its type name. */
#ifndef CAMCORE_OBJECT_H
#define CAMCORE_OBJECT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ObjectOp)(void *object);

typedef struct ObjectHeader {
    ObjectOp ctor;  /* run once by createObject on the zeroed object */
    ObjectOp dtor;  /* releases what the object owns, then frees it */
    ObjectOp extra; /* spare slot */
    char name[64];  /* type name, NUL-terminated */
} ObjectHeader;

/* A zeroed object of `size` bytes (at least the header) with the header
 * filled and ctor run; NULL when memory cannot be allocated. */
void *createObject(const char *name, size_t size, ObjectOp ctor, ObjectOp dtor, ObjectOp extra);

/* Frees the object's memory without calling its dtor; NULL is ignored. */
void destructObject(void *object);

#ifdef __cplusplus
}
#endif

#endif
