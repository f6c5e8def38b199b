// Runs the built engine as a child process and talks to it through pipes, the way a GUI does.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Caps a process's address space (0: this process) at what it has mapped now plus `extra`
// bytes: a larger block, or a thread's 8 MB stack beyond the room left, then cannot be had.
inline bool cap_address_space(pid_t pid, size_t extra) {
    long pages = 0;
    std::string statm = pid == 0 ? "/proc/self/statm" : "/proc/" + std::to_string(pid) + "/statm";
    if (FILE* f = fopen(statm.c_str(), "r")) {
        if (fscanf(f, "%ld", &pages) != 1) pages = 0;
        fclose(f);
    }
    rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + extra;
    rlimit limit{cap, cap};
    return pages > 0 && prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

class EngineProcess {
public:
    // The built engine by default; another program (an adapter in front of it) when named.
    explicit EngineProcess(std::vector<std::string> args = {}, std::string program = QUARVINT_BIN) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            // An ignored signal stays ignored across exec: the engine starts as a GUI
            // starts it, with SIGPIPE at its default, not with this process's setting.
            signal(SIGPIPE, SIG_DFL);
            std::vector<char*> argv;
            argv.push_back(program.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~EngineProcess() {
        close_input();
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
    }

    void send(const std::string& line) {
        std::string s = line + "\n";
        const char* p = s.data();
        size_t left = s.size();
        while (left > 0) {
            ssize_t n = write(to_, p, left);
            if (n <= 0) return;
            p += n;
            left -= size_t(n);
        }
    }
    void close_input() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }
    // The reader goes away, as when a GUI closes its end of the engine's output.
    void close_output() {
        if (from_ >= 0) close(from_);
        from_ = -1;
        eof_ = true;
    }
    pid_t pid() const { return pid_; }

    // The next whole line without its line feed, or nothing at end of output or timeout.
    std::optional<std::string> read_line(int timeout_ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            if (eof_) return std::nullopt;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd pfd{from_, POLLIN, 0};
            if (poll(&pfd, 1, int(left)) <= 0) continue;
            char chunk[4096];
            ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) eof_ = true;
            else buffer_.append(chunk, size_t(n));
        }
    }

    // Lines up to and including the first one that starts with `prefix`.
    std::vector<std::string> read_until(const std::string& prefix, int timeout_ms = 30000) {
        std::vector<std::string> lines;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            auto line = read_line(int(left > 0 ? left : 0));
            if (!line) return lines;
            lines.push_back(*line);
            if (line->rfind(prefix, 0) == 0) return lines;
        }
    }

    // Every remaining line until the engine closes its output.
    std::vector<std::string> read_all(int timeout_ms = 30000) {
        std::vector<std::string> lines;
        while (auto line = read_line(timeout_ms)) lines.push_back(*line);
        if (!buffer_.empty()) lines.push_back(buffer_), buffer_.clear();
        return lines;
    }

    // The exit status, or -1 when the process did not end in time (it is then killed).
    int wait_exit(int timeout_ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            rusage usage{};
            pid_t r = wait4(pid_, &status, WNOHANG, &usage);
            if (r == pid_) {
                reaped_ = true;
                cpu_seconds_ = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(2000);
        }
        return -1;
    }

    // Processor time the process used over its whole life, all threads; known after wait_exit.
    double cpu_seconds() const { return cpu_seconds_; }

private:
    double cpu_seconds_ = 0;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool eof_ = false, reaped_ = false;
    std::string buffer_;
};

// Sends `command` and reads up to its bestmove: the milliseconds that took, and no answer
// counts as forever.
inline long long answer_ms(EngineProcess& e, const std::string& command, int timeout_ms = 30000) {
    const auto start = std::chrono::steady_clock::now();
    e.send(command);
    const auto lines = e.read_until("bestmove", timeout_ms);
    if (lines.empty() || lines.back().rfind("bestmove", 0) != 0) return LLONG_MAX;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Runs the engine on a whole script (input then end of input) and returns every output line.
inline std::vector<std::string> run_engine(const std::vector<std::string>& input,
                                           std::vector<std::string> args = {}) {
    EngineProcess e(std::move(args));
    for (auto& l : input) e.send(l);
    e.close_input();
    auto lines = e.read_all();
    e.wait_exit();
    return lines;
}
