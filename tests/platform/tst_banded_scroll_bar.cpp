// A scroll bar drawn in bands looks exactly as it does drawn in one piece, and never
// waits for a thread of the global thread pool.
#include "platform/widgets/banded_scroll_bar.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace larkspan;

namespace {

QImage Drawn(QScrollBar& bar) {
    return bar.grab().toImage();
}

} // namespace

class BandedScrollBarTest : public QObject {
    Q_OBJECT

private slots:
    void bandsLookTheSame_data() {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("tall, at the top") << Qt::Vertical << QSize(16, 500) << 300 << 0;
        QTest::newRow("tall, in the middle") << Qt::Vertical << QSize(16, 517) << 1000 << 433;
        QTest::newRow("tall, at the end") << Qt::Vertical << QSize(20, 900) << 50 << 50;
        QTest::newRow("one band") << Qt::Vertical << QSize(16, 60) << 10 << 3;
        QTest::newRow("band edge") << Qt::Vertical << QSize(16, 128) << 10 << 5;
        QTest::newRow("nothing to scroll") << Qt::Vertical << QSize(16, 400) << 0 << 0;
        QTest::newRow("horizontal") << Qt::Horizontal << QSize(600, 16) << 100 << 40;
    }

    void bandsLookTheSame() {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(QSize, size);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QScrollBar whole(orientation);
        QScrollBar banded(orientation);
        DrawScrollBarInBands(&banded);
        QVERIFY(banded.style() != whole.style());
        for (QScrollBar* bar : {&whole, &banded}) {
            bar->resize(size);
            bar->setRange(0, maximum);
            bar->setPageStep(37);
            bar->setValue(value);
        }
        const QImage expected = Drawn(whole);
        QCOMPARE(expected.size(), size);
        QCOMPARE(Drawn(banded), expected);
        // Still the same after the range changes, as it does while a text grows.
        for (QScrollBar* bar : {&whole, &banded})
            bar->setRange(0, maximum + 200);
        QCOMPARE(Drawn(banded), Drawn(whole));
    }

    // The painter hands tall fills to the global thread pool and waits for them: with
    // every thread of the pool busy, a bar drawn whole waits until one is free, and one
    // drawn in bands does not wait at all.
    void bandsNeedNoThreadOfThePool_data() {
        QTest::addColumn<bool>("banded");
        QTest::newRow("in bands") << true;
        QTest::newRow("whole") << false;
    }

    void bandsNeedNoThreadOfThePool() {
        QFETCH(bool, banded);
        QScrollBar bar(Qt::Vertical);
        if (banded)
            DrawScrollBarInBands(&bar);
        bar.resize(16, 800);
        bar.setRange(0, 500);
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore busy;
        QSemaphore drawn;
        std::atomic<bool> freed{false};
        pool->start([&busy] { busy.acquire(); });
        std::thread watchdog([&] {
            if (!drawn.tryAcquire(1, 2000)) {
                freed = true;
                busy.release();
            }
        });
        Drawn(bar);
        drawn.release();
        watchdog.join();
        if (!freed)
            busy.release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        QCOMPARE(freed.load(), !banded);
    }
};

QTEST_MAIN(BandedScrollBarTest)
#include "tst_banded_scroll_bar.moc"
