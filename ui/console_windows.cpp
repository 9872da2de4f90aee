// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/runtime.h"
#include "ui/console.h"

#include <string>
#include <windows.h>

namespace nimbrel {

namespace {

std::wstring wide(std::string_view text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring made(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), made.data(), length);
    return made;
}

// Windows ends its lines with CR LF.
std::string withWindowsLineEnds(std::string_view text)
{
    std::string made;
    for (const char c : text) {
        if (c == '\n')
            made += '\r';
        made += c;
    }
    return made;
}

bool writeTo(HANDLE out, const std::string& bytes)
{
    DWORD written = 0;
    return WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr)
        && written == bytes.size();
}

} // namespace

const std::string_view nativeHelpSwitch = "/?";

void showCommandLineAnswer(const CommandLineAnswer& answer)
{
    const std::string lines = withWindowsLineEnds(answer.text);
    // Redirected to a file or a pipe ("Nimbrel --version > version.txt").
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN
        && writeTo(out, lines))
        return;
    // Typed in a console window: the answer goes there, below the command.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(
            L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            const std::wstring shown = wide("\r\n" + lines);
            DWORD written = 0;
            const bool done
                = WriteConsoleW(console, shown.data(), DWORD(shown.size()), &written, nullptr);
            CloseHandle(console);
            FreeConsole();
            if (done)
                return;
        }
        FreeConsole();
    }
    // Started from Explorer or a shortcut: nowhere to print, so a box says it, without the
    // line end that would show as an empty last line.
    std::string_view shown = answer.boxText;
    while (!shown.empty() && shown.back() == '\n')
        shown.remove_suffix(1);
    const std::wstring title = wide(applicationTitle);
    MessageBoxW(nullptr, wide(shown).c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

} // namespace nimbrel
