// The command loop's input: standard input, read and waited for.
// A host that hands over its text by calls instead (the WebAssembly build) links its own
// source of these two functions.
#pragma once
#include <cstddef>
#include <sys/types.h>

// Blocks until input is there and copies up to `size` bytes of it; 0 at the end of input,
// -1 with errno set when the read failed or was interrupted.
ssize_t input_read(char* buffer, size_t size);
// Waits at most `ms` milliseconds for input (or its end) to be there.
bool input_ready(int ms);
