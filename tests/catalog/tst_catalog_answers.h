/*
 * Declares the slots that Qt Test runs in declaration order, where a `_data` slot only fills the
 * rows for the slot it is named after.
 */
#pragma once

// The test class; its slots are written in tst_catalog_answers.cpp.

#include <QObject>

class CatalogAnswersTest : public QObject {
    Q_OBJECT

private slots:
    void jsonTreeParse_data();
    void jsonTreeParse();
    void jsonTreeKeepsNumbersAndOrder();
    void searchAnswer();
    void otherListings();
    void unreadableListings_data();
    void unreadableListings();
    void searchAsksTheSearchFirst();
    void searchFallsBackToQueryOn404();
    void searchFailureIsAProblemText();
    void modelAndCollectionsRequests();
};
