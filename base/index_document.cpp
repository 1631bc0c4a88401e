/*
 * Builds a flat, read-only XML tree from a QXmlStreamReader pass and lets IndexNode handles walk
 * it. parse() first rejects tags with too many attributes using a cheap scan, then appends each
 * element or kept node to _nodes, linking children through firstChild/nextSibling and _lastChild.
 * Names are interned once in _names via _nameIndex, and attribute values are concatenated into
 * _values, addressed by offset and length. IndexNode holds only a document pointer and an index,
 * so every accessor reads through the document's vectors.
 */
#include "base/index_document.h"

#include <QXmlStreamReader>

namespace {

// The stream reader compares every attribute of an element with all the
// others before it, and keeps every open element: both are bounded here so
// that a hostile document fails at once instead of taking minutes and
// gigabytes. No index needs more.
const int kMaxAttributes = 256;
const int kMaxDepth = 256;

// Returns the position after the next `end`, or the text's end when none follows, so the scan
// always advances.
int skipPast(const QString &text, int from, QLatin1String end)
{
    const int at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

// False when a tag of text holds more than kMaxAttributes attributes, counted
// as the "=" outside quoted values, in one linear pass.
bool attributeCountsBounded(const QString &text)
{
    // `<a x="1=2" y='3'>` counts 2: the "=" inside the quotes is skipped. A processing
    // instruction's pseudo-attributes are counted the same way.
    const int size = text.size();
    int i = 0;
    while ((i = text.indexOf(QLatin1Char('<'), i)) >= 0) {
        if (text.midRef(i, 4) == QLatin1String("<!--")) {
            i = skipPast(text, i + 4, QLatin1String("-->"));
            continue;
        }
        if (text.midRef(i, 9) == QLatin1String("<![CDATA[")) {
            i = skipPast(text, i + 9, QLatin1String("]]>"));
            continue;
        }
        int count = 0;
        QChar quote;
        // A "<" outside quotes ends the tag as well, so a broken tag cannot make the count run on
        // into the next one.
        for (++i; i < size; ++i) {
            const QChar c = text[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('=')) {
                if (++count > kMaxAttributes)
                    return false;
            } else if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
                break;
            }
        }
    }
    return true;
}

} // namespace

bool IndexNode::isElement() const
{
    return _document && _document->_nodes[size_t(_index)].kind == IndexDocument::Kind::Element;
}

QString IndexNode::nodeName() const
{
    return _document ? _document->_names[size_t(_document->_nodes[size_t(_index)].name)] : QString();
}

QString IndexNode::tagName() const
{
    return isElement() ? nodeName() : QString();
}

bool IndexNode::hasAttribute(QLatin1String name) const
{
    return isElement() && _document->findAttribute(_index, name);
}

QString IndexNode::attribute(QLatin1String name) const
{
    const IndexDocument::Attribute *found = isElement() ? _document->findAttribute(_index, name) : nullptr;
    // Values share one text; each attribute is a slice of _values.
    return found ? _document->_values.mid(found->valueAt, found->valueLength) : QString();
}

IndexNode IndexNode::firstChild() const
{
    if (!_document)
        return IndexNode();
    const int child = _document->_nodes[size_t(_index)].firstChild;
    return child < 0 ? IndexNode() : IndexNode(_document, child);
}

IndexNode IndexNode::nextSibling() const
{
    if (!_document)
        return IndexNode();
    const int sibling = _document->_nodes[size_t(_index)].nextSibling;
    return sibling < 0 ? IndexNode() : IndexNode(_document, sibling);
}

int IndexDocument::nameIndex(const QStringRef &name)
{
    // Looked up through a key that borrows the reader's characters: only a
    // name not seen before is copied.
    _probe.setRawData(name.unicode(), name.size());
    const auto found = _nameIndex.constFind(_probe);
    if (found != _nameIndex.constEnd())
        return found.value();
    const int index = int(_names.size());
    _names.push_back(name.toString());
    _nameIndex.insert(_names.back(), index);
    return index;
}

