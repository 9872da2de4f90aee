// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What Windows itself tells of the windows and faces of a running Nimbrel, for the scenarios
// that drive it under Wine from outside:
//   probe windows        one line per visible top-level window: process id, title, the
//                        window's rectangle and its client area's, both on the screen
//   probe texts TITLE    the texts of the controls in the visible window of that title: a
//                        native message box's text and its buttons
//   probe windows-texts TITLE
//                        one line per visible window whose title starts with TITLE: its
//                        rectangle on the screen, then the texts of its controls, separated
//                        by tabs (an installer's pages and boxes share a title, give or
//                        take a blank)
//   probe face FAMILY    "scalable", "bitmap" or "missing": how Windows offers a face

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring wide(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring made(std::size_t(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, made.data(), length);
    made.resize(made.size() - 1);
    return made;
}

std::string utf8(const std::wstring& text)
{
    const int length
        = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string made(std::size_t(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), int(text.size()), made.data(), length, nullptr, nullptr);
    return made;
}

std::wstring textOf(HWND window)
{
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

// Line ends and tabs inside a text are written as \r, \n and \t, so that every text stays on
// its line and its field.
std::string escaped(const std::wstring& text)
{
    std::string made;
    for (const char c : utf8(text)) {
        if (c == '\r')
            made += "\\r";
        else if (c == '\n')
            made += "\\n";
        else if (c == '\t')
            made += "\\t";
        else if (c == '\\')
            made += "\\\\";
        else
            made += c;
    }
    return made;
}

std::vector<HWND> visibleTopLevels()
{
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

int listWindows()
{
    for (HWND window : visibleTopLevels()) {
        RECT outer {};
        RECT client {};
        POINT origin {0, 0};
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)
            || !ClientToScreen(window, &origin))
            continue;
        std::printf("%lu\t%s\t%ld,%ld,%ld,%ld\t%ld,%ld,%ld,%ld\n", process,
            escaped(textOf(window)).c_str(), outer.left, outer.top, outer.right - outer.left,
            outer.bottom - outer.top, origin.x, origin.y, client.right, client.bottom);
    }
    return 0;
}

std::vector<std::wstring> controlTexts(HWND window)
{
    std::vector<HWND> controls;
    EnumChildWindows(
        window,
        [](HWND control, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(control);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    std::vector<std::wstring> texts;
    for (HWND control : controls) {
        if (IsWindowVisible(control) && GetWindowTextLengthW(control) > 0)
            texts.push_back(textOf(control));
    }
    return texts;
}

int listTexts(const std::wstring& title)
{
    for (HWND window : visibleTopLevels()) {
        if (textOf(window) != title)
            continue;
        for (const std::wstring& text : controlTexts(window))
            std::printf("%s\n", escaped(text).c_str());
        return 0;
    }
    std::fprintf(stderr, "probe: no visible window titled %s\n", utf8(title).c_str());
    return 1;
}

int listWindowsTexts(const std::wstring& title)
{
    for (HWND window : visibleTopLevels()) {
        if (textOf(window).rfind(title, 0) != 0)
            continue;
        RECT outer {};
        if (!GetWindowRect(window, &outer))
            continue;
        std::printf("%ld,%ld,%ld,%ld", outer.left, outer.top, outer.right - outer.left,
            outer.bottom - outer.top);
        for (const std::wstring& text : controlTexts(window))
            std::printf("\t%s", escaped(text).c_str());
        std::printf("\n");
    }
    return 0;
}

int describeFace(const std::wstring& family)
{
    LOGFONTW wanted {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    if (family.size() >= LF_FACESIZE)
        return 2;
    family.copy(wanted.lfFaceName, family.size());
    DWORD kinds = 0;
    bool found = false;
    struct Seen
    {
        DWORD* kinds;
        bool* found;
    } seen {&kinds, &found};
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD kind, LPARAM data) -> int {
            auto* into = reinterpret_cast<Seen*>(data);
            *into->kinds |= kind;
            *into->found = true;
            return 1;
        },
        reinterpret_cast<LPARAM>(&seen), 0);
    ReleaseDC(nullptr, screen);
    // A raster face comes in fixed sizes only; TrueType and device outlines scale.
    std::printf("%s\n", !found ? "missing" : (kinds & RASTER_FONTTYPE) ? "bitmap" : "scalable");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Rectangles in the screen's own pixels, as the X server has them: to a program that is
    // not aware of dpi, Windows (and Wine 10) tells the windows of others scaled to 96 dpi.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "windows" && argc == 2)
        return listWindows();
    if (command == "texts" && argc == 3)
        return listTexts(wide(argv[2]));
    if (command == "windows-texts" && argc == 3)
        return listWindowsTexts(wide(argv[2]));
    if (command == "face" && argc == 3)
        return describeFace(wide(argv[2]));
    std::fprintf(
        stderr, "usage: probe windows | texts TITLE | windows-texts TITLE | face FAMILY\n");
    return 2;
}
