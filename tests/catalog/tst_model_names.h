#pragma once

// The test class; its slots are written in tst_model_names.cpp.

#include <QObject>

class ModelNamesTest : public QObject {
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void descriptionFileIsReadDefensively_data();
    void descriptionFileIsReadDefensively();
    void descriptionFileRoundTrips();
    void descriptionsAreFetchedOnceAndKept();
    void noTokenOrAFailureLeavesThePlainName();
};
