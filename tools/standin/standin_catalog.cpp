/*
 * Answers model lookups, searches, collections and cover pictures from constant tables, joining
 * the JSON from text fragments. The handlers for models, searches and collections check the token
 * first and then read the tables directly, while AddCatalogModelsLocked enters the same rows into
 * the server's maps so that predictions can find them. The server's mutex is held only to read the
 * base address or the picture, not during delivery. Rows are also referred to by position, from
 * the list of kinds and from the collections, so the order of the model table matters.
 */
#include "standin_impl.h"

// The stand-in's model catalogue: a handful of models with the schemas the service
// writes (properties in "x-order", choices through allOf/$ref to an enum schema), a
// search over them, and collections. Predictions of these models run as the model kind
// their output resembles.

namespace larkspan::standin {

namespace {

// One row of the catalogue. ModelJson escapes owner, name and description, but pastes the count
// and the schema fragments in as they are, so those must already be correct JSON for their place.
struct CatalogModel {
    const char* owner;
    const char* name;
    const char* description;
    // Kept as text but written without quotes, so it may hold only the digits of a number.
    const char* runCount;
    const char* version; // empty: the model is run by its name
    // The inside of the "properties" object: no braces around it and no comma at the end, because
    // ModelJson closes the object right behind it.
    const char* inputProperties;
    const char* required;
    // The schemas that inputProperties refers to. It is either empty or ends with a comma, since
    // "Output" is written directly after it.
    const char* moreSchemas;
    const char* output;
};

// The two choice fields only point to a schema by name. A row that uses these properties must
// therefore carry kPainterEnums as well, or the references lead nowhere.
const char* const kPainterProperties =
    R"("prompt":{"type":"string","title":"Prompt","x-order":0,"description":"What the picture shows"},)"
    R"("aspect_ratio":{"allOf":[{"$ref":"#/components/schemas/aspect_ratio"}],"default":"1:1","x-order":1,"description":"Width to height"},)"
    R"("num_outputs":{"type":"integer","title":"Num Outputs","default":1,"minimum":1,"maximum":4,"x-order":2,"description":"How many pictures"},)"
    R"("guidance":{"type":"number","title":"Guidance","default":3.5,"minimum":0,"maximum":10,"x-order":3},)"
    R"("seed":{"type":"integer","title":"Seed","x-order":4,"description":"Seed of the noise; empty for a new one each time"},)"
    R"("image":{"type":"string","title":"Image","format":"uri","x-order":5,"description":"A picture to start from"},)"
    R"("output_format":{"allOf":[{"$ref":"#/components/schemas/output_format"}],"default":"webp","x-order":6},)"
    R"("disable_safety_checker":{"type":"boolean","title":"Disable Safety Checker","default":false,"x-order":7})";
// Ends with a comma, unlike the properties above, because the "Output" schema follows it.
const char* const kPainterEnums =
    R"("aspect_ratio":{"enum":["1:1","16:9","21:9","3:2","2:3","4:5","5:4","3:4","4:3","9:16","9:21"],"type":"string","title":"aspect_ratio","description":"An enumeration."},)"
    R"("output_format":{"enum":["webp","jpg","png"],"type":"string","title":"output_format","description":"An enumeration."},)";

// The prompt has an empty default here, in keeping with the row's empty list of required inputs;
// pixel-painter's prompt has none and is required.
const char* const kTalkativeProperties =
    R"("prompt":{"type":"string","title":"Prompt","default":"","x-order":0},)"
    R"("system_prompt":{"type":"string","title":"System Prompt","default":"You answer briefly","x-order":1},)"
    R"("max_tokens":{"type":"integer","title":"Max Tokens","default":512,"minimum":1,"x-order":2},)"
    R"("temperature":{"type":"number","title":"Temperature","default":0.6,"minimum":0,"maximum":5,"x-order":3},)"
    R"("stop_sequences":{"type":"string","title":"Stop Sequences","x-order":4,"description":"Texts the model stops at, separated by commas"})";

// The choices for "voice" are written in the speaker row of kCatalog and not beside this text.
const char* const kSpeakerProperties =
    R"("text":{"type":"string","title":"Text","x-order":0,"description":"What to say"},)"
    R"("voice":{"allOf":[{"$ref":"#/components/schemas/voice"}],"default":"calm","x-order":1},)"
    R"("speed":{"type":"number","title":"Speed","default":1.0,"minimum":0.5,"maximum":2,"x-order":2})";

// Mixes the forms that a reader of schemas has to handle: inputs with and without a default, a
// negative default without limits, lists of texts and of files, and an object as a default. "mood"
// refers to its choices directly, without the allOf that the other models use.
const char* const kEveryTypeProperties =
    R"("caption":{"type":"string","title":"Caption","default":"hello","x-order":0},)"
    R"("long_text":{"type":"string","title":"Long Text","x-order":1},)"
    R"("picture":{"type":"string","format":"uri","title":"Picture","x-order":2},)"
    R"("steps":{"type":"integer","title":"Steps","default":-3,"x-order":3},)"
    R"("strength":{"type":"number","title":"Strength","default":0.25,"minimum":-1.5,"maximum":1.5,"x-order":4},)"
    R"("loud":{"type":"boolean","title":"Loud","default":true,"x-order":5},)"
    R"("mood":{"$ref":"#/components/schemas/mood","x-order":6},)"
    R"("tags":{"type":"array","items":{"type":"string"},"title":"Tags","x-order":7},)"
    R"("pictures":{"type":"array","items":{"type":"string","format":"uri"},"title":"Pictures","x-order":8},)"
    R"("settings":{"type":"object","title":"Settings","default":{"depth":2},"x-order":9},)"
    R"("draft":{"type":"boolean","title":"Draft","x-order":10})";

// Thirty inputs, more than a form shows at once: whole numbers 0 to 28 as defaults, and a
// required text last.
const char* ThirtySettingsProperties() {
    // Static because kCatalog keeps the bare pointer: the text is built on the first call and
    // lives until the program ends. A local array would be gone once the function returned.
    static const QByteArray properties = [] {
        QByteArrayList list;
        for (int i = 0; i < 29; ++i) {
            const QByteArray n = QByteArray::number(i);
            // For i = 3 this gives "p3":{"type":"integer","title":"Setting
            // 3","default":3,"x-order":3}. Name, title, default and place all carry the same
            // number, so a mix-up shows at once.
            list << "\"p" + n + R"(":{"type":"integer","title":"Setting )" + n +
                        R"(","default":)" + n + R"(,"x-order":)" + n + "}";
        }
        // Place 29 follows the numbers 0 to 28 and makes this the thirtieth input. It is the one
        // named in the row's required list.
        list << R"("last_word":{"type":"string","title":"Last Word","x-order":29})";
        return list.join(',');
    }();
    return properties.constData();
}

// Every model runs as a model kind of the stand-in (registered in Impl()).
const CatalogModel kCatalog[] = {
    {"standin", "pixel-painter", "Makes a picture of a text, with a few settings", "4113902",
     "8beff3369e81422112d93b89ca01426147de542cd4684c244b673b105188fe5f", kPainterProperties,
     R"(["prompt"])", kPainterEnums,
     R"({"type":"array","items":{"type":"string","format":"uri"},"title":"Output"})"},
    {"standin", "talkative-8b", "A small language model for chat", "81273",
     "", kTalkativeProperties, "[]", "",
     R"({"type":"array","items":{"type":"string"},"title":"Output","x-cog-array-type":"iterator","x-cog-array-display":"concatenate"})"},
    {"standin", "speaker", "Reads a text aloud", "5120",
     "3f9a1c5e7b2d4f6a8c0e1b3d5f7a9c2e4b6d8f0a1c3e5b7d9f2a4c6e8b0d1f3a", kSpeakerProperties,
     R"(["text"])", R"("voice":{"enum":["calm","bright"],"type":"string","title":"voice"},)",
     R"({"type":"string","format":"uri","title":"Output"})"},
    {"standin", "every-type", "A model with an input of every kind", "12",
     "9c1e3a5b7d9f2c4e6a8b0d2f4a6c8e0b1d3f5a7c9e2b4d6f8a0c1e3b5d7f9a2c", kEveryTypeProperties,
     "[]", R"("mood":{"enum":["glad","sad"],"type":"string","title":"mood"},)",
     R"({"type":"object","title":"ModelOutput","required":["audio_out"],"properties":{"audio_out":{"type":"string","format":"uri","title":"Audio Out"},"transcript":{"type":"string","title":"Transcript"}}})"},
    {"standin", "broken-schema", "A model whose schema goes round in circles", "3",
     "4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c6e8b0d2f4a6c8e0b2d4f6a8c0e2b4d6f", 
     R"("x":{"allOf":[{"$ref":"#/components/schemas/a"}],"x-order":0})", "[]",
     R"("a":{"$ref":"#/components/schemas/b"},"b":{"allOf":[{"$ref":"#/components/schemas/a"}]},)",
     R"({"type":"string"})"},
    {"standin", "clip-maker", "Turns a prompt into a short clip", "77",
     "6e2c4a8f0b1d3e5a7c9f2b4d6a8c0e1f3b5d7a9c2e4f6b8d0a1c3e5f7b9d2a4c",
     R"("prompt":{"type":"string","title":"Prompt","x-order":0})", R"(["prompt"])", "",
     R"({"type":"string","format":"uri","title":"Output"})"},
    {"standin", "thirty-settings", "A model of thirty settings", "30",
     "2b4d6f8a0c1e3a5c7e9b1d3f5a7c9e0b2d4f6a8c1e3b5d7f9a0c2e4b6d8f1a3c",
     ThirtySettingsProperties(), R"(["last_word"])", "",
     R"({"type":"array","items":{"type":"string","format":"uri"},"title":"Output"})"},
};

// The models the modes run, as GET /v1/models/{owner}/{name} describes them (no schema
// to read: the modes build their bodies themselves).
struct PresetModel {
    // Owner and name are compared exactly, including upper and lower case.
    const char* owner;
    const char* name;
    const char* description;
};

// These models are found only by their full name: HandleModel looks here after kCatalog, while the
// search and the collections do not read this table.
const PresetModel kPresetModels[] = {
    {"meta", "meta-llama-3-8b", "Base version of an 8 billion parameter language model"},
    {"meta", "meta-llama-3-70b", "Base version of a 70 billion parameter language model"},
    {"meta", "llama-2-7b-chat", "A 7 billion parameter language model tuned for chat"},
    {"meta", "llama-2-70b-chat", "A 70 billion parameter language model tuned for chat"},
    {"stability-ai", "stable-diffusion", "A latent text-to-image diffusion model"},
    {"stability-ai", "sdxl", "A text-to-image generative model"},
    {"suno-ai", "bark", "Text to speech with sample voices"},
    {"lucataco", "xtts-v2", "Text to speech that imitates a recorded voice"},
    {"black-forest-labs", "flux-kontext-pro", "Edits a picture as a text says"},
    {"black-forest-labs", "flux-kontext-dev", "Edits a picture as a text says, open weights"},
    {"wavespeedai", "wan-2.1-i2v-480p", "A clip from a picture and a prompt, at 480p"},
    {"wavespeedai", "wan-2.1-t2v-480p", "A clip from a prompt, at 480p"},
};

struct CatalogCollection {
    const char* slug;
    const char* name;
    const char* description;
    // The numbers count rows from 0, so a row inserted ahead of others in kCatalog means changing
    // them here as well.
    QList<int> models; // indexes into kCatalog
};

// At present 0 is pixel-painter, 1 is talkative-8b and 2 is speaker. A model need not be in a
// collection; the search finds it all the same.
const CatalogCollection kCollections[] = {
    {"text-to-image", "Text to image", "Models that make pictures", {0}},
    {"language-models", "Language models", "Models that write", {1}},
    {"speech", "Speech", "Models that talk", {2}},
};

// Matches lowers only the query, so the table texts have to pass through here before they are
// compared.
QString Lower(const char* text) {
    return QString::fromUtf8(text).toLower();
}

QString FullName(const CatalogModel& model) {
    return QString::fromUtf8(model.owner) + QLatin1Char('/') + QString::fromUtf8(model.name);
}

// Upper and lower case count here, unlike in the search. The result points into the constant
// table, so nobody has to free it; nullptr means that the name is not in the catalogue.
const CatalogModel* FindModel(const QString& owner, const QString& name) {
    for (const CatalogModel& model : kCatalog)
        if (FullName(model) == owner + QLatin1Char('/') + name)
            return &model;
    return nullptr;
}

// The model as a listing writes it (latest_version null), or as fetched by its name,
// with the latest version and its schema.
QByteArray ModelJson(const CatalogModel& model, const QString& base, bool withVersion) {
    QByteArray latest = "null";
    if (withVersion) {
        // A model without a version still gets a latest_version object with its schema, only
        // without an "id". That is how a client can read the inputs of talkative-8b although the
        // model is run by its name.
        const QByteArray id = *model.version ? "\"id\":" + JsonString(model.version) + "," : "";
        // The braces are balanced by hand: the first "}}" closes the properties and "Input"; the
        // four at the end close the schemas, the components, the openapi_schema and the version
        // itself.
        latest = "{" + id + R"("created_at":"2025-02-11T09:30:12.456789Z","cog_version":"0.13.6",)" +
                 R"("openapi_schema":{"openapi":"3.0.2","info":{"title":"Cog","version":"0.1.0"},)" +
                 R"("paths":{},"components":{"schemas":{"Input":{"type":"object","title":"Input",)" +
                 R"("required":)" + model.required + R"(,"properties":{)" + model.inputProperties +
                 "}}," + model.moreSchemas + R"("Output":)" + model.output + "}}}}";
    }
    const QString url = QStringLiteral("https://replicate.example/") + FullName(model);
    // The page address is made up, but the cover address starts with the server's own base, so a
    // client can load the picture from here.
    return R"({"url":)" + JsonString(url) + R"(,"owner":)" + JsonString(model.owner) +
           R"(,"name":)" + JsonString(model.name) + R"(,"description":)" +
           JsonString(model.description) + R"(,"visibility":"public","github_url":null,)" +
           R"("paper_url":null,"license_url":null,"run_count":)" + model.runCount +
           R"(,"cover_image_url":)" + JsonString(base + "/covers/" + model.name + ".png") +
           R"(,"default_example":null,"latest_version":)" + latest + "}";
}

// A preset model as GET /v1/models/{owner}/{name} answers it; empty for any other name.
QByteArray PresetModelJson(const QString& owner, const QString& name) {
    for (const PresetModel& preset : kPresetModels) {
        if (owner != QLatin1String(preset.owner) || name != QLatin1String(preset.name))
            continue;
        // The version is null even when the model is fetched by name, which a catalogue model has
        // only in a listing.
        return R"({"url":)" + JsonString("https://replicate.example/" + owner + "/" + name) +
            R"(,"owner":)" + JsonString(owner) + R"(,"name":)" + JsonString(name) +
            R"(,"description":)" + JsonString(QString::fromUtf8(preset.description)) +
            R"(,"visibility":"public","run_count":1000,"cover_image_url":null,)"
            R"("default_example":null,"latest_version":null})";
    }
    // Empty stands for "no such model"; HandleModel turns it into a 404.
    return QByteArray();
}

// The closing brace must stay the very last byte: HandleCollections cuts it off to add the models.
QByteArray CollectionJson(const CatalogCollection& collection) {
    return R"({"name":)" + JsonString(collection.name) + R"(,"slug":)" +
           JsonString(collection.slug) + R"(,"description":)" +
           JsonString(collection.description) + "}";
}

// One word of the query found anywhere in one text is enough: "Picture chat" finds pixel-painter
// by "picture" and talkative-8b by "chat". The texts must be in lower case already. A query that
// is empty or only spaces has no words and matches nothing.
bool Matches(const QString& query, const QStringList& texts) {
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words)
        for (const QString& text : texts)
            if (text.contains(word))
                return true;
    return false;
}

} // namespace

