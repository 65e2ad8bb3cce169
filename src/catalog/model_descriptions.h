#pragma once

#include "catalog/model_names.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace larkspan {

class HttpTransport;

// The descriptions of the models the modes name, for their tooltips and the History page:
// kept in memory and in a small cache file, and fetched lazily with
// GET {base}/v1/models/{owner}/{name} on a thread of their own, never the window's. A
// model is asked for once a run, and only while there is a token; a failure quietly
// leaves the plain name. Lives on the window's thread.
class ModelDescriptions : public QObject {
    Q_OBJECT
public:
    // `token` gives the API token when a description is wanted; `cacheFile` keeps the
    // descriptions between runs (read now; its folder is made when it is written). The
    // requests go through `transport` when given (it must outlive this object), else
    // through a libcurl transport of its own.
    ModelDescriptions(std::function<QString()> token, const QString& cacheFile,
                      HttpTransport* transport = nullptr, QObject* parent = nullptr);
    ~ModelDescriptions() override;

    // The description known for "owner/name"; empty when none is known yet, and then
    // it is asked for (`described` tells when it has arrived).
    QString Description(const QString& ownerName);
    // The label of a model field's text, with the description known for its model.
    ModelLabel Label(const QString& modelText);

signals:
    // The description of `ownerName` has arrived.
    void described(const QString& ownerName);

private:
    void Fetch(const QString& ownerName, const QString& token);
    void Arrived(const QString& ownerName, const QString& description);

    std::function<QString()> token_;
    QString cacheFile_;
    std::unique_ptr<HttpTransport> ownTransport_;
    HttpTransport* transport_;
    ModelDescriptionMap descriptions_;
    QSet<QString> asked_; // asked for in this run, answered or not
    std::atomic<bool> abort_{false};
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr; // lives on thread_
};

} // namespace larkspan
