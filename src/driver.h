// The search driver: the "go" thread, the search threads it starts, and the answer.
#pragma once
#include <cstddef>
#include <cstdint>

// Sizes the worker records to n, all zero, with a thread handle and a completed depth for
// each. On allocation failure keeps the old arrays and returns false.
bool workers_resize(size_t n);

// The driver: runs one search over `root` under `limits`, prints its info lines and
// its bestmove, and returns the node total.
uint64_t search_go();

// The "go" command's thread handling. Starts the driver on its own thread; a search on a
// tight clock (which ends within half the clock) runs on the caller's thread instead.
void driver_start();
// Waits for the running driver, if any, to finish.
void driver_wait();
// True while a driver thread has been started and not yet waited for.
bool driver_running();
// Ends a running search: one without limits of its own is stopped as by "stop", one with
// limits is waited for. Returns when its bestmove has been printed. While it waits for a
// search with limits it calls `wait_step` (when given, a short wait of its own) until the
// search is done.
void driver_finish(void (*wait_step)() = nullptr);
// Stops the running search as "stop" does unless it has limits of its own; true if it stopped it.
bool driver_stop_endless();
// Without threads (checkpoint.h) "go" returns only once the search has ended; meanwhile the
// search calls `turn` every few milliseconds to let the command loop read and serve input,
// with how long it may wait for some (0 while the search still has work to do).
void driver_set_loop_turn(void (*turn)(int wait_ms));
