/*
 * Reads JSON text into one array of nodes linked by index, then looks values up in it and writes
 * them back as text. Parse passes the bytes to ReadJson, which reports each token to
 * JsonTreeBuilder, and the builder appends nodes in document order. A parent therefore comes
 * before its children, and a subtree is the unbroken range from its node up to `end`. Names,
 * strings and numbers share one pool, in which nodes hold offsets. The views from TextView and
 * Name point into that pool and are valid only until the next Parse or the end of the tree.
 */
#include "catalog/json_tree.h"

#include "replicate/text_tools.h"

#include <algorithm>

namespace larkspan {

// Builds the flat tree from the reader's events. Containers still open are kept on a
// stack of their node and their last child so far.
struct JsonTreeBuilder {
    using Ch = char;
    JsonTree& tree;
    struct Open {
        int node;
        int lastChild;
    };
    std::vector<Open> open;
    // Key stores a member's name here, and the Add that follows takes it for the member's value.
    // One slot is enough, because in {"a":{"b":1}} the object takes "a" before the key "b"
    // arrives.
    int pendingNameStart = 0, pendingNameLength = 0;
    // Changes only when the builder itself refuses the input for a limit; Parse relies on this to
    // tell the causes of a failure apart.
    JsonTree::ParseResult problem = JsonTree::ParseResult::Read;

    // Returns the length in UTF-16 units, not in the bytes given: a two-byte "é" adds 1. Offsets
    // into the pool must be counted this way.
    int PoolAppend(const char* text, rapidjson::SizeType length, int& start) {
        start = int(tree.pool_.size());
        tree.pool_ += QString::fromUtf8(text, qsizetype(length));
        return int(tree.pool_.size()) - start;
    }
    bool Add(JsonKind kind, const char* text = nullptr, rapidjson::SizeType length = 0) {
        // Returning false from a handler makes the reader stop.
        if (int(tree.nodes_.size()) >= JsonTree::kMaxValues) {
            problem = JsonTree::ParseResult::TooLarge;
            return false;
        }
        const int index = int(tree.nodes_.size());
        JsonTree::Node node;
        node.kind = kind;
        node.depth = int(open.size());
        // Already right for a scalar or an empty container; Finish moves it on for a container
        // with children.
        node.end = index + 1;
        if (text)
            node.textLength = PoolAppend(text, length, node.textStart);
        if (!open.empty()) {
            Open& parent = open.back();
            if (tree.nodes_[size_t(parent.node)].kind == JsonKind::Object) {
                node.nameStart = pendingNameStart;
                node.nameLength = pendingNameLength;
            }
            // Links are indices and not pointers, because push_back may move the nodes. They name
            // `index` before that node exists, so nothing may be added between here and the
            // push_back below.
            if (parent.lastChild == JsonTree::kNone)
                tree.nodes_[size_t(parent.node)].firstChild = index;
            else
                tree.nodes_[size_t(parent.lastChild)].nextSibling = index;
            parent.lastChild = index;
            ++tree.nodes_[size_t(parent.node)].childCount;
        }
        tree.nodes_.push_back(node);
        return true;
    }
    bool Begin(JsonKind kind) {
        if (int(open.size()) >= JsonTree::kMaxDepth) {
            problem = JsonTree::ParseResult::TooDeep;
            return false;
        }
        // Add has to run before the push: the new container needs its parent's depth and must be
        // linked to its parent, not to itself.
        if (!Add(kind))
            return false;
        open.push_back({int(tree.nodes_.size()) - 1, JsonTree::kNone});
        return true;
    }
    bool Finish() {
        // In [1,[2],3] the nodes are 0 to 4. The inner array is node 2 and closes when four nodes
        // exist, so its end is 4; the outer one gets 5.
        tree.nodes_[size_t(open.back().node)].end = int(tree.nodes_.size());
        open.pop_back();
        return true;
    }

