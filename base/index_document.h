#pragma once
// A read-only XML tree of an index document, built in one pass with the
// stream reader. It keeps what the index reader examines (node names,
// element attributes, child order) and nothing else, which makes building and
// dropping it far cheaper than a DOM of the same document: names are kept
// once each and attribute values side by side in one text, so a document of
// tens of thousands of elements costs a handful of allocations.
//
// Node names follow the DOM conventions: an element's tag name, "#comment",
// "#text", "#cdata-section", or a processing instruction's target. Text made
// only of white space is not kept (a DOM parser drops it too).
#include <QHash>
#include <QString>
#include <QStringRef>
#include <QXmlStreamAttributes>

#include <vector>

class IndexDocument;

// A node of an IndexDocument, or the null node. Valid while its document lives.
class IndexNode
{
public:
    IndexNode() = default;

    bool isNull() const { return _document == nullptr; }
    bool isElement() const;
    QString nodeName() const;
    // The tag name of an element; empty for any other node and the null node.
    QString tagName() const;

    bool hasAttribute(QLatin1String name) const;
    // The attribute's text; empty when absent.
    QString attribute(QLatin1String name) const;

    bool hasChildNodes() const { return !firstChild().isNull(); }
    IndexNode firstChild() const;
    IndexNode nextSibling() const;

private:
    friend class IndexDocument;
    IndexNode(const IndexDocument *document, int index) : _document(document), _index(index) {}

    const IndexDocument *_document = nullptr;
    int _index = -1;
};

class IndexDocument
{
public:
    // Parses `text` as XML without namespace processing (an encoding named in
    // the text is not used: the text is already decoded). Returns false, and
    // keeps no tree, when it is not well-formed.
    bool parse(const QString &text);

    IndexNode documentElement() const;

private:
    friend class IndexNode;

    enum class Kind { Element, Other };
    struct Node
    {
        Kind kind = Kind::Other;
        int name = -1; // in _names
        int firstAttribute = 0;
        int attributeCount = 0;
        int firstChild = -1;
        int nextSibling = -1;
    };
    struct Attribute
    {
        int name = -1;   // in _names
        int valueAt = 0; // in _values
        int valueLength = 0;
    };

    int append(int parent, Kind kind, const QStringRef &name, const QXmlStreamAttributes &attributes);
    int nameIndex(const QStringRef &name);
    // The node's attribute called `name`, or null.
    const Attribute *findAttribute(int node, QLatin1String name) const;

    std::vector<Node> _nodes;
    std::vector<Attribute> _attributes;
    std::vector<QString> _names;
    QHash<QString, int> _nameIndex; // while parsing
    QString _probe;
    QString _values;
    std::vector<int> _lastChild; // per node, to link the next child in O(1)
    int _root = -1;
};
