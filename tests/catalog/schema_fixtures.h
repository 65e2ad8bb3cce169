#pragma once

// Model answers of the shape the service writes, made up for the tests: a schema of
// input properties, the enum schemas they refer to, and an output schema.

#include <QByteArray>
#include <QString>

namespace larkspan::test {

inline QByteArray ModelAnswerWithSchema(const QString& schema) {
    return QString::fromUtf8(R"({"url":"https://example.test/acme/painter","owner":"acme",)"
                          R"("name":"painter","description":"Paints","run_count":12345678901,)"
                          R"("cover_image_url":null,"latest_version":{"id":"v123",)"
                          R"("openapi_schema":%1}})")
        .arg(schema)
        .toUtf8();
}

// An OpenAPI schema whose Input has `properties` (the text inside the braces),
// `required` (a JSON array) and whose components.schemas hold `more` besides.
inline QString OpenApiSchema(const QString& properties, const QString& required = "[]",
                             const QString& more = QString(),
                             const QString& output = R"({"type":"string"})") {
    return QString::fromUtf8(R"({"openapi":"3.0.2","components":{"schemas":{)"
                          R"("Input":{"type":"object","title":"Input","required":%2,)"
                          R"("properties":{%1}},"Output":%4%3}}})")
        .arg(properties, required, more.isEmpty() ? QString() : QLatin1Char(',') + more, output);
}

// A picture model: a prompt, an enum through allOf, bounded integer and number, a seed
// without default, a file input and a boolean; the properties written out of order.
inline QByteArray PaintingModelAnswer() {
    const QString properties = QStringLiteral(
        R"("seed":{"type":"integer","title":"Seed","x-order":4,"description":"Random seed"},)"
        R"("prompt":{"type":"string","title":"Prompt","x-order":0,"description":"What to paint"},)"
        R"("ratio":{"allOf":[{"$ref":"#/components/schemas/ratio"}],"default":"1:1","x-order":1},)"
        R"("count":{"type":"integer","title":"Count","default":1,"minimum":1,"maximum":4,"x-order":2},)"
        R"("guidance":{"type":"number","title":"Guidance","default":3.5,"minimum":0,"maximum":10.25,"x-order":3},)"
        R"("image":{"type":"string","format":"uri","title":"Image","x-order":5},)"
        R"("safe":{"type":"boolean","title":"Safe","default":true,"x-order":6})");
    const QString more = QStringLiteral(
        R"("ratio":{"enum":["1:1","16:9","9:16"],"type":"string","title":"ratio",)"
        R"("description":"An enumeration."})");
    return ModelAnswerWithSchema(OpenApiSchema(
        properties, QString::fromUtf8(R"(["prompt"])"), more,
        QString::fromUtf8(R"({"type":"array","items":{"type":"string","format":"uri"}})")));
}

} // namespace larkspan::test