    bool Null() { return Add(JsonKind::Null); }
    bool Bool(bool value) { return Add(value ? JsonKind::True : JsonKind::False); }
    // Numbers are accepted only as raw text through RawNumber, which keeps their digits. A number
    // delivered already converted would end the reading as NotJson.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        return Add(JsonKind::Number, text, length);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return Add(JsonKind::String, text, length);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        pendingNameLength = PoolAppend(text, length, pendingNameStart);
        return true;
    }
    bool StartObject() { return Begin(JsonKind::Object); }
    bool EndObject(rapidjson::SizeType) { return Finish(); }
    bool StartArray() { return Begin(JsonKind::Array); }
    bool EndArray(rapidjson::SizeType) { return Finish(); }
};

JsonTree::ParseResult JsonTree::Parse(const QByteArray& utf8) {
    nodes_.clear();
    pool_.clear();
    JsonTreeBuilder builder{*this, {}};
    rapidjson::MemoryStream bytes(utf8.constData(), size_t(utf8.size()));
    if (ReadJson(bytes, builder))
        return ParseResult::Read;
    // The builder writes straight into this tree, so a failed reading leaves a partial one that
    // has to be dropped.
    nodes_.clear();
    pool_.clear();
    // If the builder named no limit, the text itself was at fault.
    return builder.problem == ParseResult::Read ? ParseResult::NotJson : builder.problem;
}

QStringView JsonTree::TextView(int node) const {
    if (node < 0)
        return {};
    const Node& n = nodes_[size_t(node)];
    switch (n.kind) {
    case JsonKind::True:
        return u"true";
    case JsonKind::False:
        return u"false";
    case JsonKind::Number:
    case JsonKind::String:
        return QStringView(pool_).mid(n.textStart, n.textLength);
    default:
        return {};
    }
}

QString JsonTree::Text(int node) const {
    return TextView(node).toString();
}

QStringView JsonTree::Name(int node) const {
    if (node < 0)
        return {};
    const Node& n = nodes_[size_t(node)];
    return QStringView(pool_).mid(n.nameStart, n.nameLength);
}

int JsonTree::Member(int node, QStringView name) const {
    if (!IsObject(node))
        return kNone;
    for (int child = FirstChild(node); child != kNone; child = NextSibling(child))
        if (Name(child) == name)
            return child;
    return kNone;
}

int JsonTree::DepthBelow(int node) const {
    if (node < 0)
        return 0;
    const Node& n = nodes_[size_t(node)];
    int deepest = n.depth;
    // Scans the subtree's range instead of recursing. For the root of [1,[2]] the deepest node is
    // the 2 at depth 2, which gives 2; for the inner array it gives 2 - 1 = 1.
    for (int i = node + 1; i < n.end; ++i)
        deepest = std::max(deepest, nodes_[size_t(i)].depth);
    return deepest - n.depth;
}

void JsonTree::WriteTo(int node, QString& out) const {
    const JsonKind kind = Kind(node); // kNone writes null
    switch (kind) {
    case JsonKind::Null:
        out += QLatin1String("null");
        return;
    case JsonKind::String:
        out += QLatin1Char('"') + JsonEscape(Text(node)) + QLatin1Char('"');
        return;
    case JsonKind::Array:
    case JsonKind::Object:
        break;
    default:
        // Covers true, false and numbers; a number goes out with the digits it was read with, so
        // 1.50 stays 1.50.
        out += TextView(node);
        return;
    }
    out += QLatin1Char(kind == JsonKind::Array ? '[' : '{');
    for (int child = FirstChild(node); child != kNone; child = NextSibling(child)) {
        if (child != FirstChild(node))
            out += QLatin1Char(',');
        if (kind == JsonKind::Object)
            out += QLatin1Char('"') + JsonEscape(Name(child).toString()) + QLatin1String("\":");
        // This recursion is bounded, since Parse refuses more than kMaxDepth nested containers.
        WriteTo(child, out);
    }
    out += QLatin1Char(kind == JsonKind::Array ? ']' : '}');
}

QString JsonTree::Write(int node) const {
    QString out;
    WriteTo(node, out);
    return out;
}

} // namespace larkspan
