// The search's own looks at the limits and the input, in a build without threads.
// Such a build (the one-thread WebAssembly build, QUARVINT_NO_THREADS) searches on the command
// loop's only thread: no driver thread watches the clock and no loop reads "stop" meanwhile, so
// the search hands over to them every CHECKPOINT_NODES nodes. Elsewhere this is nothing at all.
#pragma once

#ifdef QUARVINT_NO_THREADS
inline constexpr bool SEARCH_ON_LOOP_THREAD = true;
#else
inline constexpr bool SEARCH_ON_LOOP_THREAD = false;
#endif

// About a millisecond of search in WebAssembly.
inline constexpr int CHECKPOINT_NODES = 1024;

// Set by the driver while a "go" search runs; a search apart from it (a node search of
// genfens) runs through without one, as it does on the console.
inline void (*checkpoint_hook)() = nullptr;
inline int checkpoint_countdown = CHECKPOINT_NODES;

inline void search_checkpoint() {
    if constexpr (SEARCH_ON_LOOP_THREAD) {
        if (--checkpoint_countdown > 0) return;
        checkpoint_countdown = CHECKPOINT_NODES;
        if (checkpoint_hook != nullptr) checkpoint_hook();
    }
}
