// vexolite: the command-line host of the filter.
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli_common.h"
#include "cli_dispatch.h"

// The program's edge: no exception reaches the user as an abort. The module does not throw; one
// from the host side (memory, a library) ends the command with a message and exit code 1.
int main(int argc, char **argv) {
    // The process holds images of hundreds of megabytes and the filter's bands of a few. As large
    // blocks are freed, glibc raises the size from which it maps blocks of their own (up to
    // 32 MB), and its heaps then keep freed bands in them; with a fixed size every block of
    // 1 MB or more goes back to the system when freed (30 MB less at the peak of a 144 MB image).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    try {
        return RunCommandLine(argc, argv);
    } catch (const std::bad_alloc &) {
        PrintError("not enough memory");
    } catch (const std::exception &failure) {
        PrintError(std::string("internal error: ") + failure.what());
    } catch (...) {
        PrintError("internal error");
    }
    return kExitFailure;
}