// For callers that do not hold the mutex, such as the handlers here; code that already holds it
// calls BaseUrlLocked.
QString StandinServer::Impl::BaseUrlUnlocked() const {
    std::lock_guard lock(mutex);
    return BaseUrlLocked();
}

// Takes no lock itself, so the caller must have the maps to itself. An entry already present under
// the same name or version is replaced.
void StandinServer::Impl::AddCatalogModelsLocked() {
    // One kind for each row of kCatalog, in the same order. The kind decides which files a
    // prediction gets: speaker and every-type both end in a sound, so they have the two speech
    // kinds.
    const ModelKind kinds[] = {ModelKind::Image, ModelKind::Chat, ModelKind::CloningSpeech,
                               ModelKind::SampleSpeech, ModelKind::Image, ModelKind::Video,
                               ModelKind::Image};
    // Stops the build when a row is added without a kind. It compares only the counts, so rows
    // that change places must be moved in both lists.
    static_assert(std::size(kinds) == std::size(kCatalog));
    for (size_t i = 0; i < std::size(kCatalog); ++i) {
        const QString version = QString::fromLatin1(kCatalog[i].version);
        // A row without a version gets one from ModelVersionFor, so its entry is complete. The
        // test below still looks at the row's own text, so that value is not entered into the
        // versions map.
        const ModelEntry entry{kinds[i], FullName(kCatalog[i]),
                               version.isEmpty() ? ModelVersionFor(FullName(kCatalog[i])) : version};
        models.insert(entry.model, entry);
        if (!version.isEmpty())
            versions.insert(version, entry);
    }
}

