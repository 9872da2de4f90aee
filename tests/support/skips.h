// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QTest>
#include <QtGlobal>

// A test that cannot run for want of something the project's scripts install or arrange (a
// package, a locale, a font face, root) skips with NIMBREL_SKIP_MISSING, which names what is
// missing. scripts/test arranges all of that and sets NIMBREL_NO_SKIPS=1; there the same test
// fails instead, so that a skip never counts as a pass. A plain QSKIP is only for what this
// kind of machine cannot do at all (a flag that tmpfs lacks), and says why.
namespace nimbrel::tests {

inline bool skipsAreFailures()
{
    return qgetenv("NIMBREL_NO_SKIPS") == "1";
}

inline void skipForWantOf(const QByteArray& missing, const char* file, int line)
{
    if (skipsAreFailures())
        QTest::qFail(
            ("not skipped, as NIMBREL_NO_SKIPS=1 asks: " + missing).constData(), file, line);
    else
        QTest::qSkip(missing.constData(), file, line);
}

} // namespace nimbrel::tests

// Returns from the test function, as QSKIP and QFAIL do.
#define NIMBREL_SKIP_MISSING(missing)                                                              \
    do {                                                                                           \
        nimbrel::tests::skipForWantOf(missing, __FILE__, __LINE__);                                \
        return;                                                                                    \
    } while (false)
