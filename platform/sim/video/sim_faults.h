// Injected failures, from VENCSIM_FAIL (parsed by sim_fault_list.h): a
// comma-separated list of NAME[@N]:ERRNO, where NAME is a call or request name as it appears in the
// log ("open", "mmap", "VIDIOCGMBUF", ...), N the 1-based call of that name
// in this process that fails (every call when omitted), and ERRNO a name
// (EINVAL, EAGAIN, EINTR, EIO, ENOENT, ENOMEM, EBUSY) or a number.
// Example: VENCSIM_FAIL=VIDIOCSYNC@1:EINTR,VIDIOCSYNC@2:EAGAIN
#ifndef VENCSIM_FAULTS_H
#define VENCSIM_FAULTS_H

// Counts one call of `name`; returns the errno to fail it with, or 0.
int sim_fault(const char *name);

#endif
