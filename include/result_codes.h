/* Result codes shared by libcamcore, its callers and every queue reply:
 * 0 is success, anything else a code of one numbering whose messages the
 * web front end shows.  Some codes are returned without a message
 * (RC_SCHEMA_ERROR, RC_NO_MAPID, RC_UNCHANGED, RC_LOW_MEMORY, 3301-3305,
 * 11002-11009).
 */
#ifndef RESULT_CODES_H
#define RESULT_CODES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RC_OK = 0,
    RC_FAILURE = 1,          /* unknown repository, refused input, unsupported request */
    RC_MSGQ_ERROR = 5,       /* a queue exchange failed */
    RC_SCHEMA_ERROR = 6,     /* a schema category is missing (no message) */
    RC_REPOSITORY_ERROR = 8, /* a list update or delete changed nothing */
    RC_NOT_SUPPORTED = 12,
    RC_NOTHING_WRITTEN = 13, /* inside the list engine only: a step found nothing to write;
                                never returned by libcamcore */
    RC_NO_MAPID = 14,        /* keyed list action without identifying fields (no message) */
    RC_UNCHANGED = 15,       /* setter found the stored value unchanged (no message) */
    RC_LOW_MEMORY = 16,      /* too little free memory (no message) */
    RC_NAME_EXISTS = 13001,
    RC_NOT_FOUND = 13002,
    RC_LIST_FULL = 13003
};

typedef struct ErrorMessageEntry {
    int32_t code;
    const char *message;
} ErrorMessageEntry;

#define ERROR_MESSAGE_MAX 118 /* bytes that hold any message with its NUL */

/* The table in its fixed order; a code listed twice resolves to its first row. */
extern const ErrorMessageEntry errorMessages[];

/* *table := errorMessages; the first int32 at `count` := its row count.  0. */
int getErrorTable(const ErrorMessageEntry **table, int32_t *count);

/* Copies the message of `code` with its NUL into buf (ERROR_MESSAGE_MAX
 * bytes hold any); a code without a row leaves buf as it was.  Returns 0. */
int getErrorMessage(int code, char *buf);

/* The same into a buffer of `size` bytes: 0 when copied or when the code has
 * no row (buf untouched), 1 when the message was cut to fit (buf is then
 * terminated), -1 for a NULL or empty buffer. */
int getErrorMessageBounded(int code, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
