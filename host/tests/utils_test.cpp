// The console choice, the command line and the message loop.

#include "system.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::host {
namespace {

// Each case pairs UTF-16 input with the exact UTF-8 expected: a null pointer, empty text and an
// unpaired surrogate, wherever it sits, all give the empty string, while a valid surrogate pair
// becomes one four-byte sequence.
TEST(Utf16ToUtf8, ConvertsValidTextAndRefusesInvalid)
{
    const struct {
        const wchar_t *text;
        std::string utf8;
    } cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"vault.json", "vault.json"},
        {L"Gr\u00fc\u00dfe aus K\u00f6ln", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln"},
        {L"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {L"key \U0001F510", "key \xf0\x9f\x94\x90"},  // a surrogate pair
        {L"a\xD800" L"b", ""},                        // unpaired high surrogate
        {L"\xDC00", ""},                              // unpaired low surrogate
        {L"end\xD83D", ""},                           // high surrogate at the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8) << (c.text ? "case " + c.utf8 : "no text");
}

TEST(Utf16ToUtf8, ConvertsAtMostTheLongestCommandLine)
{
    // Each é is one UTF-16 unit and two UTF-8 bytes, so 32,767 of them convert to 65,534 bytes.
    const std::wstring longest(32767, L'\u00e9');
    EXPECT_EQ(Utf16ToUtf8(longest.c_str()).size(), 2u * 32767);
    // The three extra units lie past the limit and are cut off before conversion, so the size
    // stays 65,534 rather than 65,537.
    const std::wstring longer = longest + L"xyz";
    EXPECT_EQ(Utf16ToUtf8(longer.c_str()).size(), 2u * 32767);
}

TEST(CommandLineArgumentsUtf8, SplitsByTheSystemsRulesAndDropsTheProgramName)
{
    // Backslashes only escape when they precede a quote: three before a quote give one backslash
    // and a literal quote, two before a closing quote give one backslash; an argument that is not
    // valid UTF-16 becomes empty but keeps its place between its neighbours.
    const struct {
        const wchar_t *command_line;
        std::vector<std::string> arguments;
    } cases[] = {
        {L"corvane.exe", {}},
        {L"\"C:\\Program Files\\Corvane\\corvane.exe\"", {}},
        {L"\"C:\\Program Files\\Corvane\\corvane.exe\" one two", {"one", "two"}},
        {L"corvane.exe \"two words\" \"\" last", {"two words", "", "last"}},
        {L"corvane.exe a\\\\\\\"b c\\d \"e\\\\\"", {"a\\\"b", "c\\d", "e\\"}},
        {L"corvane.exe \u00c4rger corvane://recover?email=j%C3%BCrgen%40example.org",
         {"\xc3\x84rger", "corvane://recover?email=j%C3%BCrgen%40example.org"}},
        {L"corvane.exe first \"bad\xD800\" last", {"first", "", "last"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommandLineArgumentsUtf8(c.command_line), c.arguments);
}

// The console calls, as a trace of what was asked for.
std::vector<std::string> trace;
bool parent_console = false;
bool debugger = false;
// These three start true so the stubs succeed unless a case makes them fail.
bool console_opens = true;
bool stdout_reopens = true;
bool stderr_reopens = true;

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        trace.clear();
        // Replaces the console calls with stubs that log each request into trace and answer from
        // the globals above; restore_ puts the real calls back when the test ends.
        SystemCalls &system = System();
        system.attach_parent_console = [] {
            trace.push_back("attach parent");
            return BOOL(parent_console);
        };
        system.debugger_present = [] { return BOOL(debugger); };
        system.alloc_console = [] {
            trace.push_back("alloc");
            return BOOL(console_opens);
        };
        system.reopen_on_console = [](FILE *stream) {
            trace.push_back(stream == stdout ? "reopen stdout" : "reopen stderr");
            return stream == stdout ? stdout_reopens : stderr_reopens;
        };
        system.duplicate_descriptor = [](int from, int to) {
            // Records 1 when the source is standard output's descriptor and -1 otherwise, so the
            // trace shows that both fallbacks copy from standard output.
            trace.push_back("dup " + std::to_string(from == _fileno(stdout) ? 1 : -1) + " to " + std::to_string(to));
            return 0;
        };
        system.resync_output_streams = [] { trace.push_back("resync"); };
    }

    ScopedSystemCalls restore_;
};

TEST_F(Console, OpensOneOnlyUnderADebuggerWithoutAParentConsole)
{
    // With a parent console, or with neither parent nor debugger, only the attach is tried; the
    // debugger check is not traced, so it shows only through the calls that follow it.
    const struct {
        bool parent, debugger;
        std::vector<std::string> trace;
    } cases[] = {
        {true, false, {"attach parent"}},
        {true, true, {"attach parent"}},
        {false, true, {"attach parent", "alloc", "reopen stdout", "reopen stderr", "resync"}},
        {false, false, {"attach parent"}},
    };
    for (const auto &c : cases) {
        trace.clear();
        parent_console = c.parent;
        debugger = c.debugger;
        ChooseConsole();
        EXPECT_EQ(trace, c.trace) << "parent " << c.parent << ", debugger " << c.debugger;
    }
}

TEST_F(Console, FallsBackOnStandardOutputsDescriptor)
{
    // A failed alloc stops at once; each stream that fails to reopen is followed by a dup of
    // standard output's descriptor onto its own number, 1 or 2, and every case that got a console
    // ends with the resync.
    const struct {
        bool opens, stdout_ok, stderr_ok;
        std::vector<std::string> trace;
    } cases[] = {
        {false, true, true, {"alloc"}},
        {true, false, true, {"alloc", "reopen stdout", "dup 1 to 1", "reopen stderr", "resync"}},
        {true, true, false, {"alloc", "reopen stdout", "reopen stderr", "dup 1 to 2", "resync"}},
        {true, false, false, {"alloc", "reopen stdout", "dup 1 to 1", "reopen stderr", "dup 1 to 2", "resync"}},
    };
    for (const auto &c : cases) {
        trace.clear();
        console_opens = c.opens;
        stdout_reopens = c.stdout_ok;
        stderr_reopens = c.stderr_ok;
        AttachDebugConsole();
        EXPECT_EQ(trace, c.trace) << c.opens << c.stdout_ok << c.stderr_ok;
    }
    // Resets the globals so later tests start with every console step succeeding.
    console_opens = stdout_reopens = stderr_reopens = true;
}

// Answers the scripted results in turn, then 0 (the quit message) so a broken loop cannot hang.
std::vector<BOOL> answers;
// Counts every request, so a case can check that the loop stopped right after the answer that
// ended it.
size_t calls = 0;

TEST(RunMessageLoop, EndsOnQuitAndOnAFailureInsteadOfSpinning)
{
    ScopedSystemCalls restore;
    System().get_message = [](MSG *message) {
        *message = MSG{};
        message->message = WM_NULL;
        const BOOL answer = calls < answers.size() ? answers[calls] : 0;
        ++calls;
        return answer;
    };
    // {1, 1, 0} dispatches two messages and sees the quit on the third call; a -1 ends the loop at
    // once with false, leaving later answers unread.
    const struct {
        std::vector<BOOL> answers;
        bool quit;
        size_t calls;
    } cases[] = {
        {{1, 1, 0}, true, 3},
        {{1, -1, 1, 1}, false, 2},
        {{-1}, false, 1},
    };
    for (const auto &c : cases) {
        answers = c.answers;
        calls = 0;
        EXPECT_EQ(RunMessageLoop(), c.quit);
        EXPECT_EQ(calls, c.calls);
    }
}

} // namespace
} // namespace corvane::host
