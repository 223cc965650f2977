/*
 * Parses an XML answer into a pugixml document and reads text out of it by XPath. A successful
 * parse comes first: until then, and after a failed one, the lookups find nothing. They all run
 * their XPath through one helper, and matches become trimmed strings through another, so counts
 * and texts treat an expression alike.
 */
#include "core/api/xml_answer.h"

#include <pugixml.hpp>

namespace
{
    // In document order, without recursion: an answer may nest elements a
    // million deep within its size bound, far beyond the thread's stack.
    void collectText(const pugi::xml_node &top, std::string &out)
    {
        pugi::xml_node node = top.first_child();
        while (node)
        {
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
                out += node.value();
            if (node.type() == pugi::node_element && node.first_child())
            {
                node = node.first_child();
                continue;
            }
            // Climbs until a node has a next sibling, but stops at top so that text after top is
            // never taken. With top a in <a>x<b>y</b>z</a>, the walk climbs from y to b, steps to
            // z, and gives "xyz".
            while (node != top && !node.next_sibling())
                node = node.parent();
            if (node == top)
                break;
            node = node.next_sibling();
        }
    }

    QString nodeText(const pugi::xpath_node &found)
    {
        std::string out;
        // An attribute match carries no node of its own, so it is tested before the node's type is
        // asked.
        if (found.attribute())
            out = found.attribute().value();
        else if (found.node().type() == pugi::node_pcdata || found.node().type() == pugi::node_cdata)
            out = found.node().value();
        else
            collectText(found.node(), out);
        return QString::fromStdString(out).trimmed();
    }

    pugi::xpath_node_set select(const pugi::xml_document &document, const char *xpath)
    {
        try
        {
            return document.select_nodes(xpath);
        }
        catch (const pugi::xpath_exception &)
        {
            // pugixml throws on a malformed expression; here that counts as no match.
            return {};
        }
    }
}

XmlAnswer::XmlAnswer()
    : m_document(std::make_unique<pugi::xml_document>())
{
}

// Defaulted here, where pugi::xml_document is complete, as unique_ptr needs for deleting it.
XmlAnswer::~XmlAnswer() = default;
XmlAnswer::XmlAnswer(XmlAnswer &&) noexcept = default;
XmlAnswer &XmlAnswer::operator=(XmlAnswer &&) noexcept = default;

bool XmlAnswer::parse(const QString &text)
{
    // load_buffer copies the bytes, so this local may go once parsing ends.
    const QByteArray utf8 = text.toUtf8();
    // The default options: no DOCTYPE processing beyond skipping it.
    const pugi::xml_parse_result result = m_document->load_buffer(utf8.constData(), size_t(utf8.size()),
                                                                  pugi::parse_default, pugi::encoding_utf8);
    // A document needs an element; a bare text parses in pugixml but is no XML answer.
    m_parsed = result && m_document->document_element();
    return m_parsed;
}

bool XmlAnswer::has(const char *xpath) const
{
    return count(xpath) > 0;
}

int XmlAnswer::count(const char *xpath) const
{
    return m_parsed ? int(select(*m_document, xpath).size()) : 0;
}

QString XmlAnswer::text(const char *xpath) const
{
    if (!m_parsed)
        return {};
    const pugi::xpath_node_set found = select(*m_document, xpath);
    // A match without text also gives an empty string; has() tells the two apart.
    return found.empty() ? QString() : nodeText(found.first());
}

QList<QStringList> XmlAnswer::childTexts(const char *xpath) const
{
    QList<QStringList> out;
    if (!m_parsed)
        return out;
    for (const pugi::xpath_node &node : select(*m_document, xpath))
    {
        QStringList children;
        for (pugi::xml_node child = node.node().first_child(); child; child = child.next_sibling())
        {
            // An empty child still adds an empty string, so later positions hold:
            // <r><a>1</a><b/><c>3</c></r> gives "1", "", "3".
            if (child.type() == pugi::node_element)
                children.append(nodeText(pugi::xpath_node(child)));
        }
        out.append(children);
    }
    return out;
}

QStringList XmlAnswer::texts(const char *xpath) const
{
    QStringList out;
    if (!m_parsed)
        return out;
    for (const pugi::xpath_node &node : select(*m_document, xpath))
        out.append(nodeText(node));
    return out;
}
