/*
 * Decides from a model's schema how its output is to be shown, and turns the output's JSON text
 * into addresses, plain text or tree rows. ReadOutputKind works on a schema tree that the caller
 * has parsed. The other three entry points each parse the output afresh into a tree of their own,
 * so they share no state and can be called in any order. Output that is not JSON is kept as plain
 * text where text or rows are asked for, and yields no addresses.
 */
#include "catalog/model_output.h"

#include "catalog/model_schema.h"

namespace larkspan {

namespace {

bool IsUriString(const JsonTree& tree, int schema) {
    return tree.TextView(tree.Member(schema, u"type")) == u"string" &&
           tree.TextView(tree.Member(schema, u"format")) == u"uri";
}

// The uri test comes first because a uri item is a string too and would otherwise end as Text.
// Items of type integer give Tree; plain string items give GrowingText only when both x-cog
// members match, and Text when either is absent.
OutputKind ArrayKind(const JsonTree& tree, int schema) {
    const int items = tree.Member(schema, u"items");
    if (IsUriString(tree, items))
        return OutputKind::Files;
    if (tree.TextView(tree.Member(items, u"type")) != u"string")
        return OutputKind::Tree;
    const bool concatenated =
        tree.TextView(tree.Member(schema, u"x-cog-array-type")) == u"iterator" &&
        tree.TextView(tree.Member(schema, u"x-cog-array-display")) == u"concatenate";
    return concatenated ? OutputKind::GrowingText : OutputKind::Text;
}

// Returns an empty string after a good parse and the input itself after a failed one, so that a
// caller which finds the tree empty still has something to show.
QString ReadTree(const QString& json, JsonTree& tree) {
    return tree.Parse(json.toUtf8()) == JsonTree::ParseResult::Read ? QString() : json;
}

// Walks depth first, each container's row directly before its members. For {"a":[1,2]} the rows
// are (0, "a", ""), (1, "0", "1") and (1, "1", "2"). The limit is tested against the shared list,
// so nested calls use up the same allowance and the outer loops stop too once it is full.
void AddRows(const JsonTree& tree, int node, int depth, int maxRows,
             QList<OutputTreeRow>& rows) {
    int index = 0;
    for (int child = tree.FirstChild(node); child != JsonTree::kNone && rows.size() < maxRows;
         child = tree.NextSibling(child), ++index) {
        const bool container = tree.IsObject(child) || tree.IsArray(child);
        const QString name = tree.IsObject(node) ? tree.Name(child).toString()
                                                 : QString::number(index);
        const QString value = container ? QString()
                              : tree.Kind(child) == JsonKind::Null ? QStringLiteral("null")
                                                                   : tree.Text(child);
        rows.append({depth, name, value});
        if (container)
            AddRows(tree, child, depth + 1, maxRows, rows);
    }
}

} // namespace

OutputKind ReadOutputKind(const JsonTree& tree, int openapiSchema) {
    QString problem;
    const int output = ComponentSchema(tree, openapiSchema, u"Output", problem);
    // A missing Output and one with a broken $ref both end here; the reason in `problem` is
    // dropped, as Tree can show any output.
    if (!tree.IsObject(output))
        return OutputKind::Tree;
    const QStringView type = tree.TextView(tree.Member(output, u"type"));
    if (type == u"string")
        return IsUriString(tree, output) ? OutputKind::Files : OutputKind::Text;
    if (type == u"array")
        return ArrayKind(tree, output);
    return OutputKind::Tree;
}

QStringList OutputFileAddresses(const QString& outputJson) {
    JsonTree tree;
    ReadTree(outputJson, tree);
    if (tree.IsEmpty())
        return {};
    if (tree.IsString(JsonTree::kRoot))
        return {tree.Text(JsonTree::kRoot)};
    QStringList addresses;
    // Elements that are not strings are skipped, and an object or a number at the top gives an
    // empty list.
    if (tree.IsArray(JsonTree::kRoot))
        for (int item = tree.FirstChild(JsonTree::kRoot); item != JsonTree::kNone;
             item = tree.NextSibling(item))
            if (tree.IsString(item))
                addresses.append(tree.Text(item));
    return addresses;
}

QString OutputText(const QString& outputJson) {
    JsonTree tree;
    const QString notJson = ReadTree(outputJson, tree);
    if (tree.IsEmpty())
        return notJson;
    const int root = JsonTree::kRoot;
    // Null has to be caught before Write, which would put it out as JSON instead of as nothing.
    if (tree.Kind(root) == JsonKind::Null)
        return {};
    if (tree.IsString(root))
        return tree.Text(root);
    if (!tree.IsArray(root))
        return tree.Write(root);
    // For example, ["Hel","lo",1] gives "Hello1".
    QString text;
    for (int item = tree.FirstChild(root); item != JsonTree::kNone; item = tree.NextSibling(item))
        text += tree.IsString(item) ? tree.Text(item) : tree.Write(item);
    return text;
}

QList<OutputTreeRow> OutputTreeRows(const QString& outputJson, int maxRows) {
    JsonTree tree;
    const QString notJson = ReadTree(outputJson, tree);
    QList<OutputTreeRow> rows;
    // Blank notJson means there is nothing to show, hence no rows; other unreadable text becomes
    // one row without a name.
    if (tree.IsEmpty())
        return notJson.isEmpty() ? rows : QList<OutputTreeRow>{{0, QString(), notJson}};
    const int root = JsonTree::kRoot;
    if (tree.IsObject(root) || tree.IsArray(root))
        AddRows(tree, root, 0, maxRows, rows);
    else
        rows.append({0, QString(), tree.Kind(root) == JsonKind::Null ? QStringLiteral("null")
                                                                     : tree.Text(root)});
    return rows;
}

} // namespace larkspan
