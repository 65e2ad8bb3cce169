#include "pages/page_controls.h"

#include "platform/build_settings.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {
namespace {

// The application's style, except that a drop-down list opens as a list view.
class ListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QString SamplePictureAddress() {
    return QStringLiteral("https://") + MakerHost() +
           QStringLiteral("/images/img-free-downloads.jpg");
}

QString SampleRecordingAddress() {
    return QStringLiteral("https://") + MakerHost() + QStringLiteral("/temp/test.mp3");
}

QVBoxLayout* MakeColumn(QWidget* page, int spacing) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QLabel* MakeLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPlainTextEdit* MakeTextBox(const QString& name, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setFont(QFont(kWindowFontName, 10));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setAccessibleName(name);
    // Tab and Shift+Tab move on to the next control, as in the memo boxes of other
    // desktops; a prompt has no use for tab characters.
    box->setTabChangesFocus(true);
    // However small the window, three lines of the box stay in view.
    box->setMinimumHeight(3 * box->fontMetrics().lineSpacing() +
                          2 * int(box->document()->documentMargin()) + 2 * box->frameWidth());
    return box;
}

QPushButton* MakeSendButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("SEND"), parent);
    QFont font(kWindowFontName, 10);
    font.setBold(true);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(122);
    return button;
}

QPushButton* MakePictureButton(const QString& picture, const QString& text, QWidget* parent) {
    return new QPushButton(ProgramPicture(picture), text, parent);
}

QComboBox* MakeList(const QStringList& items, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->addItems(items);
    return list;
}

void LimitListRows(QComboBox* list, int rows) {
    auto* style = new ListPopupStyle;
    style->setParent(list); // a widget does not own the style it is given
    list->setStyle(style);
    list->setMaxVisibleItems(rows);
}

QComboBox* MakeEditableList(const QStringList& items, QWidget* parent) {
    auto* list = MakeList(items, parent);
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return list;
}

} // namespace larkspan
