#pragma once

// The test class; its slots are written in tst_catalog_standin.cpp.

#include <QObject>

class CatalogStandinTest : public QObject {
    Q_OBJECT

private slots:
    void searchFindsThePictureModel();
    void pictureModelForm();
    void languageModelIsRunByName();
    void everyTypeModelHasEveryKind();
    void brokenSchemaSaysWhy();
    void collections();
    void tokenIsRequired();
};
