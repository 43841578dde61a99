#pragma once
// Puts a fuzz input on a System V queue as one message of type
// MSGQ_REQUEST_MTYPE whose text is the input (any size up to the queue's
// limit), and takes every message left on a queue off it.
#include <cstddef>
#include <cstdint>

// False when the kernel refused the message (then nothing is waiting).
bool queueRequest(int qid, uint8_t const *data, size_t size);
void drainQueue(int qid);
