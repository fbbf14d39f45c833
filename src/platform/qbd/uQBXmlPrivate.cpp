/*
 * Writes qbXML requests and reads the answers. A request is built either as a pugixml tree, begun
 * by NewRequest and turned into bytes by ToBytes, or as text appended by TRequestText, whose
 * constructor writes the head and whose Finish closes what is still open. ParseAnswer finds the
 * answer element and its status; the small helpers read fields from it and prepare dates and
 * amounts for sending.
 */
#include "qbd/uQBXmlPrivate.h"

#include <QDate>
#include <QRegularExpression>

#include <sstream>

namespace QBXml {

// Answers the QBXMLMsgsRq node, under which the caller appends its request. The node is a handle
// into doc, so doc must outlive it.
pugi::xml_node NewRequest(pugi::xml_document &doc)
{
    doc.reset();
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("qbxml");
    pi.set_value((std::string("version=\"") + kVersion + "\"").c_str());
    pugi::xml_node msgs = doc.append_child("QBXML").append_child("QBXMLMsgsRq");
    msgs.append_attribute("onError") = "stopOnError";
    return msgs;
}

QByteArray ToBytes(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    // pugixml writes the declaration node we added ourselves; format_no_declaration only drops the
    // automatic one.
    return QByteArray::fromStdString(out.str());
}

namespace {

// A value as pugixml writes it as text (attribute: as an attribute's value in double quotes): &, <
// and > (attribute: &, < and ") as entities, a control character as its number in two digits
// (text: but tab, line feed and carriage return, which stay as they are), the value cut at its
// first NUL.
void AppendEscaped(QByteArray &out, const QString &value, bool attribute)
{
    const QByteArray utf8 = value.toUtf8();
    const char *s = utf8.constData();
    const char *plainFrom = s;
    // Plain runs are copied in one piece when a special byte ends them. The terminating NUL counts
    // as a control character, so the last run is written before the return.
    for (;; ++s) {
        // Unsigned, so that UTF-8 bytes from 128 up are not taken for control characters.
        const unsigned char c = static_cast<unsigned char>(*s);
        const bool control = c < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r'));
        const bool special = c == '&' || c == '<' || (attribute ? c == '"' : c == '>');
        if (!control && !special)
            continue;
        out.append(plainFrom, s - plainFrom);
        if (c == 0)
            return;
        plainFrom = s + 1;
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        default: {
            // c is below 32 here, so two digits are enough: a tab in an attribute, 9, gives the
            // digits 0 and 9.
            const char number[] = {'&', '#', char('0' + c / 10), char('0' + c % 10), ';'};
            out.append(number, sizeof number);
        }
        }
    }
}

} // namespace

TRequestText::TRequestText()
{
    FOut.reserve(1024);
    FOut.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?qbxml version=\"");
    FOut.append(kVersion);
    FOut.append("\"?>\n<QBXML>\n  <QBXMLMsgsRq onError=\"stopOnError\">\n");
    // Both elements are already written, so they must be listed here for the indentation and the
    // end tags to come out right.
    FOpen = {"QBXML", "QBXMLMsgsRq"};
}

// Two blanks for each open element: a request directly below QBXMLMsgsRq has two above it and gets
// four.
void TRequestText::Indent()
{
    for (size_t level = 0; level < FOpen.size(); ++level)
        FOut.append("  ", 2);
}

// Open leaves the start tag unfinished so that attributes can follow; the first thing written
// inside the element finishes it here.
void TRequestText::EndStartTag()
{
    if (!FStartTagOpen)
        return;
    FOut.append(">\n", 2);
    FStartTagOpen = false;
}

void TRequestText::Open(const char *name)
{
    EndStartTag();
    Indent();
    FOut.append('<');
    FOut.append(name);
    // Keeps the pointer and no copy, so the name must live until its Close, as a string literal
    // does.
    FOpen.push_back(name);
    FStartTagOpen = true;
}

// Belongs straight after Open, before any content, while the start tag is still unfinished.
void TRequestText::Attribute(const char *name, const QString &value)
{
    FOut.append(' ');
    FOut.append(name);
    FOut.append("=\"", 2);
    AppendEscaped(FOut, value, true);
    FOut.append('"');
}

