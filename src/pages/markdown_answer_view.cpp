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

// A run of characters of one format in a document.
struct Span {
    int from;
    int to;
    QTextCharFormat format;
};

// The fragments of `document` for which `wanted` (block, format) holds, in the order of
// the text. Read before anything is changed, since a change renumbers the fragments.
template <typename Wanted> QList<Span> FindSpans(const QTextDocument& document, Wanted wanted) {
    QList<Span> spans;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (wanted(block, fragment.charFormat()))
                spans.append({fragment.position(), fragment.position() + fragment.length(),
                              fragment.charFormat()});
        }
    }
    return spans;
}

QTextCursor Select(QTextDocument& document, const Span& span) {
    QTextCursor cursor(&document);
    cursor.setPosition(span.from);
    cursor.setPosition(span.to, QTextCursor::KeepAnchor);
    return cursor;
}

// The images of `document`, each in its place as its alternative text in brackets.
void ReplaceImagesByText(QTextDocument& document) {
    const QList<Span> images = FindSpans(document, [](const QTextBlock&, const QTextCharFormat& f) {
        return f.isImageFormat();
    });
    QTextCharFormat text;
    text.setFontItalic(true);
    // From the last, so that each replacement leaves the positions before it as they are.
    for (auto image = images.crbegin(); image != images.crend(); ++image) {
        const QString alt = image->format.stringProperty(QTextFormat::ImageAltText);
        Select(document, *image)
            .insertText(alt.isEmpty() ? QString() : QLatin1Char('[') + alt + QLatin1Char(']'),
                        text);
    }
}

// Code blocks and inline code in the system's fixed-pitch font, `fixedPitch`.
void UseFixedPitchForCode(QTextDocument& document, const QFont& fixedPitch) {
    const QList<Span> code =
        FindSpans(document, [](const QTextBlock& block, const QTextCharFormat& format) {
            const QTextBlockFormat paragraph = block.blockFormat();
            return paragraph.hasProperty(QTextFormat::BlockCodeFence) ||
                   paragraph.hasProperty(QTextFormat::BlockCodeLanguage) ||
                   format.fontFixedPitch();
        });
    QTextCharFormat font;
    font.setFont(fixedPitch, QTextCharFormat::FontPropertiesSpecifiedOnly);
    font.setFontFixedPitch(true);
    for (const Span& span : code)
        Select(document, span).mergeCharFormat(font);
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
