/*
 * Declares a Qt Test class whose private slots the test runner calls one after another. A slot
 * ending in _data fills a table, and the slot of the same name without that ending then runs once
 * for each row of it.
 */
#pragma once

// The test class; its slots are written in tst_model_form.cpp.

#include <QObject>

class ModelFormTest : public QObject {
    Q_OBJECT

private slots:
    void numberTexts_data();
    void numberTexts();
    void numberTextForJson_data();
    void numberTextForJson();
    void paintingFormInOrderWithKindsRangesAndDefaults();
    void fieldKinds_data();
    void fieldKinds();
    void unreadableSchemas_data();
    void unreadableSchemas();
    void modelWithoutSchemaOffersJsonAlone();
    void inputJson_data();
    void inputJson();
    void inputJsonRoundTripsThroughValues();
    void booleanSentOnlyWhenSet_data();
    void booleanSentOnlyWhenSet();
    void valuesFromInputJsonRefuses_data();
    void valuesFromInputJsonRefuses();
    void predictionBodyAndAddress();
    void outputKinds_data();
    void outputKinds();
    void outputReading();
};
