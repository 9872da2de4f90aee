// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Memory per record update: the real window on the real Qt runtime runs many updates of
// the record (the question, one input box with a number, one with nothing, the total and
// any badge), each box answered and read as a user with a screen reader would. It prints,
// as JSON, the resident memory and the live widgets after the first updates and after the
// last, so that whatever an update leaves behind shows as growth per update.
//   nimbrel_updates [UPDATES]    run in an empty folder: it writes the record there

#include "bench/resident.h"
#include "runtime/qt/qtruntime.h"
#include "ui/frm1.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers whichever box is open: Yes to the question, one number and then an empty answer
// to the input boxes, OK to every message.
class Answerer : public QObject
{
public:
    explicit Answerer(QObject* parent)
        : QObject(parent)
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &Answerer::answer);
        m_timer.start();
    }

private:
    // What a screen reader does with a box that opens: it walks the box's accessible tree.
    static void readAloud(QAccessibleInterface* node)
    {
        if (!node)
            return;
        (void)node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            readAloud(node->child(i));
    }

    void answer()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        readAloud(QAccessible::queryAccessibleInterface(box));
        if (auto* input = qobject_cast<QInputDialog*>(box)) {
            input->setTextValue(m_numberGiven ? QString() : u"7"_s);
            m_numberGiven = !m_numberGiven;
            input->accept();
        } else if (auto* message = qobject_cast<QMessageBox*>(box)) {
            QAbstractButton* yes = message->button(QMessageBox::Yes);
            (yes ? yes : message->button(QMessageBox::Ok))->click();
        }
    }

    QTimer m_timer;
    bool m_numberGiven = false;
};
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int updates = argc > 1 ? std::atoi(argv[1]) : 300;
    if (updates < 20) {
        std::fputs("nimbrel_updates: at least 20 updates\n", stderr);
        return 2;
    }

    QFile record(u"NB_DATA"_s);
    if (!record.exists() && !(record.open(QIODevice::WriteOnly) && record.write("0,0,0\r\n") == 7))
        return 2;
    record.close();

    nimbrel::QtRuntime runtime;
    nimbrel::frm1 window(runtime);
    runtime.setParentWindow(&window);
    window.show();
    new Answerer(&app);
    auto* update = window.findChild<QAction*>(u"mnuCT"_s);

    // The first updates warm up what Qt keeps once (the dialogs' fonts, icons, styles).
    const int warmup = 10;
    std::size_t residentAfterWarmup = 0;
    qsizetype widgetsAfterWarmup = 0;
    for (int i = 0; i < updates; ++i) {
        update->trigger();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (runtime.hasEnded()) {
            std::fputs("nimbrel_updates: the program ended during an update\n", stderr);
            return 1;
        }
        if (i + 1 == warmup) {
            residentAfterWarmup = nimbrel::bench::residentBytes();
            widgetsAfterWarmup = QApplication::allWidgets().size();
        }
    }
    const std::size_t residentAtEnd = nimbrel::bench::residentBytes();
    const qsizetype widgetsAtEnd = QApplication::allWidgets().size();
    const int measured = updates - warmup;
    std::printf("{\"updates\": %d, \"measured\": %d, \"resident_after_warmup\": %zu, "
                "\"resident_at_end\": %zu, \"bytes_per_update\": %.1f, "
                "\"widgets_after_warmup\": %lld, \"widgets_at_end\": %lld}\n",
        updates, measured, residentAfterWarmup, residentAtEnd,
        (double(residentAtEnd) - double(residentAfterWarmup)) / measured,
        static_cast<long long>(widgetsAfterWarmup), static_cast<long long>(widgetsAtEnd));
    return 0;
}
