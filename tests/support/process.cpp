/*
 * Starts a program in a child process, collects its standard output and error through non-blocking
 * pipes, and can send SIGTERM after a set time or once a file appears. Past the timeout it kills
 * the child's whole process group. The parent's loop polls both pipes every 10 ms, drains them,
 * checks the signal and timeout conditions, then reaps the child with WNOHANG; whatever is left in
 * the pipes is read after the exit. make_temp_dir and read_file are small file helpers used
 * alongside it.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &env, double signal_after, double timeout,
                          const std::string &signal_when_exists)
{
    // A status of -1 and seconds_after_signal of -1 are what comes back when a pipe cannot be made
    // or the child is never signalled.
    ProcessResult result = {-1, "", "", -1};
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return result;

    pid_t pid = fork();
    if (pid == 0) {
        // The child and whatever it starts form a group of their own that is killed
        // with it on a timeout, and the child dies with the test, so a test killed
        // by the runner never leaves a game running (and recording) behind.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child's stdout and stderr become the pipes' write ends; the read ends are closed so
        // only the parent holds them.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // putenv keeps the pointer it is given, so each entry is strdup'd; with glibc, an entry
        // without '=' removes the variable.
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        argv.push_back(strdup(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(strdup(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; 127 is the shell's code for a program that could not be
        // run, and _exit skips the atexit handlers and stdio buffers copied by fork.
        _exit(127);
    }
    // The parent closes its copies of the write ends, or its reads would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Non-blocking reads let the loop take whatever is there and move on to the signal, timeout
    // and exit checks.
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

    double start = now_seconds(), signalled = 0;
    bool out_open = true, err_open = true;
    int wstatus = 0;
    bool exited = false;
    while (!exited) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        // Waits up to 10 ms for output, so the loop neither spins nor delays the timeout checks
        // for long.
        poll(fds, 2, 10);
        char buf[4096];
        ssize_t n;
        // A pipe is drained until read returns 0 (end of file) or fails (nothing to read for now).
        while (out_open && (n = read(out_pipe[0], buf, sizeof buf)) != 0) {
            if (n < 0)
                break;
            result.out.append(buf, n);
        }
        while (err_open && (n = read(err_pipe[0], buf, sizeof buf)) != 0) {
            if (n < 0)
                break;
            result.err.append(buf, n);
        }
        double t = now_seconds() - start;
        // signal_after takes precedence; the file named by signal_when_exists is checked only when
        // no time is given.
        bool ready = signal_after > 0 ? t >= signal_after
                                      : !signal_when_exists.empty() &&
                                            access(signal_when_exists.c_str(), F_OK) == 0;
        // signalled holds the send time, so SIGTERM goes out only once.
        if (ready && signalled == 0) {
            kill(pid, SIGTERM);
            signalled = now_seconds();
        }
        // A negative pid signals the process group made by setpgid, so programs the child started
        // die too; this repeats each round until waitpid reaps the child.
        if (t > timeout * BUILD_SLOWDOWN)
            kill(-pid, SIGKILL);
        if (waitpid(pid, &wstatus, WNOHANG) == pid)
            exited = true;
    }
    double end = now_seconds();
    // Whatever is still buffered in the pipes.
    char buf[4096];
    ssize_t n;
    // The pipes are still non-blocking, so these reads stop at end of file or at the first moment
    // nothing is there.
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0)
        result.out.append(buf, n);
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0)
        result.err.append(buf, n);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // A child killed by SIGKILL gives 128 + 9 = 137, as shells report it.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (signalled > 0)
        result.seconds_after_signal = end - signalled;
    return result;
}

// mkdtemp replaces the six X's in place, so the pattern is copied into a writable, terminated
// buffer; an empty string means it failed.
std::string make_temp_dir()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ruttmoor-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

std::string read_file(const std::string &path)
{
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
