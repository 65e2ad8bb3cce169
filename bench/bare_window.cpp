// The reference of the start-up benchmark: a bare Qt Widgets window with a
// QScintilla editor and a menu bar, of the client's size, and nothing else.

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto* editor = new QsciScintilla(&window);
    editor->setText(QStringLiteral("A bare editor."));
    window.setCentralWidget(editor);
    window.resize(709, 540);
    window.show();
    return QApplication::exec();
}
