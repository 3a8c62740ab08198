// syscheck: the console probe. Started, it fails at once with the message "If you see this
// message, system is working." and exits with code 101: getting that far shows that a
// program of this build starts on the machine. It reads no arguments, input or files,
// writes nothing to standard output and starts no other process. Its report on standard
// error:
//
//     thread 'main' failed at src/syscheck.cpp:454:5:
//     If you see this message, system is working.
//     note: run with `VORNAK_BACKTRACE=1` environment variable to display a backtrace
//
// VORNAK_BACKTRACE set to "full" replaces the last line with a full backtrace, set to any
// other value but "0" with a short one, from the failure point to the main routine.
//
// One source for the Linux and the Windows build (windows/CMakeLists.txt), which differ only
// in writing to standard error, reading the switch and naming frames. The location in the
// first line is the failing statement's own: keep it, in probe() below, at line 454, column 5.

#ifdef _WIN32
#define _WIN32_WINNT 0x0A00  // Windows 10, for WaitOnAddress and its kin
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <source_location>
#include <string_view>

#include <cxxabi.h>
#include <unwind.h>

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>
#include <corecrt_startup.h>
#include <corecrt_stdio_config.h>
#else
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>
#endif

// The environment variable that asks for a backtrace, and the value that asks for all of it.
#define SYSCHECK_BACKTRACE_VARIABLE "VORNAK_BACKTRACE"
#define SYSCHECK_BACKTRACE_FULL "full"

// Raises a fatal failure with `message` here. A macro, so that the reported location is where
// the statement starts; the failure then leaves the running routine up to the start routine.
#define SYSCHECK_FAIL(message) ::syscheck::fail((message), std::source_location::current())

#ifdef _WIN32
// ntdll's synchronous write, for a standard error that is no console (see write_handle).
extern "C" NTSTATUS NTAPI NtWriteFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                                      PVOID apc_context, PIO_STATUS_BLOCK io_status, PVOID buffer,
                                      ULONG length, PLARGE_INTEGER byte_offset, PULONG key);
// Marks the functions that a backtrace names: the Windows program file exports just these.
#define SYSCHECK_EXPORT [[gnu::dllexport]]
#else
#define SYSCHECK_EXPORT  // the Linux build exports every function
#endif

namespace syscheck {

constexpr int failure_exit_code = 101;  // the result when a fatal failure reached main

// A fatal failure on its way from the failure point to the start routine (already reported).
struct Failure {};

[[noreturn]] SYSCHECK_EXPORT void fail(const char* message, std::source_location where);
SYSCHECK_EXPORT void probe();

// ---- Report text ----------------------------------------------------------------------------

// One output of the report (a line or a few), assembled in place, without allocating. Text
// beyond the capacity is cut off, but an output always ends with its line feed.
class Text {
public:
    Text& operator<<(std::string_view text) {
        const std::size_t room = capacity - size_;
        const std::size_t count = std::min(room, text.size());
        std::memcpy(data_ + size_, text.data(), count);
        size_ += count;
        return *this;
    }

    Text& operator<<(char c) { return *this << std::string_view(&c, 1); }

    // `value` in decimal, right-aligned in `width` characters.
    Text& decimal(std::uint64_t value, std::size_t width = 0) {
        char digits[20];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (std::size_t i = count; i < width; ++i) *this << ' ';
        while (count > 0) *this << digits[--count];
        return *this;
    }

    // `value` as 0x and sixteen hexadecimal digits.
    Text& address(std::uintptr_t value) {
        *this << "0x";
        for (int shift = 60; shift >= 0; shift -= 4)
            *this << "0123456789abcdef"[(value >> shift) & 0xF];
        return *this;
    }

    // Ends the current line; a cut-off line gives up its last character for the line feed.
    Text& end_line() {
        if (size_ == capacity) --size_;
        data_[size_++] = '\n';
        return *this;
    }

