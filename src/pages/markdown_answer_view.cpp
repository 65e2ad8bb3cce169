#include "pages/markdown_answer_view.h"

#include "modes/run_aside.h"
#include "platform/desktop.h"
#include "platform/web_address.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QThread>
#include <QUrl>

#include <memory>

namespace larkspan {
namespace {

// A document that loads no resource. Its images are taken out before it is laid out,
// since the image handler of the layout would otherwise look for an image's name in
// the file system itself.
class ClosedTextDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The images of `document`, each in its place as its alternative text.
void ReplaceImagesByText(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Backwards, so that a replacement leaves the positions before it as they are.
        QList<QTextFragment> images;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                images.prepend(it.fragment());
        for (const QTextFragment& image : images) {
            QTextCursor cursor(&document);
            cursor.setPosition(image.position());
            cursor.setPosition(image.position() + image.length(), QTextCursor::KeepAnchor);
            const QString alt = image.charFormat().stringProperty(QTextFormat::ImageAltText);
            QTextCharFormat text;
            text.setFontItalic(true);
            cursor.insertText(alt.isEmpty() ? QString() : QLatin1Char('[') + alt + QLatin1Char(']'),
                              text);
        }
    }
}

// Code blocks and inline code in the system's fixed-pitch font, `fixedPitch`.
void UseFixedPitchForCode(QTextDocument& document, const QFont& fixedPitch) {
    QTextCharFormat code;
    code.setFont(fixedPitch, QTextCharFormat::FontPropertiesSpecifiedOnly);
    code.setFontFixedPitch(true);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const bool codeBlock = format.hasProperty(QTextFormat::BlockCodeFence) ||
                               format.hasProperty(QTextFormat::BlockCodeLanguage);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!codeBlock && !fragment.charFormat().fontFixedPitch())
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(code);
        }
    }
}

} // namespace

MarkdownAnswerView::MarkdownAnswerView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setDocument(new ClosedTextDocument(this));
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownAnswerView::OpenLink);
}

void MarkdownAnswerView::ShowMarkdown(const QString& markdown) {
    // Built apart from the view, so that nothing lays it out while it holds images, and
    // on a thread of its own, since reading a long answer takes a while (about a
    // millisecond a thousand characters here).
    const QFont font = this->font();
    const QFont fixedPitch = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QThread* home = thread();
    QTextDocument* rendered = nullptr;
    RunAside([&] {
        auto document = std::make_unique<ClosedTextDocument>();
        document->setDefaultFont(font);
        document->setMarkdown(markdown, QTextDocument::MarkdownFeatures(
                                            QTextDocument::MarkdownDialectGitHub |
                                            QTextDocument::MarkdownNoHTML));
        ReplaceImagesByText(*document);
        UseFixedPitchForCode(*document, fixedPitch);
        document->moveToThread(home);
        rendered = document.release();
    });
    rendered->setParent(this);
    setDocument(rendered); // the previous document, a child of the view, goes with it
}

QVariant MarkdownAnswerView::loadResource(int, const QUrl&) {
    return {};
}

void MarkdownAnswerView::OpenLink(const QUrl& link) {
    const QString address = link.toString(QUrl::FullyEncoded);
    if (!IsWebAddress(address))
        return;
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenUrl(address);
}

} // namespace larkspan
