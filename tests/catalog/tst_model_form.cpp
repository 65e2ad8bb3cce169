// A model's schema read into a form, the typed input made of the form's values, and the
// output kinds: tables of schemas on a QCoreApplication.
#include "catalog/catalog_answers.h"
#include "catalog/decimal_text.h"
#include "catalog/form_input.h"
#include "schema_fixtures.h"

#include "tst_model_form.h"

#include <QTest>

using namespace larkspan;
using namespace larkspan::test;

// The enums are columns of the data tables below, which Qt Test keeps as meta types. The macro
// specialises a Qt template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(larkspan::FieldKind)
Q_DECLARE_METATYPE(larkspan::OutputKind)

namespace {

// `properties` is the inside of the Input's properties object, without its braces; `required` is a
// whole JSON array; `more` holds further named schemas that a $ref can reach under
// `#/components/schemas/`. The answer's own problem and output kind are dropped, so tests that
// need those call ReadModelAnswer themselves.
ModelForm FormOf(const QString& properties, const QString& required = "[]",
                 const QString& more = QString()) {
    return ReadModelAnswer(ModelAnswerWithSchema(OpenApiSchema(properties, required, more))).form;
}

QStringList FieldNames(const ModelForm& form) {
    QStringList names;
    for (const FormField& field : form.fields)
        names.append(field.name);
    return names;
}

ModelForm PaintingForm() {
    return ReadModelAnswer(PaintingModelAnswer()).form;
}

// The painting form's values with `name` set to `text`.
FormValues PaintingValuesWith(const ModelForm& form, const QString& name, const QString& text) {
    FormValues values = DefaultValues(form);
    // Values and fields share one order, so a field's position in the names is its value's index.
    // The name must be in the form: indexOf gives -1 for an unknown one, which is no valid index.
    values[FieldNames(form).indexOf(name)].text = text;
    return values;
}

} // namespace


// `order` is 1 when `a` is the greater, -1 when it is the smaller and 0 when both are the same
// number, however they are written.
void ModelFormTest::numberTexts_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal with trailing zero") << "1.50" << "1.5e0" << 0;
    QTest::newRow("minus zero is zero") << "-0" << "0.0" << 0;
    // 2^53 + 1 against 2^53. As doubles both would be 9007199254740992 and compare equal, so the
    // digits themselves have to be compared.
    QTest::newRow("beyond a double's digits")
        << "9007199254740993" << "9007199254740992" << 1;
    // 2^64 + 1 against 2^64, neither of which fits an unsigned 64-bit integer.
    QTest::newRow("beyond 64 bits") << "18446744073709551617" << "18446744073709551616" << 1;
    // For negatives the longer number is the smaller one: 10 is above 2, but -10 is below -2.
    QTest::newRow("negatives") << "-2" << "-10" << 1;
    // The exponent has to be applied before comparing: 1e3 is 1000, just above 999.999, though its
    // text is shorter.
    QTest::newRow("exponents") << "1e3" << "999.999" << 1;
    QTest::newRow("small fraction") << "0.001" << "1e-2" << -1;
    // Written out, the first number would have about 10^18 digits, and as a double it would be
    // infinite. The comparison has to work from the exponent without expanding it.
    QTest::newRow("huge exponent") << "1e999999999999999999" << "9e99" << 1;
    QTest::newRow("negative and positive") << "-0.5" << "0.1" << -1;
}

void ModelFormTest::numberTexts() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(CompareNumberTexts(a, b), order);
    // Swapping the arguments must flip the sign, so each row also tests the opposite case; a row
    // of 0 has to stay 0.
    QCOMPARE(CompareNumberTexts(b, a), -order);
}

