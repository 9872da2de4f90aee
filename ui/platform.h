// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the program does differently where it runs as a page in a browser (platform_web.cpp)
// rather than on a desktop (platform_desktop.cpp); the build picks one.

namespace nimbrel {

class Runtime;

// Readies what the platform lacks before the window is built: a page has no installed
// faces, so the ones the window is laid out for come with the program. Call once, after the
// application object exists.
void preparePlatform();

// Runs the application's event loop until the program ends, and gives the status it ended
// with. A page's loop hands the thread back to the browser and never returns: there the
// program's end is the end of the page's program.
int runEventLoop(const Runtime& runtime);

} // namespace nimbrel
