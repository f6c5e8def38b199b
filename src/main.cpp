// Program entry: the command loop, the benchmark or the usage line; always exit status 0.
#include <string_view>

#include "bench.h"
#include "driver.h"
#include "hash.h"
#include "state.h"
#include "uci.h"

int main(int argc, char** argv) {
    engine_init();
    catch_sigpipe();
    if (argc < 2) {
        workers_resize(options.threads);
        hash_resize(options.hash);
        set_root_start();
        uci_loop();
    } else if (std::string_view(argv[1]) == "bench") {
        bench_run(argc, argv);
    } else {
        emit("Syntax: quarvint [bench [depth [threads [hash]]]]\n");
    }
    return 0;
}
