// A result picture in a window of its own: a double click on the Image page's picture
// opens it, fitted to the window, with zoom by buttons, keys and Ctrl and the wheel; the
// page's own view stays as it was. The real main window, offscreen, against the
// stand-in service over HTTPS.

#include "app/main_window.h"
#include "modes/result_picture.h"
#include "pages/image_page.h"
#include "pages/picture_window.h"
#include "standin_window_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// True when `inner` fits in `room` and touches its edges one way or the other.
bool Fits(QSize inner, QSize room) {
    return inner.width() <= room.width() && inner.height() <= room.height() &&
           (inner.width() >= room.width() - 1 || inner.height() >= room.height() - 1);
}

void CtrlWheel(QWidget* target, int steps) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

} // namespace

class PictureWindowTest : public QObject, public StandinWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }
    void init() {
        StartWindowTest();
        QVERIFY(dataDir_->isValid());
    }
    void cleanup() { EndWindowTest(); }

    void doubleClickOpensThePictureFittedWithZoom() {
        auto form = MakeForm();
        form->SwitchMode(TAppForm::Mode::Image);
        ImagePage* page = form->imagePage;
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(page->sendButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->sound.count, sounds + 1, kWaitMs);
        const QImage picture = page->view->Picture().image;
        QVERIFY(!picture.isNull());
        const QRect onPage = page->view->PictureRect();

        QTest::mouseDClick(page->view, Qt::LeftButton, Qt::NoModifier, onPage.center());
        PictureWindow* window = page->pictureWindow;
        QVERIFY(window && window->isWindow());
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(window->canvas->Picture(), picture);
        QVERIFY(window->IsFitted());
        QVERIFY(Fits(window->canvas->size(), window->scrollArea->viewport()->size()));
        QCOMPARE(page->view->PictureRect(), onPage);
        for (QWidget* control : window->findChildren<QWidget*>())
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control) ||
                qobject_cast<QScrollArea*>(control) || control == window->canvas)
                QVERIFY2(!control->accessibleName().isEmpty(),
                         control->metaObject()->className());

        // Fitted, the picture follows the window's size.
        window->resize(window->width() + 300, window->height() + 200);
        QTRY_VERIFY(Fits(window->canvas->size(), window->scrollArea->viewport()->size()));

        const double fitted = window->Scale();
        QTest::mouseClick(window->zoomInButton, Qt::LeftButton);
        QVERIFY(!window->IsFitted());
        QVERIFY(qFuzzyCompare(window->Scale(), fitted * 1.25));
        CtrlWheel(window->scrollArea->viewport(), 2);
        QVERIFY(qFuzzyCompare(window->Scale(), fitted * 1.25 * 1.25 * 1.25));
        QVERIFY(window->canvas->width() > window->scrollArea->viewport()->width());
        QVERIFY(window->scrollArea->horizontalScrollBar()->maximum() > 0);
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        // Keys that arrive while the window still holds the input of its last wait (the
        // result's download) are handled once it gives them back.
        QTRY_VERIFY(qFuzzyCompare(window->Scale(), fitted * 1.25 * 1.25));

        QTest::mouseClick(window->actualSizeButton, Qt::LeftButton);
        QCOMPARE(window->canvas->size(), picture.size());
        QCOMPARE(window->scaleLabel->text(), QStringLiteral("100 %"));
        QTest::mouseClick(window->fitButton, Qt::LeftButton);
        QVERIFY(window->IsFitted());
        QVERIFY(qFuzzyCompare(window->Scale(), fitted));
        QVERIFY(Fits(window->canvas->size(), window->scrollArea->viewport()->size()));

        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        QCOMPARE(page->view->PictureRect(), onPage);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    PictureWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_picture_window.moc"
