#pragma once

#include <QList>
#include <QString>

namespace larkspan {

// The most characters a conversation prompt holds, earlier turns and new prompt
// together (UTF-16 code units, before JSON escaping): about 4000 tokens of a language
// model, which leaves room for the answer in the context of the chat presets' models.
inline constexpr qsizetype kConversationPromptLimit = 16000;

// One turn of a chat: the prompt as it was typed and the answer the model gave. An
// empty answer: the turn got none (it failed, was canceled or is still running).
struct ChatTurn {
    QString prompt;
    QString answer;
};

// The prompt that carries a conversation to the model: the earlier turns, oldest first,
// as a plain transcript, then the new prompt and the line the model goes on from:
//   User: <prompt>
//   Assistant: <answer>
//   ...
//   User: <new prompt>
//   Assistant:
// Lines end in CR LF (every line break inside a prompt or an answer becomes CR LF), and
// nothing follows the last line. Turns without an answer are left out. Whole turns are
// left out from the oldest on until the text fits within `limit`; the new prompt is
// always sent, even when it alone is longer. The text is raw: the request escapes it
// once, as it does a typed prompt.
QString ConversationPrompt(const QList<ChatTurn>& earlier, const QString& prompt,
                           qsizetype limit = kConversationPromptLimit);

// The turns of one chat session, each tied to the prediction that answers it.
class ChatConversation {
public:
    // A prompt was sent and prediction `id`, followed from now on, will answer it. The
    // turns that wait for an answer still are given up: only one prediction is followed.
    void Ask(const QString& id, const QString& prompt);
    // Prediction `id` has answered. Nothing when no turn waits for it (the session was
    // started afresh meanwhile).
    void Answer(const QString& id, const QString& answer);
    // A fresh conversation: no earlier turns.
    void Clear();
    // ConversationPrompt of the turns so far and `prompt`.
    QString Prompt(const QString& prompt) const;
    qsizetype TurnCount() const { return turns_.size(); }

private:
    // Forgets the turns that can no longer fit into any prompt.
    void DropUnreachableTurns();

    QList<ChatTurn> turns_;
    QList<QString> ids_; // the prediction of each turn
};

} // namespace larkspan
