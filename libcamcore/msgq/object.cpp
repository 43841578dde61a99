// Object model: allocation, header set-up and release.
#include "camcore_object.h"

#include <stdlib.h>
#include <string.h>

// Builds an object in one zeroed block that begins with its ObjectHeader. The constructor runs
// last, so it already sees the hooks and the name. destructObject gives the block back with free.
extern "C" void *createObject(const char *name, size_t size, ObjectOp ctor, ObjectOp dtor, ObjectOp extra)
{
    if (size < sizeof(ObjectHeader))
        return NULL;  // the header itself would not fit
    ObjectHeader *object = static_cast<ObjectHeader *>(calloc(1, size));
    if (!object)
        return NULL;
    object->ctor = ctor;
    object->dtor = dtor;
    object->extra = extra;
    if (name) {
        // A name too long for the field is cut.
        strncpy(object->name, name, sizeof object->name - 1);
        object->name[sizeof object->name - 1] = '\0';
    }
    if (ctor)
        ctor(object);
    return object;
}

extern "C" void destructObject(void *object) { free(object); }
