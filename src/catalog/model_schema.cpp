/*
 * Reads the Input part of an OpenAPI schema into the list of fields a form shows. ReadInputForm
 * finds Input through ComponentSchema, ReadFields walks its properties, and FieldReader makes one
 * field of each from the layers that SchemaReader gathers for it. The first fault anywhere ends
 * the reading: its text travels up through the `problem` strings and the form is left without
 * fields. Numbers stay in their written form throughout and are compared by CompareNumberTexts.
 */
#include "catalog/model_schema.h"

#include "catalog/decimal_text.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace larkspan {

namespace {

// Bounds how many layers one schema may gather, which the nesting limit alone would not do for a
// long flat "allOf" list.
constexpr int kMaxLayers = 64;
// A $ref comes from the schema and can be of any length, so only this much of it is quoted in a
// message.
constexpr qsizetype kMaxShownRef = 100;

QString NestingProblem() {
    return QStringLiteral("nesting deeper than %1").arg(kMaxSchemaNesting);
}

// Follows "$ref" pointers and "allOf" lists inside one OpenAPI schema, remembering the
// first fault it meets.
class SchemaReader {
public:
    // `root` is the node that "#/" stands for, here the OpenAPI schema, which need not be the root
    // of the whole tree.
    SchemaReader(const JsonTree& tree, int root) : tree_(tree), root_(root) {}

    // Empty until the first fault, and never overwritten by later ones.
    QString problem;

    // The schema a chain of "$ref" ends at; kNone on a fault.
    int Follow(int node) {
        // The nodes already passed in this chain. With A pointing to B and B back to A, the list
        // is A, B when A turns up again, and that is reported as a loop.
        QList<int> seen;
        while (tree_.IsObject(node)) {
            const int ref = tree_.Member(node, u"$ref");
            if (ref == JsonTree::kNone)
                break;
            if (seen.contains(node))
                return Fail(QStringLiteral("a $ref loop"));
            // Up to 32 references are followed; a node with a 33rd fails. The loop test stands
            // before this one so that a loop is reported as such.
            if (seen.size() >= kMaxSchemaNesting)
                return Fail(NestingProblem());
            if (!tree_.IsString(ref))
                return Fail(QStringLiteral("a $ref that is not text"));
            seen.append(node);
            node = Pointer(tree_.TextView(ref));
        }
        // Also reached with kNone after a failed Pointer, which has recorded the reason by then.
        return node;
    }

    // A schema and, after it, those its "allOf" names, each with its own: the layers a
    // member is looked up in, first one first. False on a fault.
    bool Layers(int node, QList<int>& layers, int depth = 0) {
        // Fail gives back kNone, so comparing its result with kNone records the fault and yields
        // false in one expression.
        if (depth > kMaxSchemaNesting || layers.size() >= kMaxLayers)
            return Fail(NestingProblem()) != JsonTree::kNone;
        // Members written beside a "$ref" ("x-order", "default") count before its target's.
        if (tree_.Member(node, u"$ref") != JsonTree::kNone)
            layers.append(node);
        node = Follow(node);
        if (node == JsonTree::kNone)
            return false;
        if (!tree_.IsObject(node))
            return Fail(QStringLiteral("a schema that is not an object")) != JsonTree::kNone;
        // Only schemas whose "allOf" is being walked right now count as a loop. The same schema
        // named twice side by side is allowed and simply gives its layers twice.
        if (active_.contains(node))
            return Fail(QStringLiteral("a $ref loop")) != JsonTree::kNone;
        // A $ref can lead to a part of the tree outside Input, which the depth check in ReadFields
        // has not covered.
        if (tree_.DepthBelow(node) > kMaxSchemaNesting)
            return Fail(NestingProblem()) != JsonTree::kNone;
        layers.append(node);
        const int allOf = tree_.Member(node, u"allOf");
        if (!tree_.IsArray(allOf))
            return true;
        // Taken off again only after all parts were read. After a fault the node stays on the
        // list, so a reader that has failed must not be used for another schema; ReadFields stops
        // at the first faulty property.
        active_.append(node);
        for (int part = tree_.FirstChild(allOf); part != JsonTree::kNone;
             part = tree_.NextSibling(part))
            if (!Layers(part, layers, depth + 1))
                return false;
        active_.removeLast();
        return true;
    }