// An empty `json` means the typed text was refused.
void ModelFormTest::numberTextForJson_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("wholeOnly");
    QTest::addColumn<QString>("json");
    // Spaces around the number go, but the closing zero stays: the text is tidied and never passed
    // through a double, which would give 3.5.
    QTest::newRow("kept as typed") << " 3.50 " << false << "3.50";
    // JSON allows neither a plus sign in front nor leading zeros, so "+007" has to become "7".
    QTest::newRow("leading zeros and plus") << "+007" << true << "7";
    QTest::newRow("leading point") << ".5" << false << "0.5";
    // The E is written small, while the plus sign stays because JSON allows it in an exponent.
    QTest::newRow("exponent") << "-1.5E+3" << false << "-1.5e+3";
    // Thirty digits, too many for a 64-bit integer or for a double to hold exactly. The 64-bit
    // limit that the seed rows of inputJson_data show is therefore not set here.
    QTest::newRow("long integer exact") << "123456789012345678901234567890" << true
                                        << "123456789012345678901234567890";
    // The way it is written decides, not the value: 1.0 is a whole number but has a fraction part.
    QTest::newRow("fraction refused when whole") << "1.0" << true << "";
    // Unlike a leading point, which gets its zero added, a trailing one is not mended.
    QTest::newRow("trailing point refused") << "1." << false << "";
    QTest::newRow("letters refused") << "12a" << false << "";
    // Blank text gives the same empty result as a refusal, so the result alone does not tell the
    // two apart.
    QTest::newRow("empty") << "" << false << "";
}

void ModelFormTest::numberTextForJson() {
    QFETCH(QString, typed);
    QFETCH(bool, wholeOnly);
    QFETCH(QString, json);
    QCOMPARE(NumberTextForJson(typed, wholeOnly), json);
}

void ModelFormTest::paintingFormInOrderWithKindsRangesAndDefaults() {
    const ModelDetails details = ReadModelAnswer(PaintingModelAnswer());
    QVERIFY(details.problem.isEmpty());
    QCOMPARE(details.summary.FullName(), QStringLiteral("acme/painter"));
    // More than 32 bits can hold; the count is kept as text.
    QCOMPARE(details.summary.runCount, QStringLiteral("12345678901"));
    QCOMPARE(details.summary.versionId, QStringLiteral("v123"));
    const ModelForm& form = details.form;
    QVERIFY2(form.hasSchema && form.problem.isEmpty(), qPrintable(form.problem));
    // The checks below go by index and rely on this order.
    QCOMPARE(FieldNames(form), QStringList({"prompt", "ratio", "count", "guidance", "seed",
                                            "image", "safe"}));
    const FormField& prompt = form.fields[0];
    QVERIFY(prompt.required && prompt.multiLine && prompt.kind == FieldKind::Text);
    QCOMPARE(prompt.description, QStringLiteral("What to paint"));
    const FormField& ratio = form.fields[1];
    QCOMPARE(ratio.kind, FieldKind::Choice);
    QCOMPARE(ratio.choices, QStringList({"1:1", "16:9", "9:16"}));
    // The label here is the bare property name, unlike those of `count` and `prompt`, which
    // messages show as "Count" and "Prompt".
    QCOMPARE(ratio.Label(), QStringLiteral("ratio"));
    QVERIFY2(ratio.description.isEmpty(), "the shared enum's description is not the field's");
    QCOMPARE(DefaultValue(ratio).text, QStringLiteral("1:1"));
    const FormField& count = form.fields[2];
    QCOMPARE(count.kind, FieldKind::WholeNumber);
    // Bounds and default are kept as text, so joining them with commas compares all three at once
    // and shows all three on failure.
    QCOMPARE(count.minimum + "," + count.maximum + "," + count.defaultJson, QStringLiteral("1,4,1"));
    QCOMPARE(form.fields[3].maximum, QStringLiteral("10.25"));
    QCOMPARE(DefaultValue(form.fields[3]).text, QStringLiteral("3.5"));
    // A field without a default starts with empty text, which is how a seed nobody typed stays
    // apart from a seed of 0.
    QVERIFY(!form.fields[4].HasDefault() && DefaultValue(form.fields[4]).text.isEmpty());
    QCOMPARE(form.fields[5].kind, FieldKind::File);
    // A boolean's value is held as the text "true" or "false", like the values of the other kinds
    // here.
    QCOMPARE(DefaultValue(form.fields[6]).text, QStringLiteral("true"));
    QCOMPARE(details.output, OutputKind::Files);
}

