/*
 * Checks the file type on the already open stream, so the file checked is the one read.
 */
#include "textfile.h"

#include <sys/stat.h>

// On `ok` the caller must close `file`; a failed fstat gives `cannot_read`.
FileOpen open_for_reading(const std::string& path, FILE*& file) {
    file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return FileOpen::cannot_open;
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) return FileOpen::ok;
    std::fclose(file);
    file = nullptr;
    return FileOpen::cannot_read;
}
