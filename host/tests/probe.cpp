// Smoke-run probe: starts corvane.exe as a user would and checks what a user would see, reading
// the window, the program file's resources and the stand-in's record back.
//
//   probe window <corvane.exe> <working folder> <x> <y> <width> <height> [<handshake folder>]
//       Starts the program with non-ASCII, empty and unconvertible arguments, waits for its window,
//       checks the window's place, size, title and content, sends a font change, closes the
//       window and expects exit code 0 and the stand-in's record of the whole run. With a
//       handshake folder it writes "ready" there once the window is checked and waits for "go"
//       before closing (for a screenshot).
//   probe fails <corvane.exe> <working folder>
//       Expects the program to end with exit code 1, without showing a window or loading a library.
//   probe resources <corvane.exe> <version> <build number>
//       Checks the icon, the version block, the manifest and the missing signature.
//
// Prints one line per check and exits with 0 when every check passed.

#include "standin/record_format.h"
#include "win32_window.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvane::host::standin::EscapeRecordText;

// Counts every failed Check across the run; each mode returns 0 only while it is still zero.
int failures = 0;

std::string Utf8(const std::wstring &text)
{
    // WideCharToMultiByte cannot take an empty input, so empty text returns early.
    if (text.empty())
        return {};
    // The first call only measures the UTF-8 length; the second writes into a string of exactly
    // that size. Without a strict flag an unpaired surrogate is replaced, not rejected.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

void Check(bool ok, const std::string &what)
{
    // Flushes after each line so the checks appear in order even when output is piped.
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// Prints the actual value always and the expected one only on a mismatch, so T needs both
// operator<< and operator==.
template <typename T>
void CheckEqual(const T &actual, const T &expected, const std::string &what)
{
    std::ostringstream text;
    text << what << ": " << actual;
    if (!(actual == expected))
        text << " (expected " << expected << ")";
    Check(actual == expected, text.str());
}

// The arguments handed to the program, and how each must reach the application.
struct Argument {
    // convertible false marks the argument that must reach the record as an empty one.
    std::wstring sent;
    bool convertible;
};

// Covers non-ASCII text, an empty argument, a character outside the basic plane, embedded quotes
// with a trailing backslash, an unpaired surrogate, a URL, one of over 4000 characters and a plain
// last argument.
std::vector<Argument> SmokeArguments()
{
    return {
        {L"Gr\u00fc\u00dfe aus K\u00f6ln", true},
        {L"", true},
        {L"\u65e5\u672c\u8a9e\u306e\u30d1\u30b9\u30ef\u30fc\u30c9", true},
        {L"key \U0001F510", true},
        {L"quote \"inside\" and a trailing backslash\\", true},
        {L"unpaired \xD800 surrogate", false},
        {L"corvane://recover?email=j%C3%BCrgen%40example.org&kit=ABCD", true},
        {std::wstring(4000, L'\u00e4') + L" end", true},
        {L"last", true},
    };
}

// Quoting that CommandLineToArgvW undoes: backslashes count only before a quote.
std::wstring Quote(const std::wstring &argument)
{
    // Non-empty arguments without blanks or quotes go out unchanged; an empty one falls through
    // and becomes two quotes.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // Trailing backslashes are doubled so they cannot escape the closing quote.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote, n backslashes become 2n + 1 so the quote stays literal; before any other
        // character they stay n.
        quoted.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

std::wstring FolderOf(const std::wstring &path)
{
    // Everything before the last backslash; a path without one is returned whole, since substr
    // takes npos as the full length.
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring RecordPath()
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The probe's process id in the name gives each probe run its own record file.
    return std::wstring(temp) + L"corvane-probe-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
}

std::vector<std::string> ReadLines(const std::wstring &path, bool *exists)
{
    // Shared write access lets the file open while another handle still has it open for writing; a
    // missing file sets exists to false and yields no lines.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    *exists = file != INVALID_HANDLE_VALUE;
    if (!*exists)
        return {};
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // Reads to the end in 4 KiB chunks, then splits on newlines; getline drops each newline and
    // still keeps a last line that has none.
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    ::CloseHandle(file);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

struct Started {
    PROCESS_INFORMATION process{};
    bool ok = false;
};

Started Start(const std::wstring &program, const std::wstring &working_folder, const std::vector<Argument> &arguments,
              const std::wstring &record)
{
    // The program is quoted too, since it is the first word of the command line the child parses.
    std::wstring command_line = Quote(program);
    for (const Argument &argument : arguments)
        command_line += L" " + Quote(argument.sent);
    ::DeleteFileW(record.c_str());
    ::SetEnvironmentVariableW(corvane::host::standin::kRecordVariable, record.c_str());
    // The record variable set above lives in this process's environment, which CreateProcessW
    // passes to the child because the environment argument is null.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    Started started;
    // command_line.data() is the writable buffer CreateProcessW needs; the child starts in the
    // working folder under test.
    started.ok = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  working_folder.c_str(), &startup, &started.process);
    Check(started.ok, "started " + Utf8(program) + " in " + Utf8(working_folder));
    return started;
}

std::vector<HWND> VisibleWindowsOf(DWORD process_id)
{
    struct Search {
        DWORD process_id;
        std::vector<HWND> found;
    } search{process_id, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            // Collects visible top-level windows of the process; returning TRUE keeps the
            // enumeration going over every window.
            auto *search = reinterpret_cast<Search *>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == search->process_id && ::IsWindowVisible(window))
                search->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD WaitForExit(const PROCESS_INFORMATION &process, DWORD timeout_ms)
{
    // On timeout the check fails and the process is killed with 99, waiting up to 5 s more; both
    // handles are closed either way, so the struct must not be used again.
    if (::WaitForSingleObject(process.hProcess, timeout_ms) != WAIT_OBJECT_0) {
        Check(false, "the program ended in time");
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

std::string RectText(const RECT &rect)
{
    // Left and top, then width and height: {100, 50, 900, 650} prints (100, 50) 800 x 600.
    return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ") " +
           std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top);
}

void WaitForFile(const std::wstring &path, DWORD timeout_ms)
{
    // Polls every 50 ms until the file exists or the timeout is spent, returning silently either
    // way.
    for (DWORD waited = 0; waited < timeout_ms && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 50)
        ::Sleep(50);
}

int RunWindow(const std::wstring &program, const std::wstring &working_folder, const RECT &expected,
              const std::wstring &handshake)
{
    const std::vector<Argument> arguments = SmokeArguments();
    const std::wstring record = RecordPath();
    Started started = Start(program, working_folder, arguments, record);
    if (!started.ok)
        return 1;

    std::vector<HWND> windows;
    const ULONGLONG start = ::GetTickCount64();
    // Polls up to 30 s for a visible window, each 10 ms wait pacing the loop and ending it early
    // if the process has exited.
    while (windows.empty() && ::GetTickCount64() - start < 30000) {
        if (::WaitForSingleObject(started.process.hProcess, 10) == WAIT_OBJECT_0)
            break;
        windows = VisibleWindowsOf(started.process.dwProcessId);
    }
    // Exactly one visible window is expected; with none the process gets 1 s to end and the mode
    // fails.
    CheckEqual(windows.size(), size_t{1}, "visible windows of the program");
    if (windows.empty()) {
        WaitForExit(started.process, 1000);
        return 1;
    }
    std::printf("     window shown %llu ms after the start\n",
                static_cast<unsigned long long>(::GetTickCount64() - start));
    HWND window = windows.front();

    // One buffer serves both the class name and the title, each call overwriting it.
    wchar_t text[256] = {};
    ::GetClassNameW(window, text, 256);
    CheckEqual(Utf8(text), Utf8(corvane::host::kWin32WindowClassName), "window class");
    ::GetWindowTextW(window, text, 256);
    CheckEqual(Utf8(text), std::string("Corvane"), "title");
    RECT outer;
    ::GetWindowRect(window, &outer);
    // Compared as text in physical pixels, since wmain made the probe per-monitor aware.
    CheckEqual(RectText(outer), RectText(expected), "window place and outer size");

    RECT client;
    ::GetClientRect(window, &client);
    // MapWindowPoints with two points turns the client rectangle's corners into screen
    // coordinates, the same space GetWindowRect gives for the view.
    RECT client_on_screen = client;
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&client_on_screen), 2);
    HWND view = ::GetWindow(window, GW_CHILD);
    RECT view_rect{};
    ::GetWindowRect(view, &view_rect);
    // A missing child leaves view_rect empty and fails this check.
    Check(view && ::EqualRect(&view_rect, &client_on_screen),
          "the view " + RectText(view_rect) + " fills the client area " + RectText(client_on_screen));

    // The timeout keeps a hung program from blocking the probe; the reply is ignored, but the
    // record must show the reload it causes.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);

    // With a handshake folder, writes an empty ready file and waits up to two minutes for go,
    // keeping the window up meanwhile.
    if (!handshake.empty()) {
        ::CloseHandle(::CreateFileW((handshake + L"\\ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr));
        WaitForFile(handshake + L"\\go", 120000);
    }

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    // WM_CLOSE is posted, so the program handles it in its own message loop; exit code 0 is then
    // expected within 30 s.
    CheckEqual(WaitForExit(started.process, 30000), DWORD{0}, "exit code after closing the window");

    // The stand-in's record of the run, line by line.
    const std::string data = EscapeRecordText(Utf8(FolderOf(program) + L"\\data"));
    // The data folder is escaped by EscapeRecordText and the literal suffixes are spelled already
    // escaped. Order: library load, creation at the client size, the three project paths, the
    // argument count, then each argument.
    std::vector<std::string> expected_record = {
        "library " + data + "\\x5Capp.dll",
        "create " + std::to_string(client.right) + " " + std::to_string(client.bottom),
        "assets " + data + "\\x5Cassets",
        "unicode_data " + data + "\\x5Cunicode.dat",
        "library_path " + data + "\\x5Capp.dll",
        "argument_count " + std::to_string(arguments.size()),
    };
    // An argument marked not convertible must be recorded as an empty one.
    for (const Argument &argument : arguments)
        expected_record.push_back("argument " + (argument.convertible ? EscapeRecordText(Utf8(argument.sent)) : ""));
    expected_record.insert(expected_record.end(), {"get_engine", "get_view"});
    // The same seven plug-ins in the same order, each channel naming its own plug-in.
    for (const char *plugin : {"deep_links", "secure_storage", "biometric_prompt", "printing", "screen_info",
                               "url_launcher", "window_manager"}) {
        expected_record.push_back(std::string("registrar corvane.") + plugin);
        expected_record.push_back(std::string("channel corvane.") + plugin + " of corvane." + plugin);
    }
    // The frame must be drawn while the top-level window is hidden and find it visible afterwards;
    // the font change comes last.
    expected_record.insert(expected_record.end(),
                           {"get_window", "next_frame_callback", "force_redraw", "next_frame top_level=hidden",
                            "after_next_frame top_level=visible", "reload_system_fonts"});

    bool exists = false;
    const std::vector<std::string> lines = ReadLines(record, &exists);
    ::DeleteFileW(record.c_str());
    Check(exists, "the stand-in wrote its record");
    // Stops at the first differing line, quoting at most 200 characters of each; a short record
    // shows (nothing). The pass line prints only when every line matched.
    for (size_t i = 0; i < expected_record.size(); ++i) {
        const std::string actual = i < lines.size() ? lines[i] : "(nothing)";
        if (actual != expected_record[i]) {
            Check(false, "record line " + std::to_string(i + 1) + ": " + actual.substr(0, 200) + " (expected " +
                             expected_record[i].substr(0, 200) + ")");
            break;
        }
        if (i + 1 == expected_record.size())
            Check(true, "record: arguments in order, the seven plug-ins in order, shown after the first frame");
    }
    // Exactly one line past the expected ones, and it must start with destroy.
    const bool destroyed = lines.size() == expected_record.size() + 1 && lines.back().rfind("destroy ", 0) == 0;
    Check(destroyed, "the engine was released last: " + (lines.empty() ? std::string() : lines.back()));
    // failures counts every check of this mode, including those from Start and WaitForExit.
    return failures == 0 ? 0 : 1;
}

int RunFails(const std::wstring &program, const std::wstring &working_folder)
{
    const std::wstring record = RecordPath();
    // One argument is enough; Start still deletes the old record, so a record found later means a
    // library was loaded in this run.
    Started started = Start(program, working_folder, {{L"Gr\u00fc\u00dfe", true}}, record);
    if (!started.ok)
        return 1;
    bool shown = false;
    const ULONGLONG start = ::GetTickCount64();
    // Polls every 5 ms for up to 30 s while the process runs, remembering whether any visible
    // window ever appeared.
    while (::WaitForSingleObject(started.process.hProcess, 5) == WAIT_TIMEOUT && ::GetTickCount64() - start < 30000)
        shown = shown || !VisibleWindowsOf(started.process.dwProcessId).empty();
    // WaitForExit gives 1 s more and kills a process still running with 99, which fails this
    // check.
    CheckEqual(WaitForExit(started.process, 1000), DWORD{1}, "exit code");
    Check(!shown, "no window was shown");
    bool exists = false;
    const std::vector<std::string> lines = ReadLines(record, &exists);
    ::DeleteFileW(record.c_str());
    // Shows the first recorded line, if any, as evidence of what was loaded.
    Check(!exists, "no application library was loaded" + (lines.empty() ? std::string() : ": " + lines.front()));
    return failures == 0 ? 0 : 1;
}

std::wstring VersionString(const std::vector<char> &block, const wchar_t *name)
{
    wchar_t *value = nullptr;
    UINT length = 0;
    // 040904E4 is 0409 and 04E4 in hexadecimal, the 1033/1252 translation checked further down.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
        return L"(none)";
    // The length counts the terminating null, which is dropped; a value that cannot be found reads
    // (none).
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

std::string ResourceText(HMODULE module, const wchar_t *name, const wchar_t *type)
{
    HRSRC found = ::FindResourceW(module, name, type);
    if (!found)
        return {};
    // Raw bytes sized by SizeofResource; a resource that cannot be found gives an empty string.
    const auto *data = static_cast<const char *>(::LockResource(::LoadResource(module, found)));
    return std::string(data, ::SizeofResource(module, found));
}

int RunResources(const std::wstring &program, const std::wstring &version, const std::wstring &build)
{
    // The version block.
    DWORD handle = 0;
    // Sized by a first query; a size of 0 means no version block, and the mode stops.
    std::vector<char> block(::GetFileVersionInfoSizeW(program.c_str(), &handle));
    Check(!block.empty() && ::GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(block.size()), block.data()),
          "the program has a version block");
    if (block.empty())
        return 1;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length);
    // Splits each DWORD into two 16-bit parts: MS 0x00020001 and LS 0x00030004 give 2.1.3.4.
    const auto numbers = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
               "." + std::to_string(LOWORD(low));
    };
    const std::string expected_numbers = Utf8(version) + "." + Utf8(build);
    CheckEqual(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), expected_numbers, "numeric file version");
    CheckEqual(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), expected_numbers,
               "numeric product version");
    CheckEqual(fixed->dwFileType, DWORD{VFT_APP}, "file type");
    WORD *translation = nullptr;
    ::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length);
    // A length of 4 bytes holds exactly one language and code page pair of WORDs.
    CheckEqual(length == 4 ? std::to_string(translation[0]) + "/" + std::to_string(translation[1]) : std::string(),
               std::string("1033/1252"), "language and code page");
    const std::wstring text_version = version + L"+" + build;
    const struct {
        const wchar_t *name;
        std::wstring value;
    } strings[] = {
        {L"CompanyName", L"Corvane"},       {L"ProductName", L"Corvane"},
        {L"FileDescription", L"Corvane"},   {L"InternalName", L"corvane"},
        {L"OriginalFilename", L"corvane.exe"}, {L"FileVersion", text_version},
        {L"ProductVersion", text_version},
    };
    for (const auto &entry : strings)
        CheckEqual(Utf8(VersionString(block, entry.name)), Utf8(entry.value), Utf8(entry.name));
    Check(VersionString(block, L"LegalCopyright").find(L"Corvane") != std::wstring::npos,
          "legal notice: " + Utf8(VersionString(block, L"LegalCopyright")));

    // Loaded as data and image resource, so its resources can be read without running the
    // program's code.
    HMODULE module =
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    Check(module != nullptr, "the program's resources can be read");
    if (!module)
        return 1;

    // Icon 101: one image of 256 x 256 at 32 bits (a width or height byte of 0 means 256).
#pragma pack(push, 2)
    struct GroupEntry {
        // Packing of 2 keeps each entry at 14 bytes after a 6-byte header, the resource's own
        // layout, so memcpy lines the fields up.
        BYTE width, height, colors, reserved;
        WORD planes, bit_count;
        DWORD bytes;
        WORD id;
    };
    struct GroupHeader {
        WORD reserved, type, count;
        GroupEntry entries[1];
    };
#pragma pack(pop)
    const std::string group = ResourceText(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    Check(group.size() >= sizeof(GroupHeader), "icon 101 exists");
    if (group.size() >= sizeof(GroupHeader)) {
        GroupHeader header;
        // Only the first entry is read; the count in the check reveals a group with more images.
        std::memcpy(&header, group.data(), sizeof header);
        const GroupEntry &entry = header.entries[0];
        CheckEqual(std::to_string(header.count) + " image(s), " + std::to_string(entry.width ? entry.width : 256) +
                       " x " + std::to_string(entry.height ? entry.height : 256) + " at " +
                       std::to_string(entry.bit_count) + " bpp",
                   std::string("1 image(s), 256 x 256 at 32 bpp"), "icon 101");
        // The image resource is looked up by the id stored in the group entry.
        const std::string image = ResourceText(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
        BITMAPINFOHEADER bitmap{};
        if (image.size() >= sizeof bitmap)
            std::memcpy(&bitmap, image.data(), sizeof bitmap);
        const bool png = image.rfind("\x89PNG", 0) == 0;
        // A bitmap icon records twice its height, image plus mask, so 256 x 256 appears as 512; a
        // PNG image is accepted without a size check.
        Check(png || (bitmap.biWidth == 256 && bitmap.biHeight == 512 && bitmap.biBitCount == 32),
              "the icon's image is " + std::string(png ? "a PNG" : "a 256 x 256 bitmap at 32 bpp"));
    }

    const std::string manifest = ResourceText(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    // Only checks that each piece of text appears, not the manifest's structure.
    for (const char *part : {"<dpiAwareness", ">PerMonitorV2<", "level=\"asInvoker\"", "uiAccess=\"false\"",
                             "Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""})
        Check(manifest.find(part) != std::string::npos, std::string("manifest has ") + part);
    ::FreeLibrary(module);

    // No Authenticode signature: the PE header's security directory is empty.
    std::ifstream file(std::filesystem::path(program), std::ios::binary);
    // Only the first 4096 bytes are read; e_lfanew gives where the NT headers start within them.
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, head.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof nt);
    // A size of zero in the security directory means no signature is attached.
    const IMAGE_DATA_DIRECTORY &security = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    CheckEqual(security.Size, DWORD{0}, "size of the signature directory");
    // Also checked: an x64 image built for the GUI subsystem.
    CheckEqual(nt.FileHeader.Machine, WORD{IMAGE_FILE_MACHINE_AMD64}, "machine");
    CheckEqual(nt.OptionalHeader.Subsystem, WORD{IMAGE_SUBSYSTEM_WINDOWS_GUI}, "subsystem");
    return failures == 0 ? 0 : 1;
}

int Usage()
{
    std::fputs("usage: probe window <exe> <working folder> <x> <y> <width> <height> [<handshake folder>]\n"
               "       probe fails <exe> <working folder>\n"
               "       probe resources <exe> <version> <build number>\n",
               stderr);
    // Exit code 2 tells a usage error apart from the 1 of failed checks.
    return 2;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Window rectangles in physical pixels, as the program (per-monitor aware) makes them.
    using SetAwareness = BOOL(WINAPI *)(DPI_AWARENESS_CONTEXT);
    // Looks the newer call up at run time and falls back to SetProcessDPIAware where user32 lacks
    // it, so rectangles are read in the same pixels the program uses.
    if (auto set = reinterpret_cast<SetAwareness>(reinterpret_cast<void (*)()>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    else
        ::SetProcessDPIAware();

    if (argc < 2)
        return Usage();
    const std::wstring mode = argv[1];
    // argc counts the probe itself and the mode, so 8 or 9 means six or seven operands.
    if (mode == L"window" && (argc == 7 + 1 || argc == 8 + 1)) {
        const int x = std::wcstol(argv[4], nullptr, 10);
        const int y = std::wcstol(argv[5], nullptr, 10);
        // Width and height become right and bottom: x 100, y 50, 800 x 600 gives {100, 50, 900,
        // 650}.
        const RECT expected{x, y, x + static_cast<int>(std::wcstol(argv[6], nullptr, 10)),
                            y + static_cast<int>(std::wcstol(argv[7], nullptr, 10))};
        // Without the seventh operand the handshake is empty and the ready and go files are
        // skipped.
        return RunWindow(argv[2], argv[3], expected, argc == 9 ? argv[8] : L"");
    }
    if (mode == L"fails" && argc == 4)
        return RunFails(argv[2], argv[3]);
    if (mode == L"resources" && argc == 5)
        return RunResources(argv[2], argv[3], argv[4]);
    return Usage();
}
