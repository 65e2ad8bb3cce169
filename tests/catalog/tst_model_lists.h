#pragma once

// The test class; its slots are written in tst_model_lists.cpp.

#include <QObject>

class ModelListsTest : public QObject {
    Q_OBJECT

private slots:
    void modelLists_data();
    void modelLists();
    void coverAddresses_data();
    void coverAddresses();
    void coverCachePath();
};
