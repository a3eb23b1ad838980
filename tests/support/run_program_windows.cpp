// SPDX-License-Identifier: ISC

#include "run_program.h"

#include <windows.h>

#include <stdexcept>

namespace vali {

namespace {

// Turns UTF-8 into the UTF-16 that the wide Windows calls take; run() passes the program,
// arguments, paths and variables through it. There the command line is quoted, the standard
// streams are opened as inheritable files, and the process is started, waited for and its output
// read back. The first conversion call only measures and the second writes. The length is passed
// explicitly, so no terminator is counted, and an empty text gives an empty string.
std::wstring wide(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
    return converted;
}

// One argument as the C runtime's start-up code splits a command line.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring text = L"\"";
    // Backslashes are held back until the next character shows whether they stand before a quote,
    // the only place where they need doubling.
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: a\"b comes
        // out as "a\\\"b". Before another character they stay as they are.
        text.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += character;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

// The TRUE in the security attributes makes the handle inheritable; without it the child could not
// use it as a standard stream.
HANDLE open_for_child(const std::wstring& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, disposition,
        FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Text the C runtime wrote in text mode, as reading it in text mode gives it.
std::string lf_line_ends(const std::string& text)
{
    std::string changed;
    // Drops a CR only directly before an LF: "a\r\r\nb" becomes "a\r\nb", and a CR at the very end
    // stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n')
            changed += text[i];
    return changed;
}

// An empty stdout_path closes standard output.
ProgramResult run(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const std::string* stdout_path, std::chrono::seconds time_limit)
{
    const std::string directory = make_temporary_directory();
    const std::string out_path = stdout_path != nullptr ? *stdout_path : directory + "/out";
    const std::string err_path = directory + "/err";
    const HANDLE input = open_for_child(L"NUL", GENERIC_READ, OPEN_EXISTING);
    // The invalid handle stands for a closed standard output and must not be passed to CloseHandle
    // later.
    const HANDLE output
        = out_path.empty() ? INVALID_HANDLE_VALUE : open_for_child(wide(out_path), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE errors = open_for_child(wide(err_path), GENERIC_WRITE, CREATE_ALWAYS);

    // No application name is given to CreateProcessW, so it takes the program from the first
    // argument here; the quotes keep a path with spaces in one piece.
    std::wstring command_line = quoted(wide(program));
    for (const std::string& argument : arguments)
        command_line += L" " + quoted(wide(argument));
    // The child inherits this process's environment, with these set for it alone.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const std::string& variable : environment) {
        // Split at the first '=', so that "A=b=c" sets A to "b=c".
        const std::wstring name = wide(variable.substr(0, variable.find('=')));
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(name.c_str(), old, 32768);
        // Length 0 is what an unset variable gives. It is saved as an empty string, which the
        // restoring loop turns into a removal.
        saved.emplace_back(name, length > 0 ? std::wstring(old, length) : L"");
        SetEnvironmentVariableW(name.c_str(), wide(variable.substr(variable.find('=') + 1)).c_str());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION child{};
    // Under wine on a loaded machine a start now and then fails and the next
    // one works: the test is about the program, not about wine's starts.
    bool started = false;
    DWORD start_error = 0;
    // At most five tries, 200 ms apart; the error reported is that of the last one. The command
    // line is passed through data() because CreateProcessW may write into it.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(200);
        started = CreateProcessW(
            nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
        if (!started)
            start_error = GetLastError();
    }
    // The child got its copy of the environment when it was created, so ours can be put back at
    // once, and before the throw below.
    for (const auto& [name, value] : saved)
        SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    // The child holds handles of its own. Ours are closed here so that a failed start does not
    // leak them.
    CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    CloseHandle(errors);
    if (!started)
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(start_error));
    DWORD status = 0;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time_limit).count();
    const bool ended = WaitForSingleObject(child.hProcess, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
    // TerminateProcess only asks for the end; the second wait makes sure of it before the exit
    // code and the files are read.
    if (!ended) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    // A program ended by an exception has its code as status, which as an int is negative:
    // 0xC0000005 gives -1073741819.
    ProgramResult result{stdout_path != nullptr ? "" : lf_line_ends(read_file(out_path)),
        lf_line_ends(read_file(err_path)), ended ? static_cast<int>(status) : -1, 0};
    if (!ended)
        result.err += "[killed after " + std::to_string(time_limit.count()) + " s: " + program + " did not end]\n";
    // With a stdout_path there is no such file and the call does nothing; the caller's own file is
    // not touched.
    DeleteFileW(wide(directory + "/out").c_str());
    DeleteFileW(wide(err_path).c_str());
    RemoveDirectoryW(wide(directory).c_str());
    return result;
}

}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, std::chrono::seconds time_limit)
{
    return run(program, arguments, environment, nullptr, time_limit);
}

ProgramResult run_program_writing_to(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& stdout_path)
{
    // The address is never null, so an empty path still means a closed standard output.
    return run(program, arguments, {}, &stdout_path, PROGRAM_TIME_LIMIT);
}

}
