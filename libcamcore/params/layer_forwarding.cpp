// The parameter layer's table-driven calls: getters, setters with and
// without a check, the image setters with their change tests, and the
// calls for features the model lacks.
#include "param_checks.h"
#include "param_layer.h"
#include "sysl.h"

// How a record reaches the system layer in each of its two forms.
#define PL_SYSL_ARGS_SR session, record
#define PL_SYSL_ARGS_R record

namespace {

// The check of a setter that has none.
template <class T>
int NONE(int, const T *, int)
{
    return 0;
}

}  // namespace

extern "C" {

#define PL_DEFINE_GETTER(fn, sysl, form, T) \
    int fn(int session, T *record)          \
    {                                       \
        (void)session;                      \
        return sysl(PL_SYSL_ARGS_##form);   \
    }
PL_GETTERS(PL_DEFINE_GETTER)
#undef PL_DEFINE_GETTER

#define PL_DEFINE_SETTER(fn, sysl, form, T) \
    int fn(int session, T *record, int)     \
    {                                       \
        (void)session;                      \
        return sysl(PL_SYSL_ARGS_##form);   \
    }
PL_PLAIN_SETTERS(PL_DEFINE_SETTER)
#undef PL_DEFINE_SETTER

#define PL_DEFINE_RECORD_SETTER(fn, sysl, T) \
    int fn(T *record) { return sysl(record); }
PL_RECORD_SETTERS(PL_DEFINE_RECORD_SETTER)
#undef PL_DEFINE_RECORD_SETTER

#define PL_DEFINE_CHECKED(fn, check, sysl, form, T) \
    int fn(int session, T *record, int flags)       \
    {                                               \
        if (int rc = check(session, record, flags)) \
            return rc;                              \
        return sysl(PL_SYSL_ARGS_##form);           \
    }
PL_CHECKED_SETTERS(PL_DEFINE_CHECKED)
#undef PL_DEFINE_CHECKED

#define PL_DEFINE_RECORD_FIRST(fn, check, sysl, T) \
    int fn(T *record, int, int flags)              \
    {                                              \
        if (int rc = check(record, flags))         \
            return rc;                             \
        return sysl(record);                       \
    }
PL_RECORD_FIRST_SETTERS(PL_DEFINE_RECORD_FIRST)
#undef PL_DEFINE_RECORD_FIRST

// An unchanged image value is answered 0 and not sent again.
#define PL_DEFINE_IMAGE(fn, check, cmp, sysl, T)    \
    int fn(int session, T *record, int flags)       \
    {                                               \
        if (int rc = check(session, record, flags)) \
            return rc;                              \
        if (!cmp(record))                           \
            return RC_OK;                           \
        return sysl(session, record);               \
    }
PL_IMAGE_SETTERS(PL_DEFINE_IMAGE)
#undef PL_DEFINE_IMAGE

#define PL_DEFINE_UNSUPPORTED(fn) \
    int fn(int, void *, int) { return RC_NOT_SUPPORTED; }
PL_UNSUPPORTED(PL_DEFINE_UNSUPPORTED)
#undef PL_DEFINE_UNSUPPORTED

int pl_apply(int *flag) { return sysl_apply(flag); }

}  // extern "C"
