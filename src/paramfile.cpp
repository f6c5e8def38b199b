// Parameter files, the values built in, and what a change of values must refresh.
#include "paramfile.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "hash.h"
#include "params.h"
#include "state.h"
#include "tune.h"
#include "worker.h"

namespace {

// A parameter file is a few dozen short lines; anything much longer is not one, and reading
// stops there (a device without end must not hold the engine).
constexpr size_t MAX_FILE = 1 << 20;
constexpr size_t SHOWN_LINE = 60, SHOWN_PATH = 200, SHOWN_ERROR = 300;  // characters echoed

using Values = std::vector<std::vector<int32_t>>;

Values current_values() {
    Values v;
    for (const TuneParam& p : TuneParams) v.emplace_back(p.values, p.values + p.count);
    return v;
}

std::string applied_file;
bool hash_holds_old_values = false;

// Taken before main runs, when nothing can have changed a value yet.
const Values BUILT_IN = current_values();

void apply(const Values& values) {
    for (size_t k = 0; k < values.size(); k++) std::copy(values[k].begin(), values[k].end(), TuneParams[k].values);
    param_values_changed();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = std::min(text.find(separator, i), text.size());
        if (end > i) parts.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// What is wrong with the line as a "set" of a known parameter with its count of values (empty
// when nothing); a good line's values are written into `values`.
std::string check_line(std::string_view line, Values& values) {
    const auto words = split(line, ' ');
    if (words.size() != 3 || words[0] != "set") return "not a line \"set <name> <values>\"";
    const TuneParam* p = find_param(words[1]);
    if (!p) return "no parameter " + std::string(words[1]);
    const auto fields = split(words[2], ',');
    if (fields.size() != p->count)
        return std::string(p->name) + " takes " + std::to_string(p->count) + " values, not " +
               std::to_string(fields.size());
    std::vector<int32_t>& into = values[size_t(p - TuneParams)];
    for (size_t i = 0; i < fields.size(); i++) {
        const char* end = fields[i].data() + fields[i].size();
        auto [stop, error] = std::from_chars(fields[i].data(), end, into[i]);
        if (error != std::errc() || stop != end) return "value " + std::string(fields[i]) + " is not an int32";
    }
    return "";
}

// Shown as a line of the protocol: control characters (a NUL among them) as '?', cut short.
std::string shown(std::string_view text, size_t most) {
    std::string out(text.substr(0, most));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text.size() > most ? out + "..." : out;
}

// The file's whole text, or false when it cannot be read or is too long to be a parameter file.
bool read_file(const std::string& path, std::string& text, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open";
        return false;
    }
    text.resize(MAX_FILE + 1);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) error = "cannot read";
    else if (text.size() > MAX_FILE) error = "is longer than a parameter file";
    return error.empty();
}

}  // namespace

int32_t built_in_value(const TuneParam& p, uint64_t index) { return BUILT_IN[size_t(&p - TuneParams)][index]; }

std::string param_set_line(const TuneParam& p) {
    std::string line = "set " + std::string(p.name) + " ";
    for (uint64_t i = 0; i < p.count; i++) {
        if (i > 0) line += ',';
        line += std::to_string(p.values[i]);
    }
    return line;
}

void cmd_save(std::span<const std::string_view> args) {
    if (args.empty()) {
        printf("info string save needs a file name\n");
        return;
    }
    const std::string path(args[0]);
    FILE* file = std::fopen(path.c_str(), "w");
    bool written = file != nullptr;
    for (const TuneParam& p : TuneParams)
        if (written) written = std::fprintf(file, "%s\n", param_set_line(p).c_str()) > 0;
    if (file && std::fclose(file) != 0) written = false;
    if (!written) printf("info string cannot write %s\n", path.c_str());
}

void set_param_file(std::string_view name) {
    if (name.empty()) {
        apply(BUILT_IN);
        applied_file.clear();
        return;
    }
    const std::string path(name);
    std::string text, error;
    if (holds_nul(path)) error = "holds a NUL byte";
    if (!error.empty() || !read_file(path, text, error)) {
        emit("info string parameter file %s %s\n", shown(path, SHOWN_PATH).c_str(), error.c_str());
        return;
    }
    Values values = BUILT_IN;
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        number++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        error = check_line(line, values);
        if (!error.empty()) {
            emit("info string parameter file %s line %zu: %s: %s\n", shown(path, SHOWN_PATH).c_str(), number,
                 shown(error, SHOWN_ERROR).c_str(), shown(line, SHOWN_LINE).c_str());
            return;
        }
    }
    apply(values);
    applied_file = path;
}

const std::string& param_file() { return applied_file; }

void param_values_changed() {
    init_piece_square();
    init_eval_tables();
    workers_clear();
    hash_holds_old_values = true;
    PackedPosition packed;
    if (pack_position(root, packed)) unpack_position(packed, root);
}

void hash_clear_after_value_change() {
    if (hash_holds_old_values) hash_clear();
    hash_holds_old_values = false;
}
