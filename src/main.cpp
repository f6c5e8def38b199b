// Program entry: the command loop, the benchmark, commands as arguments or the usage line; exit status 0.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench.h"
#include "driver.h"
#include "hash.h"
#include "state.h"
#include "uci.h"

static bool starts_with_word(const char* text, std::string_view word) {
    std::vector<std::string_view> words = split_tokens(text);
    return !words.empty() && words[0] == word;
}

static void start_session() {
    workers_resize(options.threads);
    hash_resize(options.hash);
    set_root_start();
}

int main(int argc, char** argv) {
    engine_init();
    catch_sigpipe();
    if (argc < 2) {
        start_session();
        uci_loop();
    } else if (std::string_view(argv[1]) == "bench") {
        bench_run(argc, argv);
    } else if (starts_with_word(argv[1], "genfens")) {
        // OpenBench's way: each argument is one command line, such as "genfens 10 seed 1 book None".
        start_session();
        for (int i = 1; i < argc && !quit_requested(); ++i) execute_line(argv[i]);
        driver_finish();  // a search one of them started
    } else {
        emit("Syntax: quarvint [bench [depth [threads [hash]]]]\n");
    }
    // Not a return: in the WebAssembly build without threads the loop's waits hand control
    // back to the host, and a return from main after one of them reaches no one.
    std::exit(0);
}
