#include "modes/conversation.h"

namespace larkspan {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kUser = QStringLiteral("User: ");
const QString kAssistant = QStringLiteral("Assistant:");

// `text` with every line break (CR LF, LF or CR) as CR LF.
QString WithCrLf(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            result += kCrLf;
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// A finished turn's lines, each ending in CR LF.
QString TurnText(const ChatTurn& turn) {
    return kUser + WithCrLf(turn.prompt) + kCrLf + kAssistant + QLatin1Char(' ') +
           WithCrLf(turn.answer) + kCrLf;
}

} // namespace

QString ConversationPrompt(const QList<ChatTurn>& earlier, const QString& prompt,
                           qsizetype limit) {
    const QString last = kUser + WithCrLf(prompt) + kCrLf + kAssistant;
    // From the newest turn back, as long as everything still fits.
    QList<QString> kept;
    qsizetype size = last.size();
    for (qsizetype i = earlier.size() - 1; i >= 0; --i) {
        if (earlier[i].answer.isEmpty())
            continue;
        QString turn = TurnText(earlier[i]);
        if (size + turn.size() > limit)
            break;
        size += turn.size();
        kept.prepend(std::move(turn));
    }
    QString text;
    text.reserve(size);
    for (const QString& turn : kept)
        text += turn;
    return text + last;
}

void ChatConversation::Ask(const QString& id, const QString& prompt) {
    // The prediction of an earlier turn still without an answer is followed no more:
    // that turn never gets one.
    for (qsizetype i = turns_.size() - 1; i >= 0; --i) {
        if (turns_[i].answer.isEmpty()) {
            turns_.removeAt(i);
            ids_.removeAt(i);
        }
    }
    turns_.append({prompt, QString()});
    ids_.append(id);
}

void ChatConversation::Answer(const QString& id, const QString& answer) {
    const qsizetype at = ids_.lastIndexOf(id);
    if (at < 0 || id.isEmpty())
        return;
    turns_[at].answer = answer;
    DropUnreachableTurns();
}

void ChatConversation::Clear() {
    turns_.clear();
    ids_.clear();
}

QString ChatConversation::Prompt(const QString& prompt) const {
    return ConversationPrompt(turns_, prompt);
}

void ChatConversation::DropUnreachableTurns() {
    // Answered turns newer than the first one that would overflow an empty prompt's
    // transcript; anything older is never sent again.
    qsizetype size = 0;
    for (qsizetype i = turns_.size() - 1; i >= 0; --i) {
        if (turns_[i].answer.isEmpty())
            continue;
        size += TurnText(turns_[i]).size();
        if (size > kConversationPromptLimit) {
            turns_.remove(0, i + 1);
            ids_.remove(0, i + 1);
            return;
        }
    }
}

} // namespace larkspan