// `property` is the inside of one property's braces; the slot below supplies the name and the
// braces.
void ModelFormTest::fieldKinds_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<bool>("multiLine");
    QTest::newRow("string") << R"("type":"string")" << FieldKind::Text << false;
    QTest::newRow("uri") << R"("type":"string","format":"uri")" << FieldKind::File << false;
    QTest::newRow("integer") << R"("type":"integer")" << FieldKind::WholeNumber << false;
    QTest::newRow("number") << R"("type":"number")" << FieldKind::Number << false;
    QTest::newRow("boolean") << R"("type":"boolean")" << FieldKind::Boolean << false;
    // An enum outweighs the type: this would be a WholeNumber without its list of values.
    QTest::newRow("enum of numbers") << R"("type":"integer","enum":[1,2])" << FieldKind::Choice
                                     << false;
    // Resolves to the schema `e`, which the slot below adds to each form.
    QTest::newRow("plain $ref to an enum")
        << R"("$ref":"#/components/schemas/e")" << FieldKind::Choice << false;
    QTest::newRow("array of strings")
        << R"("type":"array","items":{"type":"string"})" << FieldKind::TextList << false;
    QTest::newRow("array of uris") << R"("type":"array","items":{"type":"string","format":"uri"})"
                                   << FieldKind::FileList << false;
    // Strings and uris have list kinds of their own; an array of anything else here falls back to
    // Json, as do an object and a property without a type.
    QTest::newRow("array of integers")
        << R"("type":"array","items":{"type":"integer"})" << FieldKind::Json << false;
    QTest::newRow("object") << R"("type":"object")" << FieldKind::Json << false;
    QTest::newRow("no type") << R"("title":"X")" << FieldKind::Json << false;
}

void ModelFormTest::fieldKinds() {
    QFETCH(QString, property);
    QFETCH(FieldKind, kind);
    const QString enumSchema = QString::fromUtf8(R"("e":{"enum":["a"],"type":"string"})");
    // For the first row this makes `"x":{"type":"string"}`. The enum schema goes along in each
    // row, though a single row refers to it.
    const ModelForm form = FormOf(QString::fromUtf8(R"("x":{%1})").arg(property), "[]", enumSchema);
    QVERIFY2(form.problem.isEmpty(), qPrintable(form.problem));
    QCOMPARE(form.fields.size(), 1);
    QCOMPARE(form.fields[0].kind, kind);
    // The same kind under a name with "text" in it is a multi-line box only for strings.
    const ModelForm named =
        FormOf(QString::fromUtf8(R"("input_text":{%1})").arg(property), "[]", enumSchema);
    // The uri row is the edge case: its schema type is string too, but its kind is File, so even
    // the name `input_text` leaves it a single line.
    QCOMPARE(named.fields[0].multiLine, kind == FieldKind::Text);
}

