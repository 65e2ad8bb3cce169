#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QComboBox;
class QVBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace larkspan {

// The controls the window's pages are made of, so that every page looks the same.

// The font of the window and its boxes.
inline const QString kWindowFontName = QStringLiteral("Tahoma");

// The sample addresses that the picture and recording fields start with: a picture and
// a recording on the maker's web host (MakerHost()).
QString SamplePictureAddress();
QString SampleRecordingAddress();

// A picture of the program's own set, e.g. ProgramPicture("save"), ProgramPicture("stop"),
// drawn in the colours of the application's palette at the time it is drawn: its dark
// outlines turn to the palette's text colour on a dark desktop.
QIcon ProgramPicture(const QString& name);

// The column layout of a page: no margins, `spacing` between its rows.
QVBoxLayout* MakeColumn(QWidget* page, int spacing);
// A label that shows its text as plain text.
QLabel* MakeLabel(const QString& text, QWidget* parent);
// A multi-line box: Tahoma 10 point with a vertical scroll bar, named `name` for a
// screen reader; Tab and Shift+Tab leave it. It is never less than three lines high.
QPlainTextEdit* MakeTextBox(const QString& name, QWidget* parent);
// A page's SEND button: bold, 122 pixels wide, as high as its row.
QPushButton* MakeSendButton(QWidget* parent);
// A button with one of the program's pictures.
QPushButton* MakePictureButton(const QString& picture, const QString& text, QWidget* parent);
// A drop-down list of fixed items.
QComboBox* MakeList(const QStringList& items, QWidget* parent);
// Opens `list` as a list view below the field, `rows` rows high at the most. Most styles
// open a list that cannot be typed into as a popup over the field, as high as the
// screen allows, whatever its row limit.
void LimitListRows(QComboBox* list, int rows);
// An editable drop-down field: the user may type any text. Typed text is neither
// completed nor added to the list.
QComboBox* MakeEditableList(const QStringList& items, QWidget* parent);

} // namespace larkspan
