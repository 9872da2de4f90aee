// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/qt/qtruntime.h"

#include <QApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>
#include <limits>

namespace nimbrel {

namespace {

QMessageBox::Icon iconFor(MsgStyle style)
{
    switch (style) {
    case MsgStyle::Critical:
        return QMessageBox::Critical;
    case MsgStyle::Exclamation:
        return QMessageBox::Warning;
    case MsgStyle::Information:
        return QMessageBox::Information;
    case MsgStyle::OkOnly:
    case MsgStyle::YesNo:
        break;
    }
    return QMessageBox::NoIcon;
}

// A title bar (a window manager's, or the frame Qt draws on Wayland) sets the title beside an
// icon and up to three buttons, often in bold or a size larger than the text, and cuts it
// where the box is narrower.
int widthForTitle(const QString& title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + 8 * metrics.height();
}

// A message box sizes itself to its layout, so the room for the title goes into that.
void makeRoomForTitle(QMessageBox& box)
{
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(widthForTitle(box.windowTitle()), 0), grid->rowCount(), 0, 1,
            grid->columnCount());
}

} // namespace

MsgAnswer QtRuntime::messageBox(
    std::string_view message, MsgStyle style, std::optional<std::string_view> title)
{
    QMessageBox box(iconFor(style), QString::fromUtf8(title.value_or(applicationTitle)),
        QString::fromUtf8(message), QMessageBox::NoButton, m_parent);
    box.setTextFormat(Qt::PlainText);
    makeRoomForTitle(box);
    if (style == MsgStyle::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return MsgAnswer::Ok;
}

std::string QtRuntime::inputBox(std::string_view prompt, std::string_view title)
{
    QInputDialog dialog(m_parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(QString::fromUtf8(title));
    dialog.setLabelText(QString::fromUtf8(prompt));
    dialog.setTextValue(QString());
    // A line edit cuts what is typed or pasted at 32,767 characters by default; an answer is
    // read as a whole, however long, as the window's fields are.
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setMaxLength(std::numeric_limits<int>::max());
    // Its layout sets the minimum from the contents alone; a size given before showing stays.
    const QSize fitted = dialog.sizeHint();
    dialog.resize(std::max(fitted.width(), widthForTitle(dialog.windowTitle())), fitted.height());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue().toStdString();
}

void QtRuntime::showFailureReport(const Failure& failure)
{
    QMessageBox box(iconFor(MsgStyle::Critical), QString::fromUtf8(applicationTitle),
        QString::fromStdString(describeFailure(failure)), QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    makeRoomForTitle(box);
    box.exec();
}

void QtRuntime::quit(int exitCode)
{
    QCoreApplication::exit(exitCode);
}

} // namespace nimbrel