    std::string_view view() const { return {data_, size_}; }

private:
    static constexpr std::size_t capacity = 2048;
    char data_[capacity];
    std::size_t size_ = 0;
};

// ---- Writing to standard error --------------------------------------------------------------
//
// write_error_output writes one output of the report, unbuffered, and returns 0 or the
// system's error code (errno on Linux, a Windows error code on Windows). A write that fails
// or accepts no bytes drops the rest of that output; the caller goes on with the next one.
// Nothing reports a lost output and no other channel is tried.

#ifdef _WIN32

// A console takes UTF-16 text: convert in pieces that fit the buffer, never splitting a UTF-8
// sequence between two pieces.
DWORD write_console(HANDLE console, std::string_view bytes) {
    wchar_t wide[512];
    while (!bytes.empty()) {
        std::size_t take = std::min(bytes.size(), std::size(wide));
        while (take > 1 && take < bytes.size() &&
               (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80)
            --take;
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(take),
                                              wide, static_cast<int>(std::size(wide)));
        if (units <= 0) return GetLastError();
        for (int done = 0; done < units;) {
            DWORD written = 0;
            const DWORD count = static_cast<DWORD>(units - done);
            if (!WriteConsoleW(console, wide + done, count, &written, nullptr))
                return GetLastError();
            if (written == 0) return ERROR_WRITE_FAULT;
            done += static_cast<int>(written);
        }
        bytes.remove_prefix(take);
    }
    return ERROR_SUCCESS;
}

// Files, pipes and the null device take the bytes as they are, through a synchronous
// NtWriteFile.
DWORD write_handle(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        IO_STATUS_BLOCK io{};
        const ULONG length = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        NTSTATUS status = NtWriteFile(handle, nullptr, nullptr, nullptr, &io,
                                      const_cast<char*>(bytes.data()), length, nullptr, nullptr);
        if (status == static_cast<NTSTATUS>(STATUS_PENDING)) {
            // A handle opened for overlapped use completes later; wait for it.
            WaitForSingleObject(handle, INFINITE);
            status = io.Status;
        }
        if (status < 0) return RtlNtStatusToDosError(status);
        if (io.Information == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(std::min<std::size_t>(io.Information, bytes.size()));
    }
    return ERROR_SUCCESS;
}

unsigned long write_error_output(std::string_view bytes) {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) return write_console(handle, bytes);
    return write_handle(handle, bytes);
}

#else

