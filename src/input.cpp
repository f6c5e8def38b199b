// Standard input, read with read(2) and waited for with poll(2).
#include "input.h"

#include <poll.h>
#include <unistd.h>

ssize_t input_read(char* buffer, size_t size) { return read(STDIN_FILENO, buffer, size); }

bool input_ready(int ms) {
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    return poll(&ready, 1, ms) > 0;
}
