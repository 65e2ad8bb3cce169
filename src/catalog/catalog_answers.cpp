/*
 * Turns the bodies of the service's answers into listings and model details. Each public reader
 * parses the body into a JsonTree and walks its members only when the root turned out to be an
 * object. The listing readers share that path through ReadListing and differ in the lambda that
 * picks the arrays. A failure travels as a problem text in the result, while a missing array or an
 * incomplete entry just yields fewer entries.
 */
#include "catalog/catalog_answers.h"

namespace larkspan {

namespace {

// A number is taken as the text the tree gives for it. A missing member, or one of another kind
// such as null or an object, gives an empty string, which the callers treat as absent.
QString TextOf(const JsonTree& tree, int object, QStringView name) {
    const int member = tree.Member(object, name);
    return member != JsonTree::kNone && (tree.IsString(member) || tree.IsNumber(member))
               ? tree.Text(member)
               : QString();
}

// Owner and name are both required, since together they address a model. On false the summary may
// be half filled, so ReadModels drops it and ReadModelAnswer reports a problem.
bool ReadSummary(const JsonTree& tree, int model, ModelSummary& summary) {
    summary.owner = TextOf(tree, model, u"owner");
    summary.name = TextOf(tree, model, u"name");
    if (summary.owner.isEmpty() || summary.name.isEmpty())
        return false;
    summary.description = TextOf(tree, model, u"description");
    const int runs = tree.Member(model, u"run_count");
    summary.runCount = tree.IsNumber(runs) ? tree.Text(runs) : QString();
    summary.coverUrl = TextOf(tree, model, u"cover_image_url");
    summary.versionId = TextOf(tree, tree.Member(model, u"latest_version"), u"id");
    return true;
}

// The models of an array, each the model itself or, as a search gives them, wrapped
// in {"model": {...}}.
void ReadModels(const JsonTree& tree, int array, QList<ModelSummary>& models) {
    if (!tree.IsArray(array))
        return;
    // The limit counts the entries kept, so skipped ones do not use it up.
    for (int entry = tree.FirstChild(array);
         entry != JsonTree::kNone && models.size() < kMaxListedEntries;
         entry = tree.NextSibling(entry)) {
        // A search entry {"model": {"owner": "a", "name": "b"}} is read from the inner object;
        // where "model" is no object, the entry itself is read.
        const int wrapped = tree.Member(entry, u"model");
        ModelSummary summary;
        if (ReadSummary(tree, tree.IsObject(wrapped) ? wrapped : entry, summary))
            models.append(summary);
    }
}

void ReadCollections(const JsonTree& tree, int array, QList<CollectionSummary>& collections) {
    if (!tree.IsArray(array))
        return;
    for (int entry = tree.FirstChild(array);
         entry != JsonTree::kNone && collections.size() < kMaxListedEntries;
         entry = tree.NextSibling(entry)) {
        const CollectionSummary collection{TextOf(tree, entry, u"name"),
                                           TextOf(tree, entry, u"slug"),
                                           TextOf(tree, entry, u"description")};
        // The slug is what CatalogClient::Collection asks by, so an entry without one could not be
        // opened; name and description may be empty.
        if (!collection.slug.isEmpty())
            collections.append(collection);
    }
}

QString ParseProblem(JsonTree::ParseResult parsed, const JsonTree& tree) {
    switch (parsed) {
    case JsonTree::ParseResult::Read:
        // A body such as [] is valid JSON but has no named members to look up, so it counts as a
        // problem too.
        return tree.IsObject(JsonTree::kRoot) ? QString()
                                              : QStringLiteral("the answer is not a JSON object");
    case JsonTree::ParseResult::TooDeep:
        return QStringLiteral("the answer is nested too deeply");
    case JsonTree::ParseResult::TooLarge:
        return QStringLiteral("the answer holds too many values");
    case JsonTree::ParseResult::NotJson:
        break;
    }
    return QStringLiteral("the answer is not JSON");
}

// The listing `read` takes from the JSON object `body`; its problem when it is none.
template <typename Read> CatalogListing ReadListing(const QByteArray& body, Read read) {
    CatalogListing listing;
    JsonTree tree;
    // The tree goes in by reference, so ParseProblem looks at its root after Parse has filled it.
    listing.problem = ParseProblem(tree.Parse(body), tree);
    if (listing.problem.isEmpty())
        read(tree, listing);
    return listing;
}

} // namespace

CatalogListing ReadSearchAnswer(const QByteArray& body) {
    return ReadListing(body, [](const JsonTree& tree, CatalogListing& listing) {
        ReadModels(tree, tree.Member(JsonTree::kRoot, u"models"), listing.models);
        ReadCollections(tree, tree.Member(JsonTree::kRoot, u"collections"), listing.collections);
    });
}

CatalogListing ReadModelsPage(const QByteArray& body) {
    return ReadListing(body, [](const JsonTree& tree, CatalogListing& listing) {
        ReadModels(tree, tree.Member(JsonTree::kRoot, u"results"), listing.models);
    });
}

CatalogListing ReadCollectionsPage(const QByteArray& body) {
    return ReadListing(body, [](const JsonTree& tree, CatalogListing& listing) {
        ReadCollections(tree, tree.Member(JsonTree::kRoot, u"results"), listing.collections);
    });
}

CatalogListing ReadCollection(const QByteArray& body) {
    return ReadListing(body, [](const JsonTree& tree, CatalogListing& listing) {
        ReadModels(tree, tree.Member(JsonTree::kRoot, u"models"), listing.models);
    });
}

ModelDetails ReadModelAnswer(const QByteArray& body) {
    ModelDetails details;
    JsonTree tree;
    const JsonTree::ParseResult parsed = tree.Parse(body);
    // Too much nesting counts as a problem of the form, not of the answer: details.problem and the
    // summary stay empty, which CatalogClient::Model takes as its sign to fill in the names it
    // asked for.
    if (parsed == JsonTree::ParseResult::TooDeep) {
        details.form.problem = QStringLiteral("nesting deeper than %1").arg(kMaxSchemaNesting);
        return details;
    }
    details.problem = ParseProblem(parsed, tree);
    if (!details.problem.isEmpty() || !ReadSummary(tree, JsonTree::kRoot, details.summary)) {
        if (details.problem.isEmpty())
            details.problem = QStringLiteral("the answer names no model");
        return details;
    }
    const int schema =
        tree.Member(tree.Member(JsonTree::kRoot, u"latest_version"), u"openapi_schema");
    details.form = ReadInputForm(tree, schema);
    // Without a schema object the output kind keeps its default, Tree.
    if (tree.IsObject(schema))
        details.output = ReadOutputKind(tree, schema);
    return details;
}

} // namespace larkspan
