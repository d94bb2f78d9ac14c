// Runs the game as a separate process for the tests that check what a user sees:
// exit status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int status; // exit status, or 128 + signal when killed by one
    std::string out;
    std::string err;
    double seconds_after_signal; // from sending the signal to the exit
};

// How many times longer the programs of this build take than those of the normal
// build: the sanitizers slow our code down several times, more on a busy machine.
// Waits that only guard against a hang are stretched by it.
#if defined(__SANITIZE_ADDRESS__)
constexpr double BUILD_SLOWDOWN = 5;
#else
constexpr double BUILD_SLOWDOWN = 1;
#endif

// Runs program with args and extra "NAME=value" environment entries ("NAME" alone
// removes the variable). With
// signal_after > 0, sends SIGTERM that many seconds after the start; with
// signal_when_exists named, as soon as that file exists (the program has reached
// the state the file shows), never after a guessed time. Kills the process after
// timeout seconds (times BUILD_SLOWDOWN).
ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &env, double signal_after = 0,
                          double timeout = 20, const std::string &signal_when_exists = "");

// A fresh empty folder under the system's temporary folder.
std::string make_temp_dir();
std::string read_file(const std::string &path);