void TRequestText::Text(const char *name, const QString &value)
{
    EndStartTag();
    Indent();
    FOut.append('<');
    FOut.append(name);
    FOut.append('>');
    AppendEscaped(FOut, value, false);
    FOut.append("</", 2);
    FOut.append(name);
    FOut.append(">\n", 2);
}

void TRequestText::Ref(const char *name, const QString &fullName)
{
    Open(name);
    Text("FullName", fullName);
    Close();
}

void TRequestText::Close()
{
    // At least one element must be open.
    const char *name = FOpen.back();
    // Nothing was written inside, so the element ends as an empty tag on its own line.
    if (FStartTagOpen) {
        FOut.append(" />\n", 4);
        FStartTagOpen = false;
        FOpen.pop_back();
        return;
    }
    // Removed before indenting, so the end tag lines up with its start tag.
    FOpen.pop_back();
    Indent();
    FOut.append("</", 2);
    FOut.append(name);
    FOut.append(">\n", 2);
}

QByteArray TRequestText::Finish()
{
    // Closes the two outer elements and whatever the caller left open. A second call finds nothing
    // open and answers the same text.
    while (!FOpen.empty())
        Close();
    return FOut;
}

pugi::xml_node AddText(pugi::xml_node parent, const char *name, const QString &value)
{
    pugi::xml_node node = parent.append_child(name);
    // pugixml copies the text and escapes it when saving; it stops at the first NUL.
    node.text().set(value.toUtf8().constData());
    return node;
}

// False, with problem filled, when the XML cannot be read or rsName is absent. True means only
// that the answer was read: a refusal still has to be looked for in status. rs points into doc, so
// doc must outlive it.
bool ParseAnswer(pugi::xml_document &doc, const QByteArray &answer, const char *rsName,
                 pugi::xml_node &rs, TStatus &status, QString &problem)
{
    const pugi::xml_parse_result parsed = doc.load_buffer(answer.constData(), size_t(answer.size()));
    if (!parsed) {
        problem = QStringLiteral("QuickBooks' answer is not readable XML (%1).")
                      .arg(QString::fromUtf8(parsed.description()));
        return false;
    }
    // A missing level gives a null node whose children are null too, so one test covers all three.
    rs = doc.child("QBXML").child("QBXMLMsgsRs").child(rsName);
    if (!rs) {
        problem = QStringLiteral("QuickBooks' answer holds no %1.").arg(QString::fromLatin1(rsName));
        return false;
    }
    // A missing or empty statusCode becomes -1 and so is not mistaken for a 0 that was sent.
    status.Code = rs.attribute("statusCode").as_int(-1);
    status.Severity = QString::fromUtf8(rs.attribute("statusSeverity").value());
    status.Message = QString::fromUtf8(rs.attribute("statusMessage").value());
    return true;
}

QString Text(pugi::xml_node node)
{
    return QString::fromUtf8(node.text().get());
}

QString ChildText(pugi::xml_node node, const char *name)
{
    return Text(node.child(name));
}

QString ToXmlText(pugi::xml_node node)
{
    std::ostringstream out;
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

// Takes year-month-day or month/day/year: "2024-3-5" and "3/5/24" both give 2024-03-05. Two-digit
// years count from 2000, so 99 is 2099. Text that is no date, such as "2/30/2024", comes back
// trimmed but otherwise as typed.
QString DateForXml(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return t;
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression us(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})$"));
    QDate date;
    if (const auto m = iso.match(t); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (const auto u = us.match(t); u.hasMatch()) {
        int year = u.captured(3).toInt();
        if (u.captured(3).size() == 2)
            year += 2000;
        date = QDate(year, u.captured(1).toInt(), u.captured(2).toInt());
    }
    if (!date.isValid())
        return t;
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Only trims; the digits go out as typed, with no check that they form a number.
QString AmountForXml(const QString &text)
{
    return text.trimmed();
}

} // namespace QBXml