// Each row is a whole schema and the exact problem it must give. Faults inside one property name
// that property; faults of the schema as a whole do not.
void ModelFormTest::unreadableSchemas_data() {
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("problem");
    // Wraps properties into a complete schema with nothing required, for the rows whose fault lies
    // deeper than the outer structure.
    const auto with = [](const QString& properties, const QString& more = QString()) {
        return OpenApiSchema(properties, "[]", more);
    };
    QTest::newRow("not an object") << "[1,2]" << "the schema is not an object";
    QTest::newRow("no Input") << R"({"components":{"schemas":{}}})" << "it has no Input schema";
    QTest::newRow("Input not an object")
        << R"({"components":{"schemas":{"Input":"x"}}})" << "its Input is not an object";
    // The path goes from `x` through its allOf to `a`, on to `b` and back to `a`. Without a check
    // on names already visited, resolving it would not end.
    QTest::newRow("$ref loop") << with(R"("x":{"allOf":[{"$ref":"#/components/schemas/a"}]})",
                                       R"("a":{"$ref":"#/components/schemas/b"},)"
                                       R"("b":{"$ref":"#/components/schemas/a"})")
                               << "property \"x\": a $ref loop";
    // Here the way back to `a` leads through an allOf, so following direct $refs alone would not
    // notice the loop.
    QTest::newRow("allOf loop") << with(R"("x":{"$ref":"#/components/schemas/a"})",
                                        R"("a":{"allOf":[{"$ref":"#/components/schemas/a"}]})")
                                << "property \"x\": a $ref loop";
    QTest::newRow("$ref to nothing") << with(R"("x":{"$ref":"#/components/schemas/none"})")
                                     << "property \"x\": a $ref to \"#/components/schemas/none\" "
                                        "that names nothing";
    // Forty nested arrays pass the limit of 32 by themselves, whatever the levels around them add.
    // They sit in a default, so the limit holds for plain values as well as for schemas.
    QTest::newRow("nesting deeper than 32")
        << with(R"("x":{"type":"object","default":)" + QString(40, '[') + QString(40, ']') + "}")
        << "nesting deeper than 32";
    QString many;
    // Counts from 0 up to and including 500, which makes 501 properties, one over the limit. The
    // comma goes in front of each but the first.
    for (int i = 0; i <= 500; ++i)
        many += QString::fromUtf8(R"(%1"p%2":{"type":"string"})").arg(i ? "," : "").arg(i);
    QTest::newRow("501 properties") << with(many) << "more than 500 properties";
    // The text starts with the value 1 and the loop adds 2 to 10001, which makes 10001 values, one
    // over the limit.
    QString choices = "1";
    for (int i = 2; i <= 10001; ++i)
        choices += QLatin1Char(',') + QString::number(i);
    QTest::newRow("10001 choices") << with(R"("x":{"enum":[)" + choices + "]}")
                                   << "property \"x\": an enum of more than 10000 values";
    // The two bounds differ by 0.01. Rounded to whole numbers, as the type might suggest, both
    // would be 5 and the fault would go unseen.
    QTest::newRow("minimum above maximum")
        << with(R"("x":{"type":"integer","minimum":5,"maximum":4.99})")
        << "property \"x\": a minimum above its maximum";
    QTest::newRow("default above maximum")
        << with(R"("x":{"type":"number","maximum":1,"default":1.0001})")
        << "property \"x\": a default outside its range";
    // This default is also below the minimum of -1, yet the problem is its type: twenty digits do
    // not fit 64 bits, so it is no whole number to the form, and that is reported rather than the
    // range.
    QTest::newRow("default below minimum, beyond 64 bits")
        << with(R"("x":{"type":"integer","minimum":-1,"default":-99999999999999999999})")
        << "property \"x\": a default of the wrong type";
    // The text "5" is not turned into a number, though a control's text is.
    QTest::newRow("integer default as a string")
        << with(R"("x":{"type":"integer","default":"5"})")
        << "property \"x\": a default of the wrong type";
    QTest::newRow("integer default with a fraction")
        << with(R"("x":{"type":"integer","default":2.5})")
        << "property \"x\": a default of the wrong type";
    // For a choice, a value outside the list counts as one of the wrong type.
    QTest::newRow("default not among the choices")
        << with(R"("x":{"enum":["a","b"],"default":"c"})")
        << "property \"x\": a default of the wrong type";
    QTest::newRow("string bound") << with(R"("x":{"type":"number","minimum":"0"})")
                                  << "property \"x\": a minimum that is not a number";
}

void ModelFormTest::unreadableSchemas() {
    QFETCH(QString, schema);
    QFETCH(QString, problem);
    const ModelDetails details = ReadModelAnswer(ModelAnswerWithSchema(schema));
    // An unreadable schema does not spoil the answer around it: the model can still be shown, just
    // without a form.
    QVERIFY(details.problem.isEmpty());
    QCOMPARE(details.form.problem, problem);
    // No partial form is left behind. In the row of 501 properties, for example, none of them may
    // remain in `fields`.
    QVERIFY(!details.form.hasSchema && details.form.fields.isEmpty());
    QCOMPARE(FormProblemMessage(details.form.problem),
             "This model's form could not be read: " + problem);
}

// A missing schema is no fault: `hasSchema` is false and the form's problem is empty. With an
// unreadable schema `hasSchema` is false too, so the problem text is what tells the two cases
// apart.
void ModelFormTest::modelWithoutSchemaOffersJsonAlone() {
    const ModelDetails details = ReadModelAnswer(
        R"({"owner":"o","name":"n","latest_version":null,"run_count":3})");
    QVERIFY(details.problem.isEmpty() && details.form.problem.isEmpty());
    QVERIFY(!details.form.hasSchema);
    // Faults of the answer itself go to the answer's own problem, not to the form's.
    QCOMPARE(ReadModelAnswer("[]").problem, QStringLiteral("the answer is not a JSON object"));
    QCOMPARE(ReadModelAnswer("{\"owner\":\"o\"}").problem,
             QStringLiteral("the answer names no model"));
}

// The painting form with one field changed in each row. A value that is refused is left out of the
// JSON and reported in `problem`, so both columns are checked together.
void ModelFormTest::inputJson_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("problem");
    // The slot fills in this required field for each row, so it opens the expected JSON wherever a
    // row does not empty it again.
    const QString prompt = R"("prompt":"a cat")";
    // An empty field name changes nothing but the prompt, so no default may show up in the JSON.
    QTest::newRow("defaults left out") << "" << "" << "{" + prompt + "}" << "";
    QTest::newRow("typed integer") << "count" << "3" << "{" + prompt + R"(,"count":3})" << "";
    QTest::newRow("integer beyond range") << "count" << "5" << "{" + prompt + "}"
                                          << "\"Count\" must be at most 4.";
    // Equal to the maximum of 10.25, so it is allowed, and sent with the zeros as typed.
    QTest::newRow("number kept exactly")
        << "guidance" << "10.2500" << "{" + prompt + R"(,"guidance":10.2500})" << "";
    // Read as a double this would be exactly 10.25 and pass; comparing the texts finds the last
    // digit.
    QTest::newRow("number just beyond the bound")
        << "guidance" << "10.2500000000000000001" << "{" + prompt + "}"
        << "\"Guidance\" must be at most 10.25.";
    QTest::newRow("number not a number") << "guidance" << "ten" << "{" + prompt + "}"
                                         << "\"Guidance\" must be a number.";
    // 2^63 - 1, the largest signed 64-bit integer. A double would turn it into
    // 9223372036854775808, so the digits have to be passed on as text.
    QTest::newRow("seed of 64 bits") << "seed" << "9223372036854775807"
                                     << "{" + prompt + R"(,"seed":9223372036854775807})" << "";
    // One more than the row above. It is refused as no whole number, the same way the form treats
    // a default beyond 64 bits.
    QTest::newRow("seed beyond 64 bits") << "seed" << "9223372036854775808" << "{" + prompt + "}"
                                         << "\"Seed\" must be a whole number.";
    // The default of `safe` is true, so false is a change and has to be sent.
    QTest::newRow("boolean false") << "safe" << "false" << "{" + prompt + R"(,"safe":false})" << "";
    QTest::newRow("choice") << "ratio" << "16:9" << "{" + prompt + R"(,"ratio":"16:9"})" << "";
    // Spaces around a pasted address are removed before it is sent.
    QTest::newRow("file address") << "image" << " https://h/a.png "
                                  << "{" + prompt + R"(,"image":"https://h/a.png"})" << "";
    QTest::newRow("prompt missing") << "prompt" << "" << "{}" << "\"Prompt\" is required.";
}

void ModelFormTest::inputJson() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, json);
    QFETCH(QString, problem);
    const ModelForm form = PaintingForm();
    // The prompt is set first and the row's own field after it. The other way round, the row that
    // empties the prompt would have it filled in again.
    FormValues values = PaintingValuesWith(form, QStringLiteral("prompt"), QStringLiteral("a cat"));
    // The first row names no field, and looking up an empty name would give the index -1.
    if (!field.isEmpty())
        values[FieldNames(form).indexOf(field)].text = text;
    QString fault;
    // This call fills `fault`, so it has to run before the comparison below.
    QCOMPARE(InputJson(form, values, fault), json);
    QCOMPARE(fault, problem);
}

