/*
 * Answers from a map of known model descriptions and fills its gaps in the background. Description
 * starts a Fetch for an unknown model; the request runs on worker_, and its result is posted back
 * to Arrived, which stores it, emits `described` and posts the saving of the file to worker_
 * again. The map and `asked_` are touched only on this object's own thread, so they need no lock.
 * The worker handles one request or save at a time, in the order posted.
 */
#include "catalog/model_descriptions.h"

#include "catalog/catalog_client.h"
#include "platform/build_settings.h"
#include "platform/regular_file.h"
#include "platform/save_file.h"
#include "replicate/curl_transport.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace larkspan {

// transport_ reads ownTransport_ while being initialised, so ownTransport_ must stay declared
// before it in the class.
ModelDescriptions::ModelDescriptions(std::function<QString()> token, const QString& cacheFile,
                                     HttpTransport* transport, QObject* parent)
    : QObject(parent), token_(std::move(token)), cacheFile_(cacheFile),
      ownTransport_(transport ? nullptr : std::make_unique<CurlTransport>()),
      transport_(transport ? transport : ownTransport_.get()) {
    // The size is checked before reading, so an oversized file is never loaded. A missing file has
    // size 0 and passes, which leaves it to read.Ok() to decide.
    if (QFileInfo(cacheFile_).size() <= kMaxDescriptionFileBytes) {
        const RegularFileRead read = ReadRegularFile(cacheFile_);
        if (read.Ok())
            descriptions_ = ReadDescriptionFile(read.bytes);
    }
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("Model descriptions"));
    // Has no parent, because Qt does not move an object with a parent to another thread; the
    // thread's finished signal deletes it instead.
    worker_ = new QObject;
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

ModelDescriptions::~ModelDescriptions() {
    // A request in flight ends soon after the flag turns; the cache file is written
    // whole or not at all.
    abort_ = true;
    thread_->quit();
    // The members may go only after the thread has ended, since a running request uses transport_
    // and abort_ through `this`.
    thread_->wait();
}

QString ModelDescriptions::Description(const QString& ownerName) {
    if (ownerName.isEmpty())
        return QString();
    const auto known = descriptions_.constFind(ownerName);
    if (known != descriptions_.constEnd())
        return *known;
    const QString token = token_ ? token_().trimmed() : QString();
    // A name is marked as asked only when there is a token, so a call made without one can be
    // repeated later. Marking it before the answer comes keeps repeated calls from sending a
    // second request.
    if (!token.isEmpty() && !asked_.contains(ownerName)) {
        asked_.insert(ownerName);
        Fetch(ownerName, token);
    }
    return QString();
}

ModelLabel ModelDescriptions::Label(const QString& modelText) {
    return LabelOfModel(modelText, Description(ReadModelReference(modelText).ownerName));
}

void ModelDescriptions::Fetch(const QString& ownerName, const QString& token) {
    const QString owner = ownerName.section(QLatin1Char('/'), 0, 0);
    const QString name = ownerName.section(QLatin1Char('/'), 1);
    const QString base = ReplicateApiBase();
    QMetaObject::invokeMethod(worker_, [this, owner, name, base, token, ownerName] {
        CatalogClient client(*transport_, base, token);
        client.SetAbortFlag(&abort_);
        const ModelDetails details = client.Model(owner, name);
        if (!details.problem.isEmpty())
            return; // the plain name stays
        const QString description = OneLineDescription(details.summary.description);
        // Passing `this` as the context runs Arrived on this object's thread and not on the
        // worker.
        QMetaObject::invokeMethod(this, [this, ownerName, description] {
            Arrived(ownerName, description);
        });
    });
}

void ModelDescriptions::Arrived(const QString& ownerName, const QString& description) {
    // Nothing is stored or signalled in these cases, and asked_ still keeps the model from being
    // asked for again in this run.
    if (description.isEmpty() || descriptions_.size() >= kMaxDescriptionEntries)
        return;
    descriptions_.insert(ownerName, description);
    emit described(ownerName);
    // The whole map is turned into bytes here, so that the worker gets its own copy and does not
    // read the map while it changes.
    const QByteArray bytes = WriteDescriptionFile(descriptions_);
    QMetaObject::invokeMethod(worker_, [file = cacheFile_, bytes] {
        // A cache that cannot be written only means asking again next time.
        QString error;
        if (QDir().mkpath(QFileInfo(file).absolutePath()))
            SaveFileAtomically(file, bytes, error);
    });
}

} // namespace larkspan
