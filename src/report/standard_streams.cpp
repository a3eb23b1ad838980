// SPDX-License-Identifier: ISC

#include "standard_streams.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace vali {

#ifdef _WIN32

namespace {

// -2 is the handle of a stream the program was started without; the C
// runtime takes writes to it and drops them.
bool is_open(int descriptor) { return _get_osfhandle(descriptor) >= 0; }

bool open_null_device(int descriptor)
{
    const int null_device = _open("NUL", _O_RDWR | _O_BINARY);
    if (null_device == descriptor)
        return true;
    const bool moved = null_device >= 0 && _dup2(null_device, descriptor) == 0;
    if (null_device >= 0)
        (void)_close(null_device);
    return moved;
}

}

void write_output_as_bytes() { (void)_setmode(_fileno(stdout), _O_BINARY); }

void show_utf8_on_console() { (void)SetConsoleOutputCP(CP_UTF8); }

#else

namespace {

bool is_open(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

// The lowest free descriptor is the one that was closed.
bool open_null_device(int descriptor) { return open("/dev/null", O_RDWR) == descriptor; }

}

void write_output_as_bytes() { }

void show_utf8_on_console() { }

#endif

StandardStreams guard_standard_streams()
{
    constexpr int INPUT_AND_ERRORS[] = {0, 2};
    if (std::any_of(std::begin(INPUT_AND_ERRORS), std::end(INPUT_AND_ERRORS),
            [](int descriptor) { return !is_open(descriptor) && !open_null_device(descriptor); }))
        return StandardStreams::failed;
    return is_open(1) ? StandardStreams::ready : StandardStreams::output_closed;
}

}
