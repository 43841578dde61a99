/* One-shot timeouts run in due-time order in the calling thread.
 *
 * Registering, running and destroying belong to one thread; only
 * eloop_terminate may be called from elsewhere (another thread or a signal
 * handler).  The clock is the platform's sysGettimeofday. */
#ifndef ELOOP_H
#define ELOOP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*eloop_timeout_handler)(void *eloop_data, void *user_data);

/* Runs handler(eloop_data, user_data) once, secs seconds plus usecs
 * microseconds from now (either may be negative or usecs over a second;
 * the sum counts).  Equal due times run in registration order.
 * 0, or -1 when no memory is available. */
int eloop_register_timeout(int secs, int usecs, eloop_timeout_handler handler, void *eloop_data, void *user_data);

/* Runs due timeouts, one per round of about 100 microseconds, until none is
 * pending or the loop was told to stop. */
void eloop_run(void);

/* Makes eloop_run return after the handler now running (pending timeouts
 * stay registered).  The request holds until eloop_destroy. */
void eloop_terminate(void);

/* Frees every pending timeout without calling it, and clears a stop request. */
void eloop_destroy(void);

#ifdef __cplusplus
}
#endif

#endif
