/*
 * Starts the program under test as a child process with posix_spawn and collects what it wrote and
 * how it ended. run() sets up the child's standard input, output and error from one of several
 * sources: temporary files, a pipe with or without a reader, the null device, a closed descriptor
 * or a pseudo-terminal. It builds the child's environment from the test's own, then reads the pipe
 * or terminal to its end before waiting for the child. The RAII wrappers close descriptors and
 * remove files on every early return. Helpers read whole files, pick the Windows program from the
 * environment and strip terminal escape sequences from captured text.
 */
#include "launch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace syscheck_test {
namespace {

constexpr const char* backtrace_variable = "VORNAK_BACKTRACE";

// A temporary file that is removed again when the object goes.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& contents = {}) {
        // mkostemp replaces the six X characters in place. O_CLOEXEC keeps the file from the
        // child, except where a spawn action duplicates it onto a standard descriptor.
        std::string pattern = testing::TempDir() + "syscheck-XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            ADD_FAILURE() << "cannot create a temporary file: " << std::strerror(errno);
            return;
        }
        path_ = pattern;
        // Afterwards the offset is moved back to the start, so a child given this file as its
        // input reads from the first line.
        if (!contents.empty() && ::write(fd_, contents.data(), contents.size()) < 0)
            ADD_FAILURE() << "cannot write " << path_ << ": " << std::strerror(errno);
        ::lseek(fd_, 0, SEEK_SET);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    // Reopens the file by path, so it sees what the child wrote through its own descriptor.
    std::string contents() const { return read_file(path_); }

private:
    int fd_ = -1;
    std::string path_;
};

// A descriptor closed when the object goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes any descriptor held before taking the new one. With no argument it just closes.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Reads `fd` until end of file; a terminal whose other side has gone reports EIO instead.
std::string read_all(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // EINTR is retried. Any other error, such as the EIO a pseudo-terminal reports once the
        // child's side is closed, ends reading like end of file.
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

std::string name_of(const std::string& entry) {
    // Without an '=' the whole entry counts as the name.
    return entry.substr(0, entry.find('='));
}

// The test's own environment without the backtrace switch and without what `launch`
// sets itself, then the entries of `launch`.
std::vector<std::string> environment_for(const Launch& launch) {
    std::vector<std::string> result;
    // Names to drop from the inherited environment: the backtrace switch always, plus each name
    // `launch` sets. Example: with LANG=C in launch.environment, an inherited LANG entry is
    // dropped and LANG=C appended. Without launch.backtrace the backtrace variable is absent
    // altogether.
    std::vector<std::string> replaced{backtrace_variable};
    for (const std::string& entry : launch.environment) replaced.push_back(name_of(entry));
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool keep = true;
        for (const std::string& name : replaced) keep = keep && name_of(text) != name;
        if (keep) result.push_back(text);
    }
    result.insert(result.end(), launch.environment.begin(), launch.environment.end());
    if (launch.backtrace)
        result.push_back(std::string(backtrace_variable) + "=" + *launch.backtrace);
    return result;
}

// The pointers point into `strings`, which must stay alive and unresized until the spawn. The
// trailing null ends the argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string read_file(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() < 0 ? std::string() : read_all(fd.get());
}

std::string windows_program(const char* built) {
    const char* chosen = std::getenv("SYSCHECK_TEST_WINDOWS_PROGRAM");
    // A non-empty SYSCHECK_TEST_WINDOWS_PROGRAM wins over the built path.
    return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

// Drops carriage returns and escape sequences. Example: ESC [31m red ESC [0m CR LF becomes "red"
// followed by a newline.
std::string terminal_text(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') continue;
        if (c != '\x1b') {
            text += c;
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '[') {  // CSI: parameters, final byte
            // Skips to the final byte in 0x40–0x7E; the loop's ++i then steps over it.
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
        } else if (i + 1 < bytes.size() && bytes[i + 1] == ']') {  // OSC: up to BEL or ST
            i += 2;
            while (i < bytes.size() && bytes[i] != '\a' &&
                   !(bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '\\'))
                ++i;
            if (i < bytes.size() && bytes[i] == '\x1b') ++i;
        } else {
            ++i;  // two-byte escape
        }
    }
    return text;
}

