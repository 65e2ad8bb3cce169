#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

// A JSON document read into a flat array of values: numbers keep the text they were
// written with and stay told apart from strings, members keep their order, and neither
// reading nor dropping the tree recurses, whatever the input.
namespace larkspan {

enum class JsonKind : unsigned char { Null, False, True, Number, String, Array, Object };

class JsonTree {
public:
    // Limits of what Parse accepts: deeper nesting or more values is refused.
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxValues = 1000000;

    enum class ParseResult { Read, NotJson, TooDeep, TooLarge };
    // Reads UTF-8 JSON text (one document). The tree is empty unless it was read.
    ParseResult Parse(const QByteArray& utf8);

    bool IsEmpty() const { return nodes_.empty(); }
    // The root value; valid only when the tree is not empty.
    static constexpr int kRoot = 0;
    static constexpr int kNone = -1;

    // Every accessor takes kNone too: it is a null without children, name or text.
    JsonKind Kind(int node) const { return node < 0 ? JsonKind::Null : nodes_[size_t(node)].kind; }
    bool IsObject(int node) const { return node >= 0 && Kind(node) == JsonKind::Object; }
    bool IsArray(int node) const { return node >= 0 && Kind(node) == JsonKind::Array; }
    bool IsString(int node) const { return node >= 0 && Kind(node) == JsonKind::String; }
    bool IsNumber(int node) const { return node >= 0 && Kind(node) == JsonKind::Number; }
    bool IsBoolean(int node) const {
        return node >= 0 && (Kind(node) == JsonKind::True || Kind(node) == JsonKind::False);
    }
    // A string's text, a number's text as written, "true"/"false"; empty otherwise.
    QString Text(int node) const;
    QStringView TextView(int node) const;
    // The name of an object's member (empty for array elements and the root).
    QStringView Name(int node) const;
    // The first child of an object or array and the child after `node` (kNone: none).
    int FirstChild(int node) const { return node < 0 ? kNone : nodes_[size_t(node)].firstChild; }
    int NextSibling(int node) const { return node < 0 ? kNone : nodes_[size_t(node)].nextSibling; }
    int ChildCount(int node) const { return node < 0 ? 0 : nodes_[size_t(node)].childCount; }
    // The member `name` of an object (the first of that name); kNone when `node` is not an
    // object or has no such member.
    int Member(int node, QStringView name) const;
    // The deepest nesting below `node`: 0 for a scalar or an empty container.
    int DepthBelow(int node) const;
    // The value as compact JSON text: strings escaped as JsonEscape does, numbers
    // exactly as written.
    QString Write(int node) const;

private:
    struct Node {
        JsonKind kind = JsonKind::Null;
        int depth = 0;
        int textStart = 0, textLength = 0; // in pool_
        int nameStart = 0, nameLength = 0; // in pool_
        int firstChild = kNone, nextSibling = kNone, childCount = 0;
        int end = 0; // one past the last node of its subtree
    };
    friend struct JsonTreeBuilder;
    void WriteTo(int node, QString& out) const;

    std::vector<Node> nodes_;
    QString pool_;
};

} // namespace larkspan
