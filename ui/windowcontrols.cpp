// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls and menus in their designed look: faces, colours, places, and
// the result labels that a screen reader speaks.

#include "ui/windowcontrols.h"

#include "core/commands.h"
#include "core/design.h"
#include "runtime/convert.h"
#include "ui/twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

namespace {

const QColor black(0, 0, 0);
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor cyan(0, 255, 255);

constexpr std::string_view redMotto = " A Short Wild Life is better than a Long Dull One......... ";
const QRect redMottoPlace(2280, 495, 5595, 240);
constexpr int buttonWidth = 1725; // cmdJump and cmdGoin

struct Face
{
    QString family; // empty: the toolkit's own sans-serif face
    int stretch = 100; // per cent of the face's natural width
};

QFont boldFont(const QString& family, double points, bool italic)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(QFont::Bold);
    font.setItalic(italic);
    return font;
}

// A face of other metrics (DejaVu Sans on a machine without the metric-compatible faces) is
// wider: it is set narrower, so that the red motto takes no more than the width the design
// gives it and the longest button captions keep a margin inside their buttons. Measured
// once, and only on such a machine.
int stretchToDesign(const QString& family)
{
    struct Fit
    {
        std::string_view text;
        double points;
        bool italic;
        int twips; // the width it must fit in, a button's less 150 twips at each side
    };
    const Fit fits[] = {
        {redMotto, 9.75, true, redMottoPlace.width()},
        {fallTimeCommand.caption, 8.25, false, buttonWidth - 2 * 150},
        {timeToImpactCommand.caption, 8.25, false, buttonWidth - 2 * 150},
    };
    qreal scale = 1;
    for (const Fit& fit : fits) {
        const QFontMetricsF metrics(boldFont(family, fit.points, fit.italic));
        const qreal natural = metrics.horizontalAdvance(QString::fromUtf8(fit.text));
        scale = std::min(scale, pixelsFromTwips(fit.twips) / natural);
    }
    return int(100 * scale);
}

// The classic dialog face, or the first installed face of similar metrics, else a fallback
// at a stretch. Only a scalable face will do: on Windows (and under Wine) "MS Sans Serif" is
// a bitmap face with a few fixed sizes and no bold, in which the captions come out too large
// and clip; "Microsoft Sans Serif" is its scalable successor. Picked once: a font given the
// whole list would have every missing face looked up again, with a fontconfig fallback
// search each, for every size and style, which slows the start.
const Face& dialogFace()
{
    static const Face face = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : {u"MS Sans Serif"_s, u"Microsoft Sans Serif"_s,
                 u"Liberation Sans"_s, u"Arimo"_s, u"Arial"_s, u"Helvetica"_s}) {
            if (installed.contains(family) && QFontDatabase::isSmoothlyScalable(family))
                return Face {family};
        }
        const QString fallback
            = installed.contains(u"DejaVu Sans"_s) ? u"DejaVu Sans"_s : QString();
        return Face {fallback, stretchToDesign(fallback)};
    }();
    return face;
}

QFont controlFont(double points, bool italic = false)
{
    QFont font = boldFont(dialogFace().family, points, italic);
    if (dialogFace().stretch != 100)
        font.setStretch(dialogFace().stretch);
    return font;
}

// Text on black; the widget fills its own background so the window stays black around it.
void paintOnBlack(QWidget* widget, const QColor& text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, black);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, black);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

