/*
 * Caches the kernel thread id in a thread_local, so the system call runs once per thread.
 */
#include "platform/thread_identity.h"

#include <sys/syscall.h>
#include <unistd.h>

uint32_t CurrentThreadId() {
    thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
    return id;
}