unsigned long write_error_output(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return static_cast<unsigned long>(errno);
        if (written == 0) return static_cast<unsigned long>(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

#endif

// ---- The backtrace switch -------------------------------------------------------------------

enum class Backtrace { off, brief, full };

// Reads the switch; its value is compared byte for byte. Not set or "0": no backtrace;
// "full": all frames; anything else, an empty value included: the short form.
Backtrace backtrace_setting() {
#ifdef _WIN32
    wchar_t value[8];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(L"" SYSCHECK_BACKTRACE_VARIABLE, value,
                                                 static_cast<DWORD>(std::size(value)));
    if (length == 0)  // not set, or set to nothing
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? Backtrace::off : Backtrace::brief;
    if (length >= std::size(value)) return Backtrace::brief;  // longer than "full"
    const std::wstring_view text(value, length);
    if (text == L"0") return Backtrace::off;
    if (text == L"" SYSCHECK_BACKTRACE_FULL) return Backtrace::full;
    return Backtrace::brief;
#else
    const char* value = std::getenv(SYSCHECK_BACKTRACE_VARIABLE);
    if (value == nullptr || std::strcmp(value, "0") == 0) return Backtrace::off;
    if (std::strcmp(value, SYSCHECK_BACKTRACE_FULL) == 0) return Backtrace::full;
    return Backtrace::brief;
#endif
}

// ---- Stack frames ---------------------------------------------------------------------------

struct Frame {
    std::uintptr_t address = 0;   // where the frame continues: a return address, mostly
    std::uintptr_t function = 0;  // start of the function the frame runs, 0 if unknown
    const char* name = nullptr;   // that function's symbol (possibly mangled), if known
};

struct Stack {
    static constexpr std::size_t capacity = 64;
    Frame frames[capacity];
    std::size_t count = 0;
};

#ifdef _WIN32

// The name under which `module` exports the function at `rva`, if it does.
const char* exported_name(std::uintptr_t module, DWORD rva) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(module + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0) return nullptr;
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(module + directory.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(module + exports->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(module + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(module + exports->AddressOfNameOrdinals);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const WORD index = ordinals[i];
        if (index < exports->NumberOfFunctions && functions[index] == rva)
            return reinterpret_cast<const char*>(module + names[i]);
    }
    return nullptr;
}

// Finds the function through the module's unwind table, which knows where every function
// that has a frame begins, then its name among the module's exports.
void resolve(Frame& frame, std::uintptr_t address) {
    DWORD64 module = 0;
    const RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(address, &module, nullptr);
    if (entry == nullptr) return;
    // A function whose code is split over several parts has chained entries; the first
    // part holds its start.
    for (int depth = 0; depth < 32; ++depth) {
        const auto* info = reinterpret_cast<const std::uint8_t*>(module + entry->UnwindData);
        if (((info[0] >> 3) & UNW_FLAG_CHAININFO) == 0) break;
        const std::size_t codes = (info[2] + 1u) & ~1u;  // unwind codes, padded to an even count
        entry = reinterpret_cast<const RUNTIME_FUNCTION*>(info + 4 + codes * 2);
    }
    frame.function = static_cast<std::uintptr_t>(module) + entry->BeginAddress;
    frame.name = exported_name(static_cast<std::uintptr_t>(module), entry->BeginAddress);
}

#else

// The dynamic linker knows the exported functions of every loaded object, the program's own
// included (it is linked with its symbols exported).
void resolve(Frame& frame, std::uintptr_t address) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_saddr == nullptr) return;
    frame.function = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    frame.name = info.dli_sname;
}

#endif

// Called by _Unwind_Backtrace for each frame of the calling thread, innermost first. A
// frame is looked up by an address inside its call instruction rather than after it, so
// that a call at the very end of a function is not taken for the next function.
_Unwind_Reason_Code collect_frame(_Unwind_Context* context, void* argument) {
    Stack& stack = *static_cast<Stack*>(argument);
    Frame& frame = stack.frames[stack.count];
    int before_instruction = 0;
    frame.address = _Unwind_GetIPInfo(context, &before_instruction);
    if (frame.address == 0) return _URC_END_OF_STACK;
    resolve(frame, before_instruction != 0 ? frame.address : frame.address - 1);
    return ++stack.count == Stack::capacity ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// Whether `frame` runs the function `function`.
template <typename Function>
bool runs(const Frame& frame, Function* function) {
    return frame.function != 0 && frame.function == reinterpret_cast<std::uintptr_t>(function);
}

void append_name(Text& text, const char* symbol) {
    if (symbol == nullptr) {
        text << "<unknown>";
        return;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    text << (status == 0 && demangled != nullptr ? demangled : symbol);
    std::free(demangled);
}

// ---- The fatal-failure handler --------------------------------------------------------------

// The name of the running thread, as the failure header gives it.
thread_local const char* thread_name = nullptr;

// Keeps the outputs of one report together: a thread that fails while another one is
// writing its report waits until that report is out. (The probe itself has one thread.)
class ReportLock {
public:
    void lock() {
        while (state_.exchange(1, std::memory_order_acquire) != 0) {
#ifdef _WIN32
            int busy = 1;
            WaitOnAddress(&state_, &busy, sizeof busy, INFINITE);
#else
            state_.wait(1, std::memory_order_relaxed);
#endif
        }
    }

    void unlock() {
        state_.store(0, std::memory_order_release);
#ifdef _WIN32
        WakeByAddressSingle(&state_);
#else
        state_.notify_one();
#endif
    }

private:
    std::atomic<int> state_{0};
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "the lock word is waited on as an int");
};

constinit ReportLock report_lock;

// Writes the backtrace that takes the hint line's place. The short form runs from the
// failure point (the frame of fail) to the main routine; the full form has every frame,
// including those of this handler and of the start-up code. Should either end of the short
// form not be found, it shows every frame as well.
[[gnu::noipa]] SYSCHECK_EXPORT void write_backtrace(Backtrace form, std::source_location where) {
    Stack stack;
    _Unwind_Backtrace(collect_frame, &stack);

    std::size_t first = 0;
    std::size_t last = stack.count == 0 ? 0 : stack.count - 1;
    if (form == Backtrace::brief) {
        std::size_t failure = stack.count;
        std::size_t routine = stack.count;
        for (std::size_t i = 0; i < stack.count; ++i) {
            if (failure == stack.count && runs(stack.frames[i], &fail)) failure = i;
            if (routine == stack.count && runs(stack.frames[i], &probe)) routine = i;
        }
        if (failure < routine && routine < stack.count) {
            first = failure;
            last = routine;
        }
    }

    (void)write_error_output((Text() << "stack backtrace:").end_line().view());

    for (std::size_t i = first; stack.count > 0 && i <= last; ++i) {
        const Frame& frame = stack.frames[i];
        Text entry;
        entry.decimal(i - first, 4) << ": ";
        if (form == Backtrace::full) entry.address(frame.address) << " - ";
        append_name(entry, frame.name);
        entry.end_line();
        // The main routine's frame stands at the failing statement.
        if (runs(frame, &probe)) {
            entry << "             at " << where.file_name() << ':';
            entry.decimal(where.line()) << ':';
            entry.decimal(where.column()).end_line();
        }
        (void)write_error_output(entry.view());
    }

    if (form == Backtrace::brief) {
        Text note;
        note << "note: Some details are omitted, run with `" SYSCHECK_BACKTRACE_VARIABLE
                "=" SYSCHECK_BACKTRACE_FULL "` for a verbose backtrace.";
        (void)write_error_output(note.end_line().view());
    }
}

// Writes the report of a fatal failure to standard error: the failure header and the message
// line as one output, then the hint line or, when the switch asks for one, a backtrace. Each
// output is written as far as it goes; nothing here can stop the failure from going on.
[[gnu::noipa]] SYSCHECK_EXPORT void report_failure(const char* text, std::source_location where) {
    report_lock.lock();

    Text header;
    header << "thread '" << (thread_name != nullptr ? thread_name : "<unnamed>") << "' failed at "
           << where.file_name() << ':';
    header.decimal(where.line()) << ':';
    header.decimal(where.column()) << ':';
    header.end_line() << text;
    (void)write_error_output(header.end_line().view());

    const Backtrace form = backtrace_setting();
    if (form == Backtrace::off) {
        Text hint;
        hint << "note: run with `" SYSCHECK_BACKTRACE_VARIABLE
                "=1` environment variable to display a backtrace";
        (void)write_error_output(hint.end_line().view());
    } else {
        write_backtrace(form, where);
    }

    report_lock.unlock();
}

// The failure point: reports the failure, then sends it on its way to the start routine.
[[noreturn, gnu::noipa]] void fail(const char* message, std::source_location where) {
    report_failure(message, where);
    throw Failure{};
}

// ---- Main routine and start routine ---------------------------------------------------------

// The main routine. Its only statement is the failure.
[[gnu::noipa]] void probe() {
    SYSCHECK_FAIL("If you see this message, system is working.");
}

// Prepares the thread that runs the main routine.
void prepare_main_thread() {
    thread_name = "main";
#ifndef _WIN32
    // A write into a pipe whose reader has gone fails instead of ending the process.
    ::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace syscheck

// The start routine: prepares the main thread, runs the main routine and ends the process
// through the C run-time library's exit with the program's result: 0 had the main routine
// returned, 101 because a fatal failure left it. The failure is caught here, so the system
// never sees an unhandled exception. exit runs the run-time library's clean-up; standard
// output holds nothing to flush.
SYSCHECK_EXPORT int main() {
    syscheck::prepare_main_thread();
    int result = 0;
    try {
        syscheck::probe();
    } catch (const syscheck::Failure&) {
        result = syscheck::failure_exit_code;  // the report is written; discard the failure
    }
    std::exit(result);
}

#ifdef _WIN32
// The Windows build enters at main directly (it is linked with --entry=main), without
// mingw-w64's start-up objects: those would bring in parts of the C run-time library that
// the probe has no use for. Of what they provide, the compiler's run-time support needs only
// atexit, for the clean-up of its static objects; the functions go to the C run-time
// library's own exit table, which exit runs.
extern "C" int __cdecl atexit(void(__cdecl* function)(void)) {
    return _crt_atexit(function);
}

// The demangler that names the frames formats its numbers with sprintf, which the compiler's
// run-time support takes from mingw-w64's own printf; that one would bring the conversion
// functions of one more API set of the C run-time library. The run-time library's printf
// formats them as well: sprintf's formatting goes there.
extern "C" int __cdecl __stdio_common_vsprintf(unsigned long long options, char* buffer,
                                               std::size_t count, const char* format,
                                               _locale_t locale, va_list arguments);

extern "C" int __cdecl __mingw_vsprintf(char* buffer, const char* format, va_list arguments) {
    return __stdio_common_vsprintf(_CRT_INTERNAL_PRINTF_LEGACY_VSPRINTF_NULL_TERMINATION, buffer,
                                   static_cast<std::size_t>(-1), format, nullptr, arguments);
}
#endif