template<class Control> Control* nameControl(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

template<class Widget> Widget* placeControl(Widget* widget, const char* name, const QRect& twips)
{
    nameControl(widget, name)->setGeometry(pixelsFromTwips(twips));
    return widget;
}

QLabel* addMotto(QWidget* parent, const char* name, const QString& caption, const QRect& twips,
    const QColor& colour, bool italic)
{
    auto* label = placeControl(new QLabel(parent), name, twips);
    label->setFont(controlFont(9.75, italic));
    label->setText(caption);
    paintOnBlack(label, colour);
    label->adjustSize(); // sizes itself to its caption
    return label;
}

// QLineEdit measures its whole text at every paint, so each blink of the cursor costs time in
// proportion to the text: a pasted megabyte kept a core half busy while the window idled.
// While a field holds a text this long, the cursor stays still.
constexpr qsizetype longestBlinkingText = 4096;

void stopBlinkingOnLongText(QLineEdit* field)
{
    static const int flashTime = QApplication::cursorFlashTime();
    QObject::connect(field, &QLineEdit::textChanged, field, [field] {
        const auto fields = field->window()->findChildren<QLineEdit*>();
        const bool anyLong = std::any_of(fields.begin(), fields.end(),
            [](const QLineEdit* each) { return each->text().size() > longestBlinkingText; });
        QApplication::setCursorFlashTime(anyLong ? 0 : flashTime);
    });
}

// A Windows edit control types nothing for Alt and a key that no access key takes, and
// neither do the fields, anywhere: once a calculation has taken the access keys off the
// buttons' captions, Alt+S pressed in a field would otherwise type an "s" over its number.
// AltGr, which Windows reports as Ctrl+Alt, types its characters as ever, and Alt with a key
// that types no character (Alt+Backspace) keeps its meaning.
class AltKeysTypeNothing : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const Qt::KeyboardModifiers held = key->modifiers();
            if ((held & Qt::AltModifier) && !(held & Qt::ControlModifier) && !key->text().isEmpty()
                && key->text().front().isPrint())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QLineEdit* addInputField(
    QGroupBox* frame, const char* name, std::string_view text, const QRect& twips, QObject* altKeys)
{
    auto* field = placeControl(new QLineEdit(frame), name, twips);
    field->installEventFilter(altKeys);
    field->setMaxLength(std::numeric_limits<int>::max()); // no limit on a paste
    stopBlinkingOnLongText(field);
    field->setFont(controlFont(12));
    field->setText(QString::fromUtf8(text));
    field->setFrame(false);
    paintOnBlack(field, blue);
    field->setAccessibleName(frame->title());
    return field;
}

// At a scale that is not whole (125 % on Windows) a frame's bottom edge can fall on a device
// pixel row that its own pixels do not reach, and Windows' style then draws it unseen. There
// the frame is drawn one pixel shorter, inside what the frame shows.
class WholeFrame : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const qreal scale = devicePixelRatioF();
        if (scale != std::floor(scale))
            option.rect.adjust(0, 0, 0, -1);
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }
};

QGroupBox* addFrame(QWidget* parent, const char* name, const QString& caption, const QRect& twips)
{
    auto* box = placeControl(new WholeFrame(caption, parent), name, twips);
    paintOnBlack(box, cyan);
    return box;
}

QPushButton* addButton(
    QWidget* parent, const char* name, std::string_view caption, const QRect& twips)
{
    auto* push = placeControl(new QPushButton(QString::fromUtf8(caption), parent), name, twips);
    push->setAutoDefault(false);
    push->setDefault(false);
    return push;
}

