#pragma once

// qbXML helpers shared by the kit's objects (kit sources only). Every value goes into a request
// escaped: through pugixml, which escapes it, or through TRequestText, which escapes it exactly as
// pugixml does; no value is glued into XML unescaped.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <vector>

namespace QBXml {

// The qbXML version the kit writes.
inline constexpr const char *kVersion = "13.0";

// A new request document; answers the <QBXMLMsgsRq> node to put the one request into.
pugi::xml_node NewRequest(pugi::xml_document &doc);
QByteArray ToBytes(const pugi::xml_document &doc);

// The text of one request written straight into its bytes, byte for byte what pugixml writes for
// the same tree through NewRequest and ToBytes (an indent of two blanks a level, an element
// without content as "<name />", every text and attribute value escaped as pugixml escapes it, a
// value ending at its first NUL as pugixml's does), without a document tree: the adds of a send go
// out one a line, and a tree a line costs more than the text it makes. Starts inside
// <QBXMLMsgsRq onError="stopOnError">.
class TRequestText
{
public:
    TRequestText();
    // <name ... : the element's attributes follow, then its content.
    void Open(const char *name);
    // An attribute of the element just opened (before any content).
    void Attribute(const char *name, const QString &value);
    // <name>value</name> inside the open element.
    void Text(const char *name, const QString &value);
    // <name><FullName>fullName</FullName></name> inside the open element.
    void Ref(const char *name, const QString &fullName);
    // Closes the newest open element.
    void Close();
    // Closes every element still open and answers the request's bytes.
    QByteArray Finish();

private:
    void Indent();
    // Ends the start tag of the open element when it is still open (its first content follows).
    void EndStartTag();
    QByteArray FOut;
    std::vector<const char *> FOpen;
    bool FStartTagOpen = false;
};

// Appends <name>value</name>.
pugi::xml_node AddText(pugi::xml_node parent, const char *name, const QString &value);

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
