#pragma once

#include <QTextBrowser>
#include <QVariant>

class QUrl;

namespace larkspan {

// The chat answer rendered from Markdown: headings, lists, emphasis, tables, and code in
// the system's fixed-pitch font. HTML in the answer is shown as text, never read.
//
// Nothing the answer names is ever fetched or read: neither the view nor its document
// loads a resource (an image, a style sheet, a local path, an address, a data: address),
// and the images of the Markdown are shown as their alternative text. A link opens in
// the browser through the desktop shell only when it is clicked, and only when it is an
// http or https address.
class MarkdownAnswerView : public QTextBrowser {
    Q_OBJECT
public:
    // The longest answer that is rendered (characters); a longer one stays plain text,
    // since rendering it would hold the window.
    static constexpr qsizetype kLongestRendered = 256 * 1024;

    explicit MarkdownAnswerView(QWidget* parent = nullptr);

    // Shows `markdown` rendered, replacing what the view showed.
    void ShowMarkdown(const QString& markdown);

    // Loads nothing, whatever is asked for.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void OpenLink(const QUrl& link);
};

} // namespace larkspan
