// The index's XML tree against a DOM parse of the same text: the same node
// names, attributes and child order wherever a DOM accepts the document, and
// a parse failure for text that is not well-formed XML.
#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include "base/index_document.h"
#include "tests/support/test_paths.h"

namespace {

// Attribute names the dumps compare (a tree offers lookups by name only).
const char *const probedAttributes[] = {"a", "b", "id", "rgb", "x:a", "xmlns:x", "xml:lang", "thumbnailBar",
                                        "shotColor", "colormap", "FocalMm", "filename", "fileName"};

QString domDump(const QDomNode &node)
{
    QString text = node.nodeName();
    if (node.isElement()) {
        QStringList attributes;
        for (const char *name : probedAttributes) {
            if (node.toElement().hasAttribute(QLatin1String(name)))
                attributes << QLatin1String(name) + QLatin1Char('=') + node.toElement().attribute(QLatin1String(name));
        }
        text += QLatin1Char('[') + attributes.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    QStringList children;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        children << domDump(child);
    return children.isEmpty() ? text : text + QLatin1Char('(') + children.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString treeDump(const IndexNode &node)
{
    QString text = node.nodeName();
    if (node.isElement()) {
        QStringList attributes;
        for (const char *name : probedAttributes) {
            if (node.hasAttribute(QLatin1String(name)))
                attributes << QLatin1String(name) + QLatin1Char('=') + node.attribute(QLatin1String(name));
        }
        text += QLatin1Char('[') + attributes.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    QStringList children;
    for (IndexNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        children << treeDump(child);
    return children.isEmpty() ? text : text + QLatin1Char('(') + children.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void expectSameAsDom(const QString &text)
{
    QDomDocument dom;
    const bool domOk = dom.setContent(text, false);
    IndexDocument tree;
    const bool treeOk = tree.parse(text);
    EXPECT_EQ(treeOk, domOk) << text.toStdString();
    if (domOk && treeOk) {
        EXPECT_EQ(treeDump(tree.documentElement()), domDump(dom.documentElement())) << text.toStdString();
    }
}

} // namespace

TEST(IndexDocument, AgreesWithADomParse)
{
    const char *const documents[] = {
        "<scene/>",
        "",
        "   ",
        "<?xml version='1.0'?>",
        "<a/><b/>",
        "text<a/>",
        "<a/>text",
        "<a><b></a></b>",
        "<a>&amp;&lt;x&#65;</a>",
        "<a b='&amp;1&lt;'/>",
        "<!DOCTYPE a [<!ENTITY e 'hi'>]><a>&e;</a>",
        "<x:a xmlns:x='u' x:a='1'/>",
        "<x:a x:a='1'/>",
        "<a xml:lang='en'/>",
        "<a><![CDATA[x]]></a>",
        "<a> <!--c--> <?pi d?> <b/> t </a>",
        "<?xml version='1.0' encoding='UTF-16'?><a/>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><a b='\xe9'/>",
        "<!--before--><a/><!--after-->",
        "<a>\r\n\t </a>",
        "<a b='<'/>",
        "<1a/>",
        "<a/ >",
        "<a b=c/>",
        "<a><b a='1'><c/>tail</b><!--x--></a>",
    };
    for (const char *document : documents)
        expectSameAsDom(QString::fromLatin1(document));
}

TEST(IndexDocument, AgreesWithADomParseOnEverySeed)
{
    const QDir dir(testsupport::sourcePath(QStringLiteral("tests/fuzz/index_reader/corpus")));
    const QStringList names = dir.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // As the reader sees them: Latin-1 up to the first zero byte.
        expectSameAsDom(QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size())))));
    }
}

TEST(IndexDocument, StricterThanTheDomWhereXmlForbidsIt)
{
    // A DOM parse lets these through; none of them is well-formed XML.
    const char *const documents[] = {
        "<a>&undefined;</a>",     // entity never declared
        "<a a='1' a='2'/>",       // attribute given twice
        "<a>\x01</a>",            // character not allowed in XML
        "<a>&#0;</a>",            // reference to a forbidden character
    };
    for (const char *document : documents) {
        IndexDocument tree;
        EXPECT_FALSE(tree.parse(QString::fromLatin1(document))) << document;
        EXPECT_TRUE(tree.documentElement().isNull());
    }
}

TEST(IndexDocument, AttributeValuesAreNormalisedAsXmlSays)
{
    // Line breaks and tabs inside a value are spaces, so a matrix written
    // over several lines keeps its sixteen numbers.
    IndexDocument tree;
    ASSERT_TRUE(tree.parse(QStringLiteral("<a b='1 0\n0\t1'/>")));
    EXPECT_EQ(tree.documentElement().attribute(QLatin1String("b")), QStringLiteral("1 0 0 1"));
}

TEST(IndexDocument, NullNodesAnswerEmpty)
{
    IndexDocument tree;
    ASSERT_TRUE(tree.parse(QStringLiteral("<a><!--c--></a>")));
    const IndexNode comment = tree.documentElement().firstChild();
    EXPECT_EQ(comment.nodeName(), QStringLiteral("#comment"));
    EXPECT_TRUE(comment.tagName().isEmpty());
    EXPECT_FALSE(comment.hasAttribute(QLatin1String("a")));
    EXPECT_TRUE(comment.nextSibling().isNull());
    const IndexNode none = comment.firstChild();
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(none.nodeName().isEmpty());
    EXPECT_TRUE(none.attribute(QLatin1String("a")).isEmpty());
    EXPECT_TRUE(none.firstChild().isNull());
}
