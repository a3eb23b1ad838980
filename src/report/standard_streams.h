// SPDX-License-Identifier: ISC

#pragma once

namespace vali {

enum class StandardStreams {
    ready,
    // Standard output is closed: nothing can be written.
    output_closed,
    failed,
};

// Gives a closed standard input or standard error the null device, since
// whatever file the program opened next would otherwise take its place: a
// log read as the list of paths, or written over by errors.
StandardStreams guard_standard_streams();

// Standard output as bytes: on Windows it would otherwise write each LF as CR LF.
void write_output_as_bytes();

// Paths are UTF-8 text; a Windows console shows them so only when told.
void show_utf8_on_console();

}