const IndexDocument::Attribute *IndexDocument::findAttribute(int node, QLatin1String name) const
{
    const Node &n = _nodes[size_t(node)];
    // Linear over the node's own attributes, which are contiguous; parse() keeps their count at
    // most 256.
    for (int a = n.firstAttribute; a < n.firstAttribute + n.attributeCount; ++a) {
        const Attribute &attribute = _attributes[size_t(a)];
        if (_names[size_t(attribute.name)] == name)
            return &attribute;
    }
    return nullptr;
}

int IndexDocument::append(int parent, Kind kind, const QStringRef &name, const QXmlStreamAttributes &attributes)
{
    const int index = int(_nodes.size());
    Node node;
    node.kind = kind;
    node.name = nameIndex(name);
    // A node's attributes are appended together, so firstAttribute and attributeCount address them
    // as one block.
    node.firstAttribute = int(_attributes.size());
    node.attributeCount = attributes.size();
    for (const QXmlStreamAttribute &a : attributes) {
        const QStringRef value = a.value();
        _attributes.push_back(Attribute{nameIndex(a.qualifiedName()), _values.size(), value.size()});
        _values.append(value);
    }
    _nodes.push_back(node);
    _lastChild.push_back(-1);
    // Children are linked in document order: the first child is set on the parent, and each later
    // child on the previous sibling, found through _lastChild.
    if (parent >= 0) {
        const int previous = _lastChild[size_t(parent)];
        if (previous < 0)
            _nodes[size_t(parent)].firstChild = index;
        else
            _nodes[size_t(previous)].nextSibling = index;
        _lastChild[size_t(parent)] = index;
    }
    return index;
}

bool IndexDocument::parse(const QString &text)
{
    // Everything is cleared first, so one document can be parsed again and a failed parse leaves
    // no old tree behind.
    _nodes.clear();
    _attributes.clear();
    _names.clear();
    _nameIndex.clear();
    _values.clear();
    _lastChild.clear();
    _root = -1;
    // Runs before the reader, so a tag with thousands of attributes fails without the reader's
    // pairwise comparisons.
    if (!attributeCountsBounded(text))
        return false;
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    std::vector<int> open; // the elements not yet closed, innermost last
    const QXmlStreamAttributes none;
    const QString cdata = QStringLiteral("#cdata-section"), textNode = QStringLiteral("#text"),
                  comment = QStringLiteral("#comment");
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const int parent = open.empty() ? -1 : open.back();
            const int index = append(parent, Kind::Element, xml.qualifiedName(), xml.attributes());
            if (parent < 0)
                _root = index;
            open.push_back(index);
            // The element is appended before the check, so the 257th open element ends the parse
            // with an error.
            if (open.size() > size_t(kMaxDepth)) {
                xml.raiseError(QStringLiteral("nested too deeply"));
                break;
            }
            continue;
        }
        // The reader itself reports mismatched tags; the stack only tracks the parent.
        if (token == QXmlStreamReader::EndElement) {
            if (!open.empty())
                open.pop_back();
            continue;
        }
        // Only nodes inside the root element are anyone's children.
        if (open.empty())
            continue;
        if (token == QXmlStreamReader::Characters) {
            if (xml.isCDATA())
                append(open.back(), Kind::Other, QStringRef(&cdata), none);
            else if (!xml.isWhitespace())
                append(open.back(), Kind::Other, QStringRef(&textNode), none);
        } else if (token == QXmlStreamReader::Comment) {
            append(open.back(), Kind::Other, QStringRef(&comment), none);
        } else if (token == QXmlStreamReader::ProcessingInstruction) {
            append(open.back(), Kind::Other, xml.processingInstructionTarget(), none);
        } else if (token == QXmlStreamReader::EntityReference) {
            append(open.back(), Kind::Other, xml.name(), none);
        }
    }
    // These structures are needed only while parsing. _probe still borrows characters owned by the
    // reader, which dies on return.
    _lastChild = std::vector<int>();
    _nameIndex = QHash<QString, int>();
    _probe = QString();
    // Input without a root element is also rejected, not only malformed XML.
    if (xml.hasError() || _root < 0) {
        _nodes = std::vector<Node>();
        _attributes = std::vector<Attribute>();
        _names = std::vector<QString>();
        _values = QString();
        _root = -1;
        return false;
    }
    return true;
}

IndexNode IndexDocument::documentElement() const
{
    return _root < 0 ? IndexNode() : IndexNode(this, _root);
}