void StandinServer::Impl::HandleSearch(const httplib::Request& req, httplib::Response& res) {
    // CheckAuth gives 0 to let the request pass, or else the status to answer with. The catalogue
    // passes an empty Fault everywhere and takes none, so faults set for other routes are not used
    // up here.
    if (const int status = CheckAuth(req, false)) {
        DeliverProblem(res, status, Fault{});
        return;
    }
    const QString query = QString::fromStdString(req.get_param_value("query"));
    // Read once before the loop, so that the mutex is taken one time and all the cover addresses
    // share the same base.
    const QString base = BaseUrlUnlocked();
    QByteArrayList models;
    for (const CatalogModel& model : kCatalog)
        if (Matches(query, {Lower(model.owner), Lower(model.name), Lower(model.description)}))
            models.append(R"({"model":)" + ModelJson(model, base, false) +
                          R"(,"metadata":{"tags":[],"score":0.5}})");
    QByteArrayList collections;
    // Only name and description are searched, not the slug.
    for (const CatalogCollection& collection : kCollections)
        if (Matches(query, {Lower(collection.name), Lower(collection.description)}))
            collections.append(CollectionJson(collection));
    // The query is sent back as it came, in its own upper and lower case, and escaped by
    // JsonString because it is the client's text.
    const QByteArray body = R"({"query":)" + JsonString(query) + R"(,"models":[)" +
                            models.join(',') + R"(],"collections":[)" + collections.join(',') +
                            R"(],"pages":[]})";
    DeliverBytes(res, 200, "application/json", body, Fault{});
}