    // Member `name` of the first layer that has it.
    int Attr(const QList<int>& layers, QStringView name) const {
        // For a property {"$ref": X, "default": 3} where X has type integer and default 1, the
        // default found is 3 and the type comes from X. A member whose value is null counts as
        // found and hides those in later layers.
        for (const int layer : layers) {
            const int member = tree_.Member(layer, name);
            if (member != JsonTree::kNone)
                return member;
        }
        return JsonTree::kNone;
    }

private:
    // Returns kNone so that functions giving a node can record a fault and leave in one statement.
    int Fail(const QString& why) {
        if (problem.isEmpty())
            problem = why;
        return JsonTree::kNone;
    }

    // The value a local JSON pointer ("#/components/schemas/x") names.
    int Pointer(QStringView ref) {
        const auto missing = [&] {
            return Fail(QStringLiteral("a $ref to \"%1\" that names nothing")
                            .arg(ref.left(kMaxShownRef)));
        };
        // Only pointers into this same schema are followed; one into another document is reported
        // as naming nothing.
        if (!ref.startsWith(u"#/"))
            return missing();
        int node = root_;
        // "#/components/schemas/x" loses its first two characters and is then looked up in three
        // steps: components, schemas, x.
        for (const QStringView raw : ref.mid(2).split(u'/')) {
            QString step = raw.toString();
            // The order matters: "~01" stands for the name "~1". Replacing "~0" first would make
            // "~1" of it and then a slash.
            step.replace(QLatin1String("~1"), QLatin1String("/"));
            step.replace(QLatin1String("~0"), QLatin1String("~"));
            node = tree_.Member(node, step);
            if (node == JsonTree::kNone)
                return missing();
        }
        return node;
    }

    const JsonTree& tree_;
    int root_;
    // The chain of schemas whose "allOf" lists are being walked, outermost first; Layers uses it
    // to notice a schema that contains itself.
    QList<int> active_;
};

// Carries the sort key beside the field until SortByOrder has run; only the field goes into the
// form.
struct PlacedField {
    FormField field;
    QString order; // "x-order" as written; empty: none
};

// Makes a form field from one property. Its `problem` texts do not name the property; ReadFields
// puts the name in front.
class FieldReader {
public:
    FieldReader(const JsonTree& tree, SchemaReader& schema) : tree_(tree), schema_(schema) {}

    // The kind has to be read first, because the bounds and the default are judged by it, and the
    // default comes last because it is held against the bounds. The && chain stops at the first
    // fault, so `problem` holds that one.
    std::optional<PlacedField> Read(int property, bool required, QString& problem) {
        QList<int> layers;
        if (!schema_.Layers(property, layers)) {
            problem = schema_.problem;
            return std::nullopt;
        }
        PlacedField placed;
        FormField& field = placed.field;
        field.name = tree_.Name(property).toString();
        field.required = required;
        field.title = DescriptiveText(layers, u"title");
        field.description = DescriptiveText(layers, u"description");
        const int order = schema_.Attr(layers, u"x-order");
        // An "x-order" that is not a number is no fault: the field is placed as if it had none.
        if (tree_.IsNumber(order))
            placed.order = tree_.Text(order);
        if (!(ReadKind(layers, field, problem) && ReadBounds(layers, field, problem) &&
              ReadDefault(layers, field, problem)))
            return std::nullopt;
        return placed;
    }

private:
    // A title or description, never the one of a shared enum schema ("An enumeration.")
    // when the property has its own layers.
    QString DescriptiveText(const QList<int>& layers, QStringView name) const {
        // Unlike Attr, this passes over a member that is not a string and tries the next layer.
        // Layer 0 is the property as written, so its own text is used even when it holds the enum
        // itself.
        for (qsizetype i = 0; i < layers.size(); ++i) {
            if (i > 0 && tree_.Member(layers[i], u"enum") != JsonTree::kNone)
                continue;
            const int member = tree_.Member(layers[i], name);
            if (tree_.IsString(member))
                return tree_.Text(member);
        }
        return {};
    }

