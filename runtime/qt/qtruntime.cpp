// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtruntime.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace nimbrel {

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon iconFor(MsgStyle style)
{
    switch (style) {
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

} // namespace

MsgAnswer QtRuntime::messageBox(
    std::string_view message, MsgStyle style, std::optional<std::string_view> title)
{
    QMessageBox box(iconFor(style), toQString(title.value_or(applicationTitle)), toQString(message),
        QMessageBox::NoButton, m_parent);
    box.setTextFormat(Qt::PlainText);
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
    dialog.setWindowTitle(toQString(title));
    dialog.setLabelText(toQString(prompt));
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue().toStdString();
}

void QtRuntime::showFailureReport(const Failure& failure)
{
    QMessageBox box(QMessageBox::Critical, toQString(applicationTitle),
        QString::fromStdString(describeFailure(failure)), QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtRuntime::quit(int exitCode)
{
    QCoreApplication::exit(exitCode);
}

} // namespace nimbrel