// A result appears beside the button that was pressed, which keeps the focus, and a screen
// reader reads out no change of a label's text (Orca), nor with Qt 6.4 of the button's
// caption (its event carries no new name). So a result label is a notification, which a
// screen reader speaks when it is shown: with its description, "68 seconds, fall time".
class ResultAccessible : public QAccessibleWidget
{
public:
    explicit ResultAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Notification)
    { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

constexpr char resultProperty[] = "nimbrelResult";

QAccessibleInterface* resultAccessible(const QString& className, QObject* object)
{
    if (className == u"QLabel"_s && object->property(resultProperty).toBool())
        return new ResultAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

QLabel* addResultLabel(QWidget* parent, const char* name, const QRect& twips, const QString& about)
{
    // Marked before anything asks for the label's accessible interface, which then stays.
    static const bool installed = (QAccessible::installFactory(resultAccessible), true);
    Q_UNUSED(installed);
    auto* label = new QLabel(parent);
    label->setProperty(resultProperty, true);
    placeControl(label, name, twips);
    label->setFont(controlFont(12));
    paintOnBlack(label, red);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleDescription(about);
    return label;
}

} // namespace

void WindowControls::setupUi(QMainWindow& window)
{
    mnuFile = nameControl(window.menuBar()->addMenu(u"&File"_s), "mnuFile");
    mnuAbout = nameControl(mnuFile->addAction(u"&About"_s), "mnuAbout");
    mnuHelp = nameControl(mnuFile->addAction(u"&Help"_s), "mnuHelp");
    mnuSep = nameControl(mnuFile->addSeparator(), "mnuSep");
    mnuExit = nameControl(mnuFile->addAction(u"E&xit"_s), "mnuExit");

    mnuNoFear = nameControl(window.menuBar()->addMenu(u"&No Fear"_s), "mnuNoFear");
    mnuBounce = nameControl(mnuNoFear->addAction(u"&Bounce"_s), "mnuBounce");
    mnuCT = nameControl(mnuNoFear->addAction(u"&Cum Time Record"_s), "mnuCT");

    auto* client = new QWidget(&window);
    client->setObjectName(u"client"_s);
    // Frames and buttons wear the client's font; the others get theirs before their text, so
    // no control is laid out in the desktop's font first (a face opened, shaped and dropped).
    client->setFont(controlFont(8.25));
    paintOnBlack(client, black);
    client->setMinimumSize(pixelsFromTwips(QRect(0, 0, 7995, 4125)).size());
    window.setCentralWidget(client);

    lblQT2
        = addMotto(client, "lblQT2", u" If you find Life dull and boring..............Risk It ! "_s,
            QRect(120, 120, 4770, 240), blue, false);
    lblQT = addMotto(client, "lblQT", QString::fromUtf8(redMotto), redMottoPlace, red, true);

    auto* altKeys = new AltKeysTypeNothing(client);
    Frame1 = addFrame(client, "Frame1", u"Terminal Velocity"_s, QRect(870, 1200, 1700, 800));
    txtTV = addInputField(
        Frame1, "txtTV", wholeToText(initialVelocity), QRect(90, 270, 1500, 420), altKeys);
    Frame2 = addFrame(client, "Frame2", u"Exit Altitude"_s, QRect(3135, 1200, 1700, 800));
    txtAX
        = addInputField(Frame2, "txtAX", initialExitAltitude, QRect(105, 270, 1500, 420), altKeys);
    Frame3 = addFrame(client, "Frame3", u"Deploy Altitude"_s, QRect(5415, 1200, 1700, 800));
    txtAD = addInputField(
        Frame3, "txtAD", initialDeployAltitude, QRect(105, 270, 1500, 420), altKeys);

    cmdJump = addButton(client, "cmdJump", jumpCaption, QRect(2235, 2415, buttonWidth, 500));
    cmdJump->setAccessibleDescription(u"Computes the fall time of the jump"_s);
    lblAns = addResultLabel(client, "lblAns", QRect(4000, 2415, 2250, 495), u"fall time"_s);
    cmdGoin = addButton(client, "cmdGoin", goinCaption, QRect(2235, 3135, buttonWidth, 500));
    cmdGoin->setAccessibleDescription(
        u"Computes the seconds to impact from the deployment altitude without a canopy"_s);
    lblGoin = addResultLabel(client, "lblGoin", QRect(4000, 3135, 2250, 495), u"time to impact"_s);

    // Only the buttons and the fields take the focus, in this order and round again.
    QWidget::setTabOrder(cmdJump, cmdGoin);
    QWidget::setTabOrder(cmdGoin, txtTV);
    QWidget::setTabOrder(txtTV, txtAX);
    QWidget::setTabOrder(txtAX, txtAD);
    QWidget::setTabOrder(txtAD, cmdJump);
    cmdJump->setFocus();
}

// The notification, shown anew, is read out.
void announceResult(QLabel* label)
{
    QAccessibleEvent shown(label, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace nimbrel