    QString TypeOf(const QList<int>& layers) const {
        return tree_.Text(schema_.Attr(layers, u"type"));
    }
    bool IsUri(const QList<int>& layers) const {
        return tree_.TextView(schema_.Attr(layers, u"format")) == u"uri";
    }

    bool ReadKind(const QList<int>& layers, FormField& field, QString& problem) {
        // Looked up before the type, since an enum of strings also has type string and would
        // otherwise become a Text field. An "enum" that is not an array is ignored and the type
        // decides.
        const int choices = schema_.Attr(layers, u"enum");
        if (tree_.IsArray(choices))
            return ReadChoices(choices, field, problem);
        const QString type = TypeOf(layers);
        if (type == u"string") {
            field.kind = IsUri(layers) ? FieldKind::File : FieldKind::Text;
            // The match is case-sensitive and takes any part of the name: "negative_prompt" and
            // "context" get a multi-line box, "Prompt" does not.
            field.multiLine = field.kind == FieldKind::Text && (field.name.contains(u"prompt") ||
                                                                field.name.contains(u"text"));
        } else if (type == u"integer") {
            field.kind = FieldKind::WholeNumber;
        } else if (type == u"number") {
            field.kind = FieldKind::Number;
        } else if (type == u"boolean") {
            field.kind = FieldKind::Boolean;
        } else if (type == u"array") {
            QList<int> items;
            // The items get layers of their own, so their type may stand behind a $ref or in an
            // "allOf".
            const int itemSchema = schema_.Attr(layers, u"items");
            if (itemSchema != JsonTree::kNone && !schema_.Layers(itemSchema, items)) {
                problem = schema_.problem;
                return false;
            }
            if (!items.isEmpty() && TypeOf(items) == u"string")
                field.kind = IsUri(items) ? FieldKind::FileList : FieldKind::TextList;
        }
        // A type not named above, or an array whose items are not strings, leaves the kind at its
        // initial Json.
        return true;
    }

    // Fills `choices` and `choiceJson` in step, so that one index serves both. The count is tested
    // before anything is copied.
    bool ReadChoices(int choices, FormField& field, QString& problem) {
        field.kind = FieldKind::Choice;
        if (tree_.ChildCount(choices) > kMaxChoices) {
            problem = QStringLiteral("an enum of more than %1 values").arg(kMaxChoices);
            return false;
        }
        for (int value = tree_.FirstChild(choices); value != JsonTree::kNone;
             value = tree_.NextSibling(value)) {
            if (!tree_.IsString(value) && !tree_.IsNumber(value) && !tree_.IsBoolean(value)) {
                problem = QStringLiteral("a choice that is not a string or a number");
                return false;
            }
            // The string "1" and the number 1 show the same text; only the JSON beside it tells
            // them apart.
            field.choices.append(tree_.Text(value));
            field.choiceJson.append(tree_.Write(value));
        }
        if (field.choices.isEmpty()) {
            problem = QStringLiteral("an enum without values");
            return false;
        }
        return true;
    }

    bool IsNumeric(const FormField& field) const {
        return field.kind == FieldKind::WholeNumber || field.kind == FieldKind::Number;
    }

    // A missing bound leaves `bound` empty and is no fault, while one that is present but not a
    // number, null included, fails the whole form.
    bool ReadBound(const QList<int>& layers, QStringView name, QString& bound, QString& problem) {
        const int node = schema_.Attr(layers, name);
        if (node == JsonTree::kNone)
            return true;
        if (!tree_.IsNumber(node)) {
            problem = QStringLiteral("a %1 that is not a number").arg(name);
            return false;
        }
        bound = tree_.Text(node);
        return true;
    }

