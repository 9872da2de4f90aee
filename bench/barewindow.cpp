// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The second yardstick for start-up, written apart from Nimbrel's window code and from
// nimbrel_reference: the same kinds of controls with the same texts, fonts and icon, built
// the plain way. The client area carries the 8.25 point bold face, from which the frames
// and buttons take theirs; the menu bar keeps the desktop's font, as Nimbrel's does.
// Nothing else: no palettes, no runtime, no events of its own.

#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QFont liberationSans(double points, bool italic = false)
{
    QFont font(u"Liberation Sans"_s);
    font.setPointSizeF(points);
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(u"Bare window"_s);
    window.setWindowIcon(QIcon(u":/icons/nimbrel-32.png"_s));

    QMenu* file = window.menuBar()->addMenu(u"&File"_s);
    file->addAction(u"&About"_s);
    file->addAction(u"&Help"_s);
    file->addSeparator();
    file->addAction(u"E&xit"_s);
    QMenu* fear = window.menuBar()->addMenu(u"&No Fear"_s);
    fear->addAction(u"&Bounce"_s);
    fear->addAction(u"&Cum Time Record"_s);

    auto* client = new QWidget;
    client->setFont(liberationSans(8.25));
    window.setCentralWidget(client);

    auto* top = new QLabel(client);
    top->setFont(liberationSans(9.75));
    top->setText(u" If you find Life dull and boring..............Risk It ! "_s);
    top->move(8, 8);
    auto* next = new QLabel(client);
    next->setFont(liberationSans(9.75, true));
    next->setText(u" A Short Wild Life is better than a Long Dull One......... "_s);
    next->move(152, 33);

    const struct
    {
        QString caption;
        QString text;
    } fields[] = {{u"Terminal Velocity"_s, u"120"_s}, {u"Exit Altitude"_s, u"13500"_s},
        {u"Deploy Altitude"_s, u"2500"_s}};
    int left = 58;
    for (const auto& [caption, text] : fields) {
        auto* frame = new QGroupBox(caption, client);
        frame->setGeometry(left, 80, 113, 53);
        auto* edit = new QLineEdit(frame);
        edit->setFont(liberationSans(12));
        edit->setText(text);
        edit->setFrame(false);
        edit->setGeometry(6, 18, 100, 28);
        left += 151;
    }

    int row = 161;
    for (const QString& caption : {u"&Shutup and Jump!"_s, u"&Go In"_s}) {
        auto* button = new QPushButton(caption, client);
        button->setGeometry(149, row, 115, 33);
        auto* result = new QLabel(client);
        result->setFont(liberationSans(12));
        result->setGeometry(267, row, 150, 33);
        row += 48;
    }

    window.setFixedSize(539, 333);
    window.show();
    return QApplication::exec();
}