void StandinServer::Impl::HandleModel(const httplib::Request& req, httplib::Response& res,
                                      const QString& owner, const QString& name) {
    if (const int status = CheckAuth(req, false)) {
        DeliverProblem(res, status, Fault{});
        return;
    }
    // The catalogue comes first, then the preset models, then a 404. A name that stood in both
    // tables would be answered from the catalogue, with its schema.
    const CatalogModel* model = FindModel(owner, name);
    if (!model) {
        const QByteArray preset = PresetModelJson(owner, name);
        if (preset.isEmpty())
            DeliverProblem(res, 404, Fault{});
        else
            DeliverBytes(res, 200, "application/json", preset, Fault{});
        return;
    }
    DeliverBytes(res, 200, "application/json", ModelJson(*model, BaseUrlUnlocked(), true), Fault{});
}

// Serves two requests: with an empty slug it lists all the collections without their models, and
// with a slug it answers that one collection and its models.
void StandinServer::Impl::HandleCollections(const httplib::Request& req, httplib::Response& res,
                                            const QString& slug) {
    if (const int status = CheckAuth(req, false)) {
        DeliverProblem(res, status, Fault{});
        return;
    }
    QByteArrayList entries;
    for (const CatalogCollection& collection : kCollections) {
        if (slug.isEmpty()) {
            entries.append(CollectionJson(collection));
            continue;
        }
        if (slug != QLatin1String(collection.slug))
            continue;
        QByteArrayList models;
        // The models are written as in a listing, without a version; a client that needs the
        // inputs has to fetch the model by its name.
        for (const int index : collection.models)
            models.append(ModelJson(kCatalog[index], BaseUrlUnlocked(), false));
        QByteArray body = CollectionJson(collection);
        // Takes off the closing brace so that the list of models becomes one more member of the
        // same object; the "]}" below puts the brace back.
        body.chop(1);
        DeliverBytes(res, 200, "application/json", body + R"(,"models":[)" + models.join(',') + "]}",
                     Fault{});
        return;
    }
    // A slug that matched has already returned from the loop, so one that gets this far is
    // unknown.
    if (!slug.isEmpty()) {
        DeliverProblem(res, 404, Fault{});
        return;
    }
    // All the collections fit in one answer, so both page links are null.
    DeliverBytes(res, 200, "application/json",
                 R"({"next":null,"previous":null,"results":[)" + entries.join(',') + "]}", Fault{});
}

// The model's name is not passed in, so each cover is the same PNG, the one that predictions
// deliver for their ".png" files.
void StandinServer::Impl::HandleCover(httplib::Response& res) {
    QByteArray picture;
    {
        // The bytes are taken out under the mutex and sent after it is released, so a slow client
        // does not hold up other requests.
        std::lock_guard lock(mutex);
        picture = media.value(QStringLiteral("png"));
    }
    DeliverBytes(res, 200, "image/png", picture, Fault{});
}

} // namespace larkspan::standin
