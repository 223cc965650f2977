#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace pugi
{
    class xml_document;
}

// An answer of the service parsed as XML and looked up by XPath.
// No DTD, no external entity: the parser never loads anything.
class XmlAnswer final
{
public:
    XmlAnswer();
    ~XmlAnswer();
    XmlAnswer(XmlAnswer &&) noexcept;
    XmlAnswer &operator=(XmlAnswer &&) noexcept;

    // False when the text is not a well-formed XML document.
    bool parse(const QString &text);

    bool has(const char *xpath) const;
    int count(const char *xpath) const;
    // The text of the first matching node (all text below it, outer blanks
    // trimmed); empty when none matches.
    QString text(const char *xpath) const;
    // The texts of every matching node, in document order.
    QStringList texts(const char *xpath) const;
    // For every matching element, in document order, the texts of its child
    // elements by position, whatever their names.
    QList<QStringList> childTexts(const char *xpath) const;

private:
    std::unique_ptr<pugi::xml_document> m_document;
    bool m_parsed = false;
};
