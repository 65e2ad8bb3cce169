#pragma once

// What the tests of the history in the real main window share: the media the stand-in
// serves, the data folder's files, a job sent and waited for, and the History page
// opened and an entry of its gallery clicked.

#include "app/history_recording.h"
#include "app/main_window.h"
#include "history/history_list_model.h"
#include "pages/history_page.h"
#include "standin_window_fixture.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace larkspan::test {

// A media file of the fixtures (the stand-in serves the same bytes).
inline QString MediaFixture(const QString& name) {
    return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/") + name;
}

// The row of the gallery whose entry is prediction `id`; -1 when it is not shown.
inline int RowOf(const HistoryPage* page, const QString& id) {
    const HistoryListModel* model = page->Model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row).data(HistoryListModel::IdRole).toString() == id)
            return row;
    return -1;
}

class HistoryWindowFixture : public StandinWindowFixture {
protected:
    QString Data(const QString& name) const { return dataDir_->path() + QLatin1Char('/') + name; }

    // Readies a test whose predictions' output files carry bytes of their own (and which
    // may make them stay "processing"); the caller checks that `dataDir_` is valid.
    void StartDistinctFilesTest() {
        StartWindowTest();
        server_.SetDistinctFiles(true);
        server_.SetProcessingPolls(-1);
    }

    void EndDistinctFilesTest() {
        server_.SetDistinctFiles(false);
        server_.SetProcessingPolls(-1);
        EndWindowTest();
    }

    // Types `prompt` into the box, clicks SEND and waits for the completion's sound, and
    // for the history to have written what it heard. The id of the job; empty when it
    // did not complete.
    QString SendAndComplete(TAppForm& form, QPlainTextEdit* box, QPushButton* send,
                            const QString& prompt) {
        box->setPlainText(prompt);
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(send, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return desktop_->sound.count == sounds + 1; }, kWaitMs))
            return QString();
        form.History().Store().Flush();
        return form.Runner().Job().id;
    }

    // Clicks the History button; false when the page did not come up.
    bool OpenHistory(TAppForm& form) {
        QTest::mouseClick(form.historyButton, Qt::LeftButton);
        return form.pageStack->currentWidget() == form.historyPage;
    }

    // Makes the entry `id` the current one of the gallery, as a click on it does.
    bool Select(TAppForm& form, const QString& id) {
        HistoryPage* page = form.historyPage;
        if (!QTest::qWaitFor([&] { return RowOf(page, id) >= 0; }, kWaitMs))
            return false;
        const QRect place = page->gallery->visualRect(page->Model()->index(RowOf(page, id)));
        QTest::mouseClick(page->gallery->viewport(), Qt::LeftButton, {}, place.center());
        return page->gallery->currentIndex().row() == RowOf(page, id);
    }
};

} // namespace larkspan::test