void ModelFormTest::inputJsonRoundTripsThroughValues() {
    // The x-order numbers put the fields in the order p, n, l, j, the same as the members of the
    // input. The round trip is compared as text, so another order would fail it.
    const ModelForm form = FormOf(
        R"("p":{"type":"string","x-order":0},"n":{"type":"number","x-order":1},)"
        R"("l":{"type":"array","items":{"type":"string"},"x-order":2},)"
        R"("j":{"type":"object","x-order":3,"default":{"a":1}})");
    // Chosen for what a detour through doubles or a reformatting would change: a number of more
    // than 20 decimals, an escaped quote and line break, and 1e300 and null inside free JSON. It
    // has no spaces between members, as InputJson writes none.
    const QString input = R"({"p":"a \"quoted\"\nline","n":1.000000000000000000001,)"
                          R"("l":["x","y"],"j":{"b":[1e300,null]}})";
    QString problem;
    const FormValues values = ValuesFromInputJson(form, input, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(values[1].text, QStringLiteral("1.000000000000000000001"));
    QCOMPARE(values[2].items, QStringList({"x", "y"}));
    QCOMPARE(InputJson(form, values, problem), input);
    // A member left out of the JSON gives the field its default back.
    QCOMPARE(ValuesFromInputJson(form, "{}", problem)[3].text, QString::fromUtf8(R"({"a":1})"));
}

