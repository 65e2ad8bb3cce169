#include "modes/growing_text.h"

#include "modes/run_aside.h"
#include "modes/shown_text.h"
#include "platform/widgets/banded_scroll_bar.h"
#include "platform/widgets/box_text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace larkspan {
namespace {

// One step of filling the box: building a block costs about as much as a few hundred
// characters, so a step is bounded in both. Either bound alone takes the box a few
// milliseconds on an idle machine, and stays well below 50 ms on a busy one.
constexpr qsizetype kStepCharacters = 32 * 1024;
constexpr qsizetype kStepLines = 500;

// Where the step of `shown` that begins at `from` ends: never between CR and LF, which
// would make two line breaks of one, nor inside a surrogate pair.
qsizetype StepEnd(const QString& shown, qsizetype from) {
    const qsizetype last = std::min(shown.size(), from + kStepCharacters);
    qsizetype end = from;
    qsizetype lines = 0;
    while (end < last && lines < kStepLines) {
        if (IsBlockBreak(shown[end]))
            ++lines;
        ++end;
    }
    if (end < shown.size() && ((shown[end - 1] == u'\r' && shown[end] == u'\n') ||
                               (shown[end - 1].isHighSurrogate() && shown[end].isLowSurrogate())))
        ++end;
    return end;
}

} // namespace

GrowingText::GrowingText(QPlainTextEdit* box)
    : QObject(box), box_(box), nextStep_(new QTimer(this)) {
    nextStep_->setSingleShot(true);
    nextStep_->setInterval(0);
    // The range of the scroll bar changes as the text grows: it is redrawn often.
    DrawScrollBarInBands(box_->verticalScrollBar());
    connect(nextStep_, &QTimer::timeout, this, [this] { Fill(); });
    connect(box_->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!updating_) {
            current_ = false;
            nextStep_->stop();
        }
    });
}

void GrowingText::Show(const QString& given) {
    const quint64 show = ++shows_;
    const QString text = given; // `given` may change while the form is worked out
    QString shown;
    if (text.size() >= kShapeAsideChars) {
        RunAside([&shown, &text] { shown = ShownText(text); });
        if (show != shows_)
            return; // a later text has been shown meanwhile
    } else {
        shown = ShownText(text);
    }
    text_ = text;
    if (current_ && shown == shown_)
        return;
    replace_ = !CanAppend(shown);
    if (replace_)
        filled_ = 0;
    shown_ = std::move(shown);
    Fill();
}

QString GrowingText::Text() const {
    if (!current_)
        return BoxText(box_);
    const QString text = text_; // text_ may change while it is read aside
    if (text.size() < kShapeAsideChars)
        return BoxTextOf(text);
    QString read;
    RunAside([&read, &text] { read = BoxTextOf(text); });
    return read;
}

bool GrowingText::IsFilling() const {
    return nextStep_->isActive();
}

bool GrowingText::CanAppend(const QString& shown) const {
    if (!current_ || filled_ == 0 || shown.size() < filled_ ||
        !QStringView(shown).startsWith(QStringView(shown_).left(filled_)))
        return false;
    // A CR LF pair is one line break: split across two texts it would make two.
    return !(shown.size() > filled_ && shown_.at(filled_ - 1) == u'\r' && shown.at(filled_) == u'\n');
}

void GrowingText::Fill() {
    const qsizetype end = StepEnd(shown_, filled_);
    const QStringView step = QStringView(shown_).mid(filled_, end - filled_);
    updating_ = true;
    if (replace_)
        box_->setPlainText(step.toString());
    else if (!step.isEmpty())
        Append(step);
    updating_ = false;
    replace_ = false;
    current_ = true;
    filled_ = end;
    if (filled_ < shown_.size())
        nextStep_->start();
    else
        nextStep_->stop();
}

void GrowingText::Append(QStringView rest) {
    QTextDocument* document = box_->document();
    // A replacement leaves nothing to undo; neither does an append.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(rest.toString());
    document->setUndoRedoEnabled(undo);
}

} // namespace larkspan
