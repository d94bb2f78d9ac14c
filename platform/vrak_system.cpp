// Folders, processes and the machine: the user's data folder, the executable's
// folder, showing a folder in the desktop's file browser, child programs, physical
// memory, the MMX flag and the quit signals.
#include "platform/vrak_child.h"
#include "platform/vrak_local.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

static struct {
    void (*volatile quit_handler)();
} sys;

static void strip_trailing_slashes(std::string *path)
{
    while (!path->empty() && path->back() == '/')
        path->pop_back();
}

bool vrak_user_data_dir(std::string *out)
{
    if (!out)
        return false;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        *out = xdg;
        strip_trailing_slashes(out);
        return true;
    }
    const char *home = getenv("HOME");
    if (home && home[0]) {
        *out = home;
        strip_trailing_slashes(out);
        *out += "/.local/share";
        return true;
    }
    return false;
}

bool vrak_exe_dir(std::string *out)
{
    if (!out)
        return false;
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return false;
        if ((size_t)n < buf.size()) {
            buf.resize((size_t)n);
            break;
        }
        if (buf.size() >= 65536)
            return false;
        buf.resize(buf.size() * 2);
    }
    size_t slash = buf.rfind('/');
    if (slash == std::string::npos)
        return false;
    buf.resize(slash);
    *out = buf;
    return true;
}

// The two ends of a close-on-exec pipe that tells a parent whether its child's exec
// worked: it closes silently on success and carries errno on failure.
static void send_errno(int fd)
{
    int err = errno;
    ssize_t ignored = write(fd, &err, sizeof err);
    (void)ignored;
}

// The child's errno, or 0 once the pipe closed without one; closes the read end.
static int receive_errno(int fd)
{
    int err = 0;
    ssize_t n;
    do {
        n = read(fd, &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n > 0 ? err : 0;
}

// Runs "xdg-open path" in a grandchild, so the browser outlives nothing of ours and
// leaves no zombie; the errno pipe above tells whether the exec worked.
bool vrak_open_folder(const char *path)
{
    if (!path || !path[0])
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            execlp("xdg-open", "xdg-open", path, (char *)nullptr);
            send_errno(fds[1]);
            _exit(127);
        }
        if (grandchild < 0)
            send_errno(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (int err = receive_errno(fds[0])) {
        vrak_log("Can't run xdg-open: %.200s\n", strerror(err));
        return false;
    }
    return true;
}

// The child gets a process group of its own, so a Ctrl-C in the game's terminal
// reaches the game alone, which then stops the child in its shutdown. The exec's
// failure comes back through a close-on-exec pipe, as for xdg-open.
VrakChild vrak_child_start(const std::vector<std::string> &args, const char *log_path)
{
    if (args.empty())
        return 0;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    if (child == 0) {
        close(fds[0]);
        setpgid(0, 0);
        // A game that dies without its shutdown still takes its server along.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            _exit(127);
        if (log_path && log_path[0]) {
            int out = open(log_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
                close(out);
            }
        }
        execv(argv[0], argv.data());
        send_errno(fds[1]);
        _exit(127);
    }
    close(fds[1]);
    if (int err = receive_errno(fds[0])) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        vrak_log("Can't run %.900s: %.200s\n", args[0].c_str(), strerror(err));
        return 0;
    }
    return (VrakChild)child;
}

bool vrak_child_running(VrakChild child)
{
    if (child <= 0)
        return false;
    int status;
    pid_t r = waitpid((pid_t)child, &status, WNOHANG);
    return r == 0;
}

bool vrak_child_stop(VrakChild child, double seconds)
{
    if (child <= 0)
        return true;
    if (kill((pid_t)child, SIGTERM) != 0)
        return waitpid((pid_t)child, nullptr, WNOHANG) >= 0;
    // Bounded: a child that will not stop is killed.
    for (int waited_ms = 0; waited_ms < seconds * 1000; waited_ms += 10) {
        int status;
        pid_t r = waitpid((pid_t)child, &status, WNOHANG);
        if (r == (pid_t)child || (r < 0 && errno != EINTR))
            return true;
        usleep(10000);
    }
    kill((pid_t)child, SIGKILL);
    while (waitpid((pid_t)child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

uint64_t vrak_physical_memory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return 0;
    return (uint64_t)pages * (uint64_t)page_size;
}

bool vrak_cpu_has_mmx()
{
#if defined(__i386__) || defined(__x86_64__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

static void on_signal(int)
{
    void (*handler)() = sys.quit_handler;
    if (handler)
        handler();
}

void vrak_on_quit_signal(void (*handler)())
{
    sys.quit_handler = handler;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = handler ? on_signal : SIG_DFL;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
