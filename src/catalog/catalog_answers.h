#pragma once

#include "catalog/model_output.h"
#include "catalog/model_schema.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The service's answers about models: a search, a page of models, the collections, one
// collection, and one model with its schema.
namespace larkspan {

struct ModelSummary {
    QString owner;
    QString name;
    QString description;
    QString runCount;  // as written; empty when unknown
    QString coverUrl;  // empty when none
    QString versionId; // latest_version.id; empty when none is named
    QString FullName() const { return owner + QLatin1Char('/') + name; }
    bool operator==(const ModelSummary&) const = default;
};

struct CollectionSummary {
    QString name;
    QString slug;
    QString description;
    bool operator==(const CollectionSummary&) const = default;
};

struct CatalogListing {
    QList<ModelSummary> models;
    QList<CollectionSummary> collections;
    QString problem; // why the answer could not be read; empty when it was
};

// At most this many models or collections are taken from one answer.
inline constexpr int kMaxListedEntries = 1000;

// GET /v1/search: {"models": [{"model": {...}, "metadata": {...}}], "collections": [...]}.
CatalogListing ReadSearchAnswer(const QByteArray& body);
// A page of models, as QUERY /v1/models answers: {"results": [{...}, ...]}.
CatalogListing ReadModelsPage(const QByteArray& body);
// GET /v1/collections: {"results": [{"name", "slug", "description"}, ...]}.
CatalogListing ReadCollectionsPage(const QByteArray& body);
// GET /v1/collections/{slug}: {"name", "slug", "description", "models": [{...}, ...]}.
CatalogListing ReadCollection(const QByteArray& body);

// One model as GET /v1/models/{owner}/{name} answers, with its form and output kind.
struct ModelDetails {
    ModelSummary summary;
    ModelForm form;
    OutputKind output = OutputKind::Tree;
    QString problem; // the answer is no model; empty when it is one
};
ModelDetails ReadModelAnswer(const QByteArray& body);

} // namespace larkspan
