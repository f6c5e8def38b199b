#include "uci.h"
EngineOptions options;
Position root;
KeyStack root_keys;
void emit(const char*, ...) {}  // STUB
std::vector<std::string_view> split_tokens(std::string_view) { return {}; }  // STUB
int64_t read_int64(std::string_view) { return 0; }  // STUB
int32_t read_int32(std::string_view) { return 0; }  // STUB
void set_root_start() {}  // STUB
void execute_line(std::string_view) {}  // STUB
bool quit_requested() { return true; }  // STUB
void uci_loop() {}  // STUB
void engine_init() {}  // STUB
