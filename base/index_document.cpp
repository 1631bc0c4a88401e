#include "base/index_document.h"

#include <QXmlStreamReader>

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