    bool ReadBounds(const QList<int>& layers, FormField& field, QString& problem) {
        if (!IsNumeric(field))
            return true;
        if (!ReadBound(layers, u"minimum", field.minimum, problem) ||
            !ReadBound(layers, u"maximum", field.maximum, problem))
            return false;
        // Compared only when both are given. Equal bounds pass and leave a single permitted value.
        if (!field.minimum.isEmpty() && !field.maximum.isEmpty() &&
            CompareNumberTexts(field.minimum, field.maximum) > 0) {
            problem = QStringLiteral("a minimum above its maximum");
            return false;
        }
        return true;
    }

    // Says whether a default has the JSON type its field can hold. A Choice default must equal one
    // of the values as compact JSON, so 1 does not match "1". A Json field takes anything, and an
    // empty array suits both list kinds.
    bool DefaultFits(int value, const FormField& field) const {
        switch (field.kind) {
        case FieldKind::Text:
        case FieldKind::File:
            return tree_.IsString(value);
        case FieldKind::WholeNumber:
            return tree_.IsNumber(value) && FitsInWholeNumberBox(tree_.TextView(value));
        case FieldKind::Number:
            return tree_.IsNumber(value);
        case FieldKind::Boolean:
            return tree_.IsBoolean(value);
        case FieldKind::Choice:
            return field.choiceJson.contains(tree_.Write(value));
        case FieldKind::TextList:
        case FieldKind::FileList:
            if (!tree_.IsArray(value))
                return false;
            for (int item = tree_.FirstChild(value); item != JsonTree::kNone;
                 item = tree_.NextSibling(item))
                if (!tree_.IsString(item))
                    return false;
            return true;
        case FieldKind::Json:
            return true;
        }
        return false;
    }

    // Relies on DefaultFits having passed, so that the text of a numeric field is a number. Both
    // bounds are inclusive: with 1 and 4, a default of 4 passes and 5 does not.
    bool DefaultInRange(int value, const FormField& field) const {
        if (!IsNumeric(field))
            return true;
        const QStringView text = tree_.TextView(value);
        return (field.minimum.isEmpty() || CompareNumberTexts(text, field.minimum) >= 0) &&
               (field.maximum.isEmpty() || CompareNumberTexts(text, field.maximum) <= 0);
    }

    bool ReadDefault(const QList<int>& layers, FormField& field, QString& problem) {
        const int value = schema_.Attr(layers, u"default");
        // A null default counts as none given, whatever the kind.
        if (value == JsonTree::kNone || tree_.Kind(value) == JsonKind::Null)
            return true;
        if (!DefaultFits(value, field)) {
            problem = QStringLiteral("a default of the wrong type");
            return false;
        }
        if (!DefaultInRange(value, field)) {
            problem = QStringLiteral("a default outside its range");
            return false;
        }
        // Set only after both checks, so a field for which HasDefault is true has a default that
        // fits its kind and range.
        field.defaultJson = tree_.Write(value);
        return true;
    }

