// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The yardstick for start-up: a plain Qt Widgets window with as many controls of each
// kind as Nimbrel's window, a menu bar with the same menus, and the same outer size,
// written the way Qt's examples would. It wears the fonts and the icon that Nimbrel's window
// must have (one bold face at four sizes, one of them italic; the triangle), because they
// are part of the look the program is built to, not of its code; what the comparison shows
// is what the code adds.

#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QFont boldFont(double points, bool italic = false)
{
    static const QString face = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : {u"Microsoft Sans Serif"_s, u"Liberation Sans"_s, u"Arimo"_s,
                 u"Arial"_s, u"DejaVu Sans"_s}) {
            if (installed.contains(family))
                return family;
        }
        return QString();
    }();
    QFont font;
    if (!face.isEmpty())
        font.setFamily(face);
    font.setPointSizeF(points);
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

QLineEdit* field(QWidget* parent, const QString& caption, int x, const QString& text)
{
    auto* frame = new QGroupBox(caption, parent);
    frame->setGeometry(x, 80, 113, 53);
    frame->setFont(boldFont(8.25));
    auto* edit = new QLineEdit(text, frame);
    edit->setGeometry(6, 18, 100, 28);
    edit->setFont(boldFont(12));
    return edit;
}

// A push button with its result label to the right.
void resultRow(QWidget* parent, const QString& caption, int top)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(149, top, 115, 33);
    button->setFont(boldFont(8.25));
    auto* result = new QLabel(parent);
    result->setGeometry(267, top, 150, 33);
    result->setFont(boldFont(12));
}

void buildControls(QMainWindow& window)
{
    auto* client = new QWidget(&window);
    window.setCentralWidget(client);

    auto* top = new QLabel(u"A short first line of text for the top label"_s, client);
    top->move(8, 8);
    top->setFont(boldFont(9.75));
    auto* next = new QLabel(u"A second, somewhat longer line of text for the next label"_s, client);
    next->move(152, 33);
    next->setFont(boldFont(9.75, true));
    field(client, u"First Value"_s, 58, u"120"_s);
    field(client, u"Second Value"_s, 209, u"13500"_s);
    field(client, u"Third Value"_s, 361, u"2500"_s);

    resultRow(client, u"&First Button"_s, 161);
    resultRow(client, u"&Second"_s, 209);
}

void buildMenus(QMainWindow& window)
{
    QMenu* file = window.menuBar()->addMenu(u"&File"_s);
    file->addAction(u"&About"_s);
    file->addAction(u"&Help"_s);
    file->addSeparator();
    file->addAction(u"E&xit"_s);
    QMenu* more = window.menuBar()->addMenu(u"&More"_s);
    more->addAction(u"&First"_s);
    more->addAction(u"&Second Item"_s);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(u"Reference window"_s);
    window.setWindowIcon(QIcon(u":/icons/nimbrel-32.png"_s));
    buildMenus(window);
    buildControls(window);
    window.setFixedSize(539, 333);
    window.show();
    return QApplication::exec();
}
