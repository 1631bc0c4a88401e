#include "base/index_document.h"

#include <QXmlStreamReader>

namespace {

// The stream reader compares every attribute of an element with all the
// others before it, and keeps every open element: both are bounded here so
// that a hostile document fails at once instead of taking minutes and
// gigabytes. No index needs more.
const int kMaxAttributes = 256;
const int kMaxDepth = 256;

int skipPast(const QString &text, int from, QLatin1String end)
{
    const int at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

// False when a tag of text holds more than kMaxAttributes attributes, counted
// as the "=" outside quoted values, in one linear pass.
bool attributeCountsBounded(const QString &text)
{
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
    return _document ? _document->_nodes[size_t(_index)].name : QString();
}

QString IndexNode::tagName() const
{
    return isElement() ? _document->_nodes[size_t(_index)].name : QString();
}

bool IndexNode::hasAttribute(QLatin1String name) const
{
    return isElement() && _document->_nodes[size_t(_index)].attributes.hasAttribute(name);
}

QString IndexNode::attribute(QLatin1String name) const
{
    if (!isElement())
        return QString();
    return _document->_nodes[size_t(_index)].attributes.value(name).toString();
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

int IndexDocument::append(int parent, Kind kind, const QString &name, const QXmlStreamAttributes &attributes)
{
    const int index = int(_nodes.size());
    Node node;
    node.kind = kind;
    node.name = name;
    node.attributes = attributes;
    _nodes.push_back(std::move(node));
    _lastChild.push_back(-1);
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
    _nodes.clear();
    _lastChild.clear();
    _root = -1;
    if (!attributeCountsBounded(text))
        return false;
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    std::vector<int> open; // the elements not yet closed, innermost last
    const QXmlStreamAttributes none;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const int parent = open.empty() ? -1 : open.back();
            const int index = append(parent, Kind::Element, xml.qualifiedName().toString(), xml.attributes());
            if (parent < 0)
                _root = index;
            open.push_back(index);
            if (open.size() > size_t(kMaxDepth)) {
                xml.raiseError(QStringLiteral("nested too deeply"));
                break;
            }
            continue;
        }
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
                append(open.back(), Kind::Other, QStringLiteral("#cdata-section"), none);
            else if (!xml.isWhitespace())
                append(open.back(), Kind::Other, QStringLiteral("#text"), none);
        } else if (token == QXmlStreamReader::Comment) {
            append(open.back(), Kind::Other, QStringLiteral("#comment"), none);
        } else if (token == QXmlStreamReader::ProcessingInstruction) {
            append(open.back(), Kind::Other, xml.processingInstructionTarget().toString(), none);
        } else if (token == QXmlStreamReader::EntityReference) {
            append(open.back(), Kind::Other, xml.name().toString(), none);
        }
    }
    _lastChild = std::vector<int>();
    if (xml.hasError() || _root < 0) {
        _nodes = std::vector<Node>();
        _root = -1;
        return false;
    }
    return true;
}

IndexNode IndexDocument::documentElement() const
{
    return _root < 0 ? IndexNode() : IndexNode(this, _root);
}
