// The model catalogue's readers: any bytes as a model answer (its schema read into a
// form) and as a search, models page or collection answer. Nothing crashes, a form
// read has at most its bound of fields, and the input its defaults give is one JSON
// object that reads back into the same values.
#include "fuzz_support.h"

#include "catalog/catalog_answers.h"
#include "catalog/form_input.h"

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Bytes(data, size);

    const CatalogListing search = ReadSearchAnswer(bytes);
    Check(search.models.size() <= kMaxListedEntries, "a search lists at most its bound");
    ReadModelsPage(bytes);
    ReadCollectionsPage(bytes);
    ReadCollection(bytes);

    const ModelDetails details = ReadModelAnswer(bytes);
    const ModelForm& form = details.form;
    Check(form.fields.size() <= kMaxFormProperties, "a form has at most its bound of fields");
    Check(form.hasSchema || form.fields.isEmpty(), "a form without schema has no fields");
    if (!form.hasSchema)
        return 0;
    FormValues values = DefaultValues(form);
    for (qsizetype i = 0; i < form.fields.size(); ++i)
        if (form.fields[i].required && values[i].text.isEmpty() && values[i].items.isEmpty())
            values[i].text = QStringLiteral("1");
    QString problem;
    const QString input = InputJson(form, values, problem);
    JsonTree tree;
    Check(tree.Parse(input.toUtf8()) == JsonTree::ParseResult::Read &&
              tree.IsObject(JsonTree::kRoot),
          "the input is one JSON object");
    QString readBack;
    const FormValues again = ValuesFromInputJson(form, input, readBack);
    Check(readBack.isEmpty(), "the input reads back into the form");
    Check(InputJson(form, again, problem) == input, "reading the input back changes nothing");
    return 0;
}
