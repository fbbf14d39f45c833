#pragma once

// qbXML helpers shared by the kit's objects (kit sources only). Every value goes into the document
// as element text through pugixml, which escapes it; nothing is glued into XML by hand.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

namespace QBXml {

// The qbXML version the kit writes.
inline constexpr const char *kVersion = "13.0";

// A new request document; answers the <QBXMLMsgsRq> node to put the one request into.
pugi::xml_node NewRequest(pugi::xml_document &doc);
QByteArray ToBytes(const pugi::xml_document &doc);

// Appends <name>value</name>.
pugi::xml_node AddText(pugi::xml_node parent, const char *name, const QString &value);
// Appends <name><FullName>value</FullName></name>.
pugi::xml_node AddRef(pugi::xml_node parent, const char *name, const QString &fullName);

// The status of one answer element (…Rs).
struct TStatus
{
    int Code = 0;
    QString Severity;
    QString Message;
    bool IsError() const { return Severity.compare(QLatin1String("Error"), Qt::CaseInsensitive) == 0; }
};

// Parses an answer and finds its element rsName; false with *problem set when the text is not
// qbXML or holds no such element.
bool ParseAnswer(pugi::xml_document &doc, const QByteArray &answer, const char *rsName,
                 pugi::xml_node &rs, TStatus &status, QString &problem);

QString Text(pugi::xml_node node);                       // the element's text
QString ChildText(pugi::xml_node node, const char *name); // text of the first such child
QString ToXmlText(pugi::xml_node node);                  // the element as compact XML

// A date as the kit takes it ("yyyy-mm-dd", "m/d/yyyy" or "m/d/yy") in qbXML's form "yyyy-mm-dd";
// an empty text stays empty; any other text is answered unchanged for QuickBooks to refuse.
QString DateForXml(const QString &text);
// An amount as qbXML takes it: the trimmed text (QuickBooks refuses what it cannot read).
QString AmountForXml(const QString &text);

} // namespace QBXml
