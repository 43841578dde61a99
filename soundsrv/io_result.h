/* Results of soundsrv's FIFO I/O calls (the stream FIFOs and the control
 * FIFO). */
#ifndef SOUNDSRV_IO_RESULT_H
#define SOUNDSRV_IO_RESULT_H

enum io_result {
    IO_OK = 0,
    IO_FAILED = -1, /* select or read failed: a fault of this process */
    IO_CLOSED = -2, /* the client has gone or sent a short packet: end its stream */
    IO_AGAIN = -3,  /* nothing to read, or no room to write, this tick */
};

#endif
