// Text files named in commands: opened only when reading them ends, read a bounded line at a time.
// (The tuning samples and the opening books of genfens and datagen.)
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

enum class FileOpen { ok, cannot_open, cannot_read };

// Opens `path` for reading when it is a regular file or a pipe. A device such as /dev/zero
// never ends and a directory holds no lines: both are `cannot_read`, and `file` stays null.
FileOpen open_for_reading(const std::string& path, FILE*& file);

// Calls take(line) for every line of `file` of at most `limit` bytes with its line feed, and
// counts the longer lines in `overlong`. A longer line is never held whole, so a line that
// does not end costs no memory. The last line may lack its line feed.
template <class Take>
void read_lines(FILE* file, size_t limit, size_t& overlong, Take take) {
    std::string line;
    size_t length = 0;  // the line's bytes so far, also those not kept
    auto finish = [&](bool feed) {
        if (length + feed > limit) overlong++;
        else take(std::string_view(line));
        line.clear();
        length = 0;
    };
    char block[1 << 16];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        std::string_view rest(block, n);
        for (;;) {
            const size_t nl = rest.find('\n');
            const std::string_view part = rest.substr(0, nl);
            if (length + part.size() <= limit) line.append(part);
            length += part.size();
            if (nl == std::string_view::npos) break;
            finish(true);
            rest.remove_prefix(nl + 1);
        }
    }
    if (length > 0) finish(false);
}