// A boolean the user has not touched is left out unless the schema gives it a default
// or requires it; one the user set is sent, false as much as true.
void ModelFormTest::booleanSentOnlyWhenSet_data() {
    // Rows in which the JSON must tell a boolean nobody set from one set to false.
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("required"); // the name of the one required field, or none
    QTest::addColumn<QString>("text"); // the value the control holds; "-": the default
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("problem");
    const QString optional = R"("flag":{"type":"boolean","x-order":0})";
    const QString withDefault = R"("flag":{"type":"boolean","default":true,"x-order":0})";
    // Untouched and false are two different states: this row sends nothing, while the next one
    // sends false for the same schema.
    QTest::newRow("optional, untouched") << optional << "" << "-" << "{}" << "";
    QTest::newRow("optional, set false") << optional << "" << "false" << R"({"flag":false})" << "";
    QTest::newRow("optional, set true") << optional << "" << "true" << R"({"flag":true})" << "";
    // Here the text is not a control's value but a whole input to read the values from. A member
    // missing from it must count as untouched, not as false.
    QTest::newRow("optional, read from {}") << optional << "" << "{}" << "{}" << "";
    // A required boolean is not silently sent as false: it is left out and reported, as an empty
    // prompt is.
    QTest::newRow("required, untouched") << optional << "flag" << "-" << "{}"
                                         << "\"flag\" is required.";
    QTest::newRow("required, set false") << optional << "flag" << "false" << R"({"flag":false})"
                                         << "";
    // An untouched default of true is not written either, so the result is `{}`; setting false, in
    // the next row, is what puts the member in.
    QTest::newRow("default true, untouched") << withDefault << "" << "-" << "{}" << "";
    QTest::newRow("default true, set false") << withDefault << "" << "false" << R"({"flag":false})"
                                             << "";
}

void ModelFormTest::booleanSentOnlyWhenSet() {
    QFETCH(QString, properties);
    QFETCH(QString, required);
    QFETCH(QString, text);
    QFETCH(QString, json);
    QFETCH(QString, problem);
    // Turns the name into the JSON array that FormOf expects: `flag` becomes `["flag"]`, and no
    // name becomes `[]`.
    const ModelForm form =
        FormOf(properties, required.isEmpty() ? "[]" : "[\"" + required + "\"]");
    QVERIFY2(form.problem.isEmpty(), qPrintable(form.problem));
    QString fault;
    FormValues values = DefaultValues(form);
    // "{}" replaces all the values, "-" keeps the defaults made above, and other text goes into
    // the one field's value.
    if (text == u"{}")
        values = ValuesFromInputJson(form, text, fault);
    else if (text != u"-")
        values[0].text = text;
    QCOMPARE(InputJson(form, values, fault), json);
    QCOMPARE(fault, problem);
}

// The opposite direction of inputJson_data: JSON that cannot be turned into the painting form's
// values, with the message for each.
void ModelFormTest::valuesFromInputJsonRefuses_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not an object") << "[1]" << "The input must be one JSON object.";
    QTest::newRow("not JSON") << "{\"count\":" << "The input must be one JSON object.";
    // A member the form does not know is reported by name instead of being dropped, as otherwise
    // it would be lost without a word.
    QTest::newRow("unknown member") << R"({"steps":3})" << "This model has no field \"steps\".";
    // In a control the text 3 is a valid count, but in JSON the quotes make it a string, and it is
    // not converted.
    QTest::newRow("string for an integer") << R"({"count":"3"})"
                                           << "\"Count\" has a value of the wrong type.";
    QTest::newRow("value outside the choices")
        << R"({"ratio":"2:1"})" << "\"ratio\" has a value of the wrong type.";
}

void ModelFormTest::valuesFromInputJsonRefuses() {
    QFETCH(QString, input);
    QFETCH(QString, problem);
    QString fault;
    // The returned values are ignored: on a refusal the message is what counts here.
    ValuesFromInputJson(PaintingForm(), input, fault);
    QCOMPARE(fault, problem);
}

