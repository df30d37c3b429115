// The scanner library's thread helper has each driver's reader thread ask for asynchronous
// cancellation, then cancels it when a scan ends. A cancellation that lands while the thread is
// inside malloc or free leaves the allocator's lock held, and the scan's end waits on that thread
// for ever. With this definition bound in place of the C library's, every thread keeps deferred
// cancellation, the default, so a reader is cancelled only at a call that allows it (its write to
// the pipe, a sleep), where nothing is held. The scanner helper exports it, so that the drivers it
// loads bind to it; the tests preload it into the library's own command line, which meets the same
// hang.

#include <pthread.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int pthread_setcanceltype(int type, int* oldType) {
    if (type != PTHREAD_CANCEL_DEFERRED && type != PTHREAD_CANCEL_ASYNCHRONOUS) return EINVAL;
    if (oldType) *oldType = PTHREAD_CANCEL_DEFERRED;
    return 0;
}