Outcome run(const Launch& launch) {
    Outcome outcome;
    TemporaryFile output;
    // The content makes Input::file hand the child a non-empty file.
    TemporaryFile input("a line the probe never reads\nand another\n");
    TemporaryFile error_file;
    Descriptor pipe_read, pipe_write, terminal;
    std::string terminal_path;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The probe starts with the default SIGPIPE action whatever the test runner has set:
    // surviving a pipe without reader is up to the probe.
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;

    // In terminal mode the input choice is ignored and all three standard descriptors are the
    // terminal. What the child prints lands in outcome.error, while outcome.output holds only what
    // the unused output file contains.
    if (launch.error == ErrorOutput::terminal) {
        terminal.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[128] = {};
        if (terminal.get() < 0 || ::grantpt(terminal.get()) != 0 ||
            ::unlockpt(terminal.get()) != 0 ||
            ::ptsname_r(terminal.get(), name, sizeof name) != 0) {
            ADD_FAILURE() << "cannot open a pseudo-terminal: " << std::strerror(errno);
            return outcome;
        }
        // The size is set on the master side before the child starts, so the child sees 120
        // columns by 25 rows from the outset.
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 120;
        ::ioctl(terminal.get(), TIOCSWINSZ, &size);
        terminal_path = name;
        // A session of its own, with the terminal as its controlling terminal, as in a shell.
        flags |= POSIX_SPAWN_SETSID;
        // The open happens in the child after the new session is made, and without O_NOCTTY.
        posix_spawn_file_actions_addopen(&actions, 0, terminal_path.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
    } else {
        switch (launch.input) {
        case Input::null_device:
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            break;
        case Input::closed:
            posix_spawn_file_actions_addclose(&actions, 0);
            break;
        case Input::file:
            posix_spawn_file_actions_adddup2(&actions, input.fd(), 0);
            break;
        }
        posix_spawn_file_actions_adddup2(&actions, output.fd(), 1);
        switch (launch.error) {
        case ErrorOutput::file:
            posix_spawn_file_actions_adddup2(&actions, error_file.fd(), 2);
            break;
        case ErrorOutput::pipe:
        case ErrorOutput::pipe_without_reader: {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "cannot create a pipe: " << std::strerror(errno);
                return outcome;
            }
            pipe_read.reset(ends[0]);
            pipe_write.reset(ends[1]);
            // Closing the read side before the spawn leaves the child a pipe nobody reads, so its
            // writes to standard error meet a broken pipe.
            if (launch.error == ErrorOutput::pipe_without_reader) pipe_read.reset();
            posix_spawn_file_actions_adddup2(&actions, pipe_write.get(), 2);
            break;
        }
        case ErrorOutput::closed:
            posix_spawn_file_actions_addclose(&actions, 2);
            break;
        case ErrorOutput::null_device:
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            break;
        case ErrorOutput::terminal:
            break;
        }
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<std::string> arguments = launch.command;
    std::vector<std::string> environment = environment_for(launch);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH.
    const int spawned =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return outcome;
    }

    // Only the child holds the write side now, so the reader sees end of file when it ends.
    pipe_write.reset();
    // Reading happens before waitpid, so a child that fills the pipe is not left blocked. The
    // terminal read ends with the EIO noted at read_all.
    if (pipe_read.get() >= 0) outcome.error = read_all(pipe_read.get());
    if (terminal.get() >= 0) outcome.error = read_all(terminal.get());

    int status = 0;
    // Retries when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    // An exit code of -1 and a signal of 0 mark the cases that did not apply.
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.output = output.contents();
    // Error output sent to a file is read only after the child has ended.
    if (launch.error == ErrorOutput::file) outcome.error = error_file.contents();
    return outcome;
}

}  // namespace syscheck_test
