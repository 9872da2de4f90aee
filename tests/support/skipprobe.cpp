// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A test that always lacks what it needs, run by check-skips.sh with and without
// NIMBREL_NO_SKIPS to show what NIMBREL_SKIP_MISSING makes of it.
#include "tests/support/skips.h"

#include <QObject>
#include <QTest>

class SkipProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lacksItsTool() { NIMBREL_SKIP_MISSING("the probe's tool is not installed"); }
};

QTEST_GUILESS_MAIN(SkipProbe)
#include "skipprobe.moc"
