/*
 * Declares a Qt Test class: initTestCase runs once before the tests, init and cleanup run around
 * each test or data row, and a slot ending in _data supplies the rows for its namesake.
 */
#pragma once

// The test class; its slots are written in tst_models_window.cpp.

#include "standin_window_fixture.h"

#include <QObject>

// QObject stays the first base, because moc requires that order under multiple inheritance.
class ModelsWindowTest : public QObject, public larkspan::test::UserFilesWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void searchFindsThePictureModel();
    void collectionsListTheirModels();
    void formFollowsTheSchema();
    void sendSendsTypedValuesUploadsAndShowsPictures();
    void outOfRangeValueIsNamedAndNothingSent();
    void languageModelAnswerGrows();
    void languageModelAnswerStreams_data();
    void languageModelAnswerStreams();
    void brokenSchemaOffersJsonAlone();
    void jsonSwitchAndControlsAgree();
    void everyControlOfAFormHasAName();
    void untouchedBooleanIsLeftOut();
};
