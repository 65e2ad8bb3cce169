#pragma once

// The test class; its slots are written in tst_models_lists.cpp.

#include "standin_window_fixture.h"

#include <QObject>

class ModelsListsTest : public QObject, public larkspan::test::UserFilesWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void coversArriveAndAreKept();
    void onlyShownResultsFetchCovers();
    void recentAndStarredModelsOpenTheirForms();
    void longFormWorksWhileItIsBuilt();
};