void ModelFormTest::predictionBodyAndAddress() {
    // The input goes in as JSON, not as a quoted string, and without a version the `version`
    // member is left out altogether rather than sent empty.
    QCOMPARE(PredictionBody("abc", R"({"a":1})"),
             QString::fromUtf8(R"({"version":"abc","input":{"a":1}})"));
    QCOMPARE(PredictionBody(QString(), "{}"), QString::fromUtf8(R"({"input":{}})"));
    // With a version id the address is the common one and owner and name play no part; without one
    // they become part of the path.
    QCOMPARE(PredictionAddress("https://api.test", "o", "n", "abc"),
             QStringLiteral("https://api.test/v1/predictions"));
    // Owner and name are percent-encoded, dots included: `o/..` becomes `o%2F%2E%2E`, so its slash
    // cannot begin another part of the path, and the space in `n m` becomes `%20`.
    QCOMPARE(PredictionAddress("https://api.test", "o/..", "n m", QString()),
             QStringLiteral("https://api.test/v1/models/o%2F%2E%2E/n%20m/predictions"));
}

void ModelFormTest::outputKinds_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<OutputKind>("kind");
    QTest::newRow("string") << R"({"type":"string"})" << OutputKind::Text;
    QTest::newRow("uri") << R"({"type":"string","format":"uri"})" << OutputKind::Files;
    QTest::newRow("array of uris") << R"({"type":"array","items":{"type":"string","format":"uri"}})"
                                   << OutputKind::Files;
    // The same array of strings as in the row below; the two x-cog members are what make it text
    // that grows instead of finished text.
    QTest::newRow("iterator, concatenated")
        << R"({"type":"array","items":{"type":"string"},"x-cog-array-type":"iterator",)"
           R"("x-cog-array-display":"concatenate"})"
        << OutputKind::GrowingText;
    QTest::newRow("array of strings") << R"({"type":"array","items":{"type":"string"}})"
                                      << OutputKind::Text;
    QTest::newRow("object") << R"({"type":"object","properties":{}})" << OutputKind::Tree;
    // Resolves to the uri schema `o` that the slot below adds, so the kind is that of the target.
    QTest::newRow("through a $ref") << R"({"$ref":"#/components/schemas/o"})" << OutputKind::Files;
    // Output refers to itself. In an input property a loop makes the form unreadable, but here it
    // just falls back to Tree, which can show any JSON.
    QTest::newRow("a $ref loop") << R"({"$ref":"#/components/schemas/Output"})" << OutputKind::Tree;
}

void ModelFormTest::outputKinds() {
    QFETCH(QString, output);
    QFETCH(OutputKind, kind);
    // The input has no properties in these rows; the last argument is the schema of the output.
    const QString schema = OpenApiSchema(QString(), "[]",
                                         R"("o":{"type":"string","format":"uri"})", output);
    QCOMPARE(ReadModelAnswer(ModelAnswerWithSchema(schema)).output, kind);
}

void ModelFormTest::outputReading() {
    // The pieces are joined with nothing between them, as they carry their own spaces. A null
    // among them is written out as "null", while an output that is null as a whole gives empty
    // text.
    QCOMPARE(OutputText(R"(["Once"," upon",null," a"])"), QStringLiteral("Once uponnull a"));
    QCOMPARE(OutputText(R"("plain")"), QStringLiteral("plain"));
    QCOMPARE(OutputText("null"), QString());
    // The 2 is skipped because it is no string; the addresses around it keep their order.
    QCOMPARE(OutputFileAddresses(R"(["https://h/1.png",2,"https://h/2.png"])"),
             QStringList({"https://h/1.png", "https://h/2.png"}));
    // A single string is treated as a list of one.
    QCOMPARE(OutputFileAddresses(R"("https://h/a.wav")"), QStringList{"https://h/a.wav"});
    const QList<OutputTreeRow> rows =
        OutputTreeRows(R"({"audio_out":"https://h/a.wav","words":[1.50,{"w":true}]})");
    // Depth, name and value of each row, parents before their children. The outermost object has
    // no row, so its members are at depth 0. `words` holds other values, so its own value is
    // empty; its elements are named by index at depth 1, and `w`, inside element 1, is at depth 2.
    // The number 1.50 keeps its zero.
    const QList<OutputTreeRow> expected{{0, "audio_out", "https://h/a.wav"},
                                        {0, "words", ""},
                                        {1, "0", "1.50"},
                                        {1, "1", ""},
                                        {2, "w", "true"}};
    QCOMPARE(rows, expected);
    // The second argument caps the number of rows: three elements, but two rows.
    QCOMPARE(OutputTreeRows(R"([1,2,3])", 2).size(), 2);
}

// Runs the slots on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(ModelFormTest)