    const JsonTree& tree_;
    SchemaReader& schema_;
};

// A "required" that is missing or not an array makes every property optional; entries that are not
// strings are skipped.
QSet<QString> RequiredNames(const JsonTree& tree, int input) {
    QSet<QString> names;
    const int required = tree.Member(input, u"required");
    if (tree.IsArray(required))
        for (int name = tree.FirstChild(required); name != JsonTree::kNone;
             name = tree.NextSibling(name))
            if (tree.IsString(name))
                names.insert(tree.Text(name));
    return names;
}

// Fields with an "x-order" first, by it; the others after them as written.
void SortByOrder(QList<PlacedField>& fields) {
    // Two fields without an order compare as equal, so only a stable sort keeps them as written.
    // Orders 2, none, 1, none come out as 1, 2 and then the two without, in their first sequence.
    std::stable_sort(fields.begin(), fields.end(), [](const PlacedField& a, const PlacedField& b) {
        if (a.order.isEmpty() || b.order.isEmpty())
            return !a.order.isEmpty() && b.order.isEmpty();
        return CompareNumberTexts(a.order, b.order) < 0;
    });
}

// Returns the problem, empty on success. Fields reach `form` only after every property was read
// and sorted.
QString ReadFields(const JsonTree& tree, SchemaReader& schema, int input, ModelForm& form) {
    if (!tree.IsObject(input))
        return QStringLiteral("its Input is not an object");
    if (tree.DepthBelow(input) > kMaxSchemaNesting)
        return NestingProblem();
    const int properties = tree.Member(input, u"properties");
    // An Input without "properties" is valid: the model takes no named input and the form has no
    // fields.
    if (properties != JsonTree::kNone && !tree.IsObject(properties))
        return QStringLiteral("its properties are not an object");
    if (properties != JsonTree::kNone && tree.ChildCount(properties) > kMaxFormProperties)
        return QStringLiteral("more than %1 properties").arg(kMaxFormProperties);
    // Gathered once as a set, so that each property is a single lookup.
    const QSet<QString> required = RequiredNames(tree, input);
    FieldReader reader(tree, schema);
    QList<PlacedField> placed;
    for (int property = properties == JsonTree::kNone ? JsonTree::kNone
                                                      : tree.FirstChild(properties);
         property != JsonTree::kNone; property = tree.NextSibling(property)) {
        QString problem;
        const QString name = tree.Name(property).toString();
        const std::optional<PlacedField> field =
            reader.Read(property, required.contains(name), problem);
        // The result reads, for example: property "seed": a default of the wrong type.
        if (!field)
            return QStringLiteral("property \"%1\": %2").arg(name, problem);
        placed.append(*field);
    }
    SortByOrder(placed);
    for (const PlacedField& field : placed)
        form.fields.append(field.field);
    return {};
}

} // namespace

// A name that is not there returns kNone without touching `problem`; a $ref that cannot be
// followed returns kNone with the reason. Callers tell the two apart by passing in an empty
// string.
int ComponentSchema(const JsonTree& tree, int openapiSchema, QStringView name, QString& problem) {
    const int schemas = tree.Member(tree.Member(openapiSchema, u"components"), u"schemas");
    const int node = tree.Member(schemas, name);
    if (node == JsonTree::kNone)
        return JsonTree::kNone;
    SchemaReader reader(tree, openapiSchema);
    const int followed = reader.Follow(node);
    problem = reader.problem;
    return followed;
}

ModelForm ReadInputForm(const JsonTree& tree, int openapiSchema) {
    ModelForm form;
    // No schema at all is an ordinary case, so `problem` stays empty.
    if (openapiSchema == JsonTree::kNone || tree.Kind(openapiSchema) == JsonKind::Null)
        return form;
    if (!tree.IsObject(openapiSchema)) {
        form.problem = QStringLiteral("the schema is not an object");
        return form;
    }
    QString problem;
    const int input = ComponentSchema(tree, openapiSchema, u"Input", problem);
    if (input == JsonTree::kNone) {
        // An empty `problem` here means the name was not found, as opposed to found but broken.
        form.problem = problem.isEmpty() ? QStringLiteral("it has no Input schema") : problem;
        return form;
    }
    SchemaReader schema(tree, openapiSchema);
    form.problem = ReadFields(tree, schema, input, form);
    // ReadFields reports success by an empty text, which makes `hasSchema` and a non-empty
    // `problem` exclude each other.
    form.hasSchema = form.problem.isEmpty();
    if (!form.hasSchema)
        form.fields.clear();
    return form;
}

QString FormProblemMessage(const QString& problem) {
    return QStringLiteral("This model's form could not be read: %1").arg(problem);
}

} // namespace larkspan
