/*
 * Parses a qbXML message and holds it against the schema tables, first the envelope around the
 * requests and then each request element recursively. The first break of the schema throws out of
 * whatever depth it was found at, and CheckMessage turns it into the result's detail text, so one
 * bad request refuses the whole message. An over-long text is no such break: the walk notes the
 * first one of each request and goes on. The node handed back on success points into the caller's
 * document, which must outlive its use.
 */
#include "QbdRequestCheck.h"

#include "QbdSchema.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

namespace qbd {

namespace {

// The message breaks the schema; thrown from anywhere in the walk, caught by CheckMessage.
struct SchemaBreak
{
    QString detail;
};

// Callers rely on this never returning: they use the checked node or value straight after it
// without another test, and place() ends in a call to it instead of a return.
[[noreturn]] void refuse(const QString &detail)
{
    throw SchemaBreak{detail};
}

QString nameOf(pugi::xml_node node)
{
    return QString::fromUtf8(node.name());
}

// The cache is keyed by the pointer, not by the characters behind it, so pass string literals
// only: a reused buffer would find the expression compiled for its earlier content. Being
// thread_local, the cache needs no lock.
bool matches(const char *pattern, const QString &text)
{
    // One compiled expression per pattern; the patterns are the literals below.
    static thread_local QHash<const char *, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(QString::fromLatin1(pattern)));
    return it->match(text).hasMatch();
}

// The pattern fixes the shape with its leading zeros, and QDate then checks the calendar:
// 2023-02-29 has the right shape but is turned away because that day does not exist.
bool validDate(const QString &text)
{
    return matches("^\\d{4}-\\d{2}-\\d{2}$", text)
           && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

// Takes a plain date as well as a date with a time.
bool validDateTime(const QString &text)
{
    if (validDate(text))
        return true;
    if (!matches("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})?$", text))
        return false;
    // The first 19 characters are the date and time without the zone: 2024-03-05T10:20:30-08:00 is
    // parsed as 2024-03-05T10:20:30. The zone has had its shape checked by the pattern above.
    return QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss")).isValid();
}

// Whether the text has the form its kind asks for (the schema's value types).
bool valueFits(const SchemaNode &schema, const QString &text)
{
    switch (schema.kind) {
    case ValueKind::Aggregate:
        return false;
    case ValueKind::Text:
    case ValueKind::Id:
        return true;
    case ValueKind::Amount:
        // At most two decimals, and digits may be missing on one side of the point: 12, 12. and
        // .75 fit, while 12.345, 1,000 and an empty text do not.
        return matches("^-?(\\d+(\\.\\d{0,2})?|\\.\\d{1,2})$", text);
    case ValueKind::Date:
        return validDate(text);
    case ValueKind::DateTime:
        return validDateTime(text);
    case ValueKind::Bool:
        return text == QLatin1String("true") || text == QLatin1String("false");
    case ValueKind::Int: {
        // Eighteen digits always fit a qint64, so the conversion below cannot overflow and the
        // range test sees the real number. A bound that is not set does not limit.
        if (!matches("^-?\\d{1,18}$", text))
            return false;
        const qint64 n = text.toLongLong();
        return (!schema.minValue || n >= *schema.minValue) && (!schema.maxValue || n <= *schema.maxValue);
    }
    case ValueKind::Guid:
        return text == QLatin1String("0")
               || matches("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$",
                          text);
    case ValueKind::Decimal:
        return matches("^-?(\\d+(\\.\\d*)?|\\.\\d+)$", text);
    case ValueKind::Interval:
        return matches("^-?PT(\\d+H)?(\\d+M)?(\\d+(\\.\\d+)?S)?$", text) && text.size() > 2;
    case ValueKind::Enum:
        return schema.enumValues.contains(text);
    }
    return false;
}

// Names are compared exactly, letter case included. An empty allowed list refuses every attribute,
// which is how the root element is checked.
void checkAttributes(pugi::xml_node node, const QByteArrayList &allowed)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const QByteArray name(a.name());
        if (!allowed.contains(name))
            refuse(QStringLiteral("<%1> takes no attribute \"%2\"").arg(nameOf(node), QString::fromUtf8(name)));
        // An empty list means the attribute's values are not restricted, so only its name counts.
        const QStringList values = AttributeValues(name);
        if (!values.isEmpty() && !values.contains(QString::fromUtf8(a.value())))
            refuse(QStringLiteral("attribute %1=\"%2\" of <%3> is not one of %4")
                       .arg(QString::fromUtf8(name), QString::fromUtf8(a.value()), nameOf(node),
                            values.join(QLatin1Char(','))));
    }
}

// Walks one element against its schema; the first over-long text goes to *tooLong.
class Walker
{
public:
    explicit Walker(std::optional<TooLongValue> *tooLong) : m_tooLong(tooLong) {}

    // Recurses together with aggregate(): each child that has been placed comes back here with its
    // own schema row. Attributes are checked before content, so a bad attribute is reported ahead
    // of anything wrong inside the element.
    void element(pugi::xml_node node, const SchemaNode &schema)
    {
        checkAttributes(node, schema.attributes);
        if (schema.kind == ValueKind::Aggregate)
            aggregate(node, schema);
        else
            value(node, schema);
    }

private:
    void value(pugi::xml_node node, const SchemaNode &schema)
    {
        QString text;
        // The parser can split one value into several nodes, so the pieces are joined before the
        // check: A<![CDATA[&]]>B arrives as three nodes and is checked as A&B.
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_element)
                refuse(QStringLiteral("<%1> holds a value, not <%2>").arg(nameOf(node), nameOf(c)));
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                text += QString::fromUtf8(c.value());
        }
        const bool isText = schema.kind == ValueKind::Text || schema.kind == ValueKind::Id;
        // The schema's value types other than text ignore surrounding blanks.
        const QString form = isText ? text : text.trimmed();
        if (!valueFits(schema, form))
            refuse(QStringLiteral("<%1> does not take the value \"%2\"").arg(nameOf(node), text));
        // Length is counted in code points, because QString::size() would count a character
        // outside the basic plane as two. A maxLength of 0 means no limit; with 31, a text of 31
        // characters passes and one of 32 is noted. Only the first is kept, and it does not stop
        // the walk.
        if (schema.maxLength > 0 && !*m_tooLong && int(text.toUcs4().size()) > schema.maxLength)
            *m_tooLong = TooLongValue{nameOf(node), text};
    }

    void aggregate(pugi::xml_node node, const SchemaNode &schema)
    {
        const std::vector<SchemaNode> &children = schema.children;
        // counts runs parallel to children, one entry per schema row. With lastSlot and last (the
        // row of the previous child), it is all place() knows about what came before; -1 lets the
        // first child take any slot from 0 up.
        std::vector<int> counts(children.size(), 0);
        QHash<char, int> chosen;   // alternative group -> branch present
        int lastSlot = -1;
        int last = -1;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            // Blanks between child elements are mere layout and pass; other text has no place in
            // an aggregate.
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                if (!QString::fromUtf8(c.value()).trimmed().isEmpty())
                    refuse(QStringLiteral("<%1> holds text").arg(nameOf(node)));
                continue;
            }
            if (c.type() != pugi::node_element)
                continue;
            const int i = place(node, c, children, counts, lastSlot, last);
            ++counts[size_t(i)];
            lastSlot = children[size_t(i)].slot;
            last = i;
            // The first child that belongs to a group settles the group's branch. After a child of
            // branch 1, another of branch 1 is fine and one of branch 2 is refused. A child can
            // belong to several groups and must agree with each.
            for (const SchemaAlt &alt : children[size_t(i)].alts) {
                const auto it = chosen.constFind(alt.group);
                if (it != chosen.constEnd() && it.value() != alt.branch)
                    refuse(QStringLiteral("<%1> mixes alternatives: <%2> cannot stand with what came "
                                          "before it").arg(nameOf(node), nameOf(c)));
                chosen.insert(alt.group, alt.branch);
            }
            element(c, children[size_t(i)]);
        }
        checkRequired(node, children, counts, chosen);
    }

    // Where a child goes in its parent's order; refuses an unknown, repeated or misplaced one.
    static int place(pugi::xml_node parent, pugi::xml_node child,
                     const std::vector<SchemaNode> &children, const std::vector<int> &counts,
                     int lastSlot, int last)
    {
        const QByteArray name(child.name());
        bool known = false;
        // The search goes on past a row of the right name that does not fit, since a name may
        // stand in more than one row. known then tells a misplaced element from one the parent
        // does not have at all.
        for (int i = 0; i < int(children.size()); ++i) {
            const SchemaNode &s = children[size_t(i)];
            if (s.name != name)
                continue;
            known = true;
            // Slots may only rise, with two exceptions inside the same slot: a repeatable row
            // directly after itself, and rows sharing a mix letter, which may interleave. With X
            // and Y in one mix and X repeatable, X Y X passes; if X is not repeatable, its second
            // use is refused because its count is already 1.
            const bool again = i == last && s.repeat;
            const bool mixed = last >= 0 && s.mix != 0 && s.mix == children[size_t(last)].mix
                               && (s.repeat || counts[size_t(i)] == 0);
            if (s.slot > lastSlot || (s.slot == lastSlot && (again || mixed)))
                return i;
        }
        if (!known)
            refuse(QStringLiteral("<%1> is not an element of <%2>").arg(nameOf(child), nameOf(parent)));
        refuse(QStringLiteral("<%1> is out of order or repeated in <%2>").arg(nameOf(child), nameOf(parent)));
    }

    // Runs after the last child, because only then is it certain what is absent and which branches
    // were chosen.
    static void checkRequired(pugi::xml_node node, const std::vector<SchemaNode> &children,
                              const std::vector<int> &counts, const QHash<char, int> &chosen)
    {
        QHash<char, bool> mixSeen;
        for (int i = 0; i < int(children.size()); ++i) {
            const SchemaNode &s = children[size_t(i)];
            // The letter's case carries a rule: an upper-case group must have a branch chosen, a
            // lower-case one may be left out altogether.
            for (const SchemaAlt &alt : s.alts)
                if (QChar::fromLatin1(alt.group).isUpper() && !chosen.contains(alt.group))
                    refuse(QStringLiteral("<%1> needs one of its alternatives (<%2> or another)")
                               .arg(nameOf(node), QString::fromUtf8(s.name)));
            // Rows of a mix are not required one by one; they are only gathered here, and the loop
            // at the end asks an upper-case mix for at least one child among all its rows.
            if (s.mix != 0) {
                mixSeen[s.mix] = mixSeen.value(s.mix) || counts[size_t(i)] > 0;
                continue;
            }
            if (s.optional || counts[size_t(i)] > 0)
                continue;
            // A required row counts only when all its groups stand on its branch: with branch 1
            // chosen, a missing child of branch 2 is no fault. A row without groups is always in
            // play. A group with no choice reads as branch 0 here.
            bool inPlay = true;
            for (const SchemaAlt &alt : s.alts)
                inPlay = inPlay && chosen.value(alt.group) == alt.branch;
            if (inPlay)
                refuse(QStringLiteral("<%1> needs <%2>").arg(nameOf(node), QString::fromUtf8(s.name)));
        }
        for (auto it = mixSeen.constBegin(); it != mixSeen.constEnd(); ++it)
            if (QChar::fromLatin1(it.key()).isUpper() && !it.value())
                refuse(QStringLiteral("<%1> needs at least one line").arg(nameOf(node)));
    }

    // Not owned: the caller's entry for the current request, shared by the whole recursion.
    std::optional<TooLongValue> *m_tooLong;
};

// A declaration without an encoding passes; one that names an encoding must name one of these
// three, in any letter case.
void checkDeclaration(pugi::xml_node decl)
{
    if (!decl || decl.type() != pugi::node_declaration)
        refuse(QStringLiteral("the message does not begin with an XML declaration"));
    if (QByteArray(decl.attribute("version").value()) != "1.0")
        refuse(QStringLiteral("the XML declaration gives no version 1.0"));
    const QString encoding = QString::fromUtf8(decl.attribute("encoding").value()).toLower();
    if (decl.attribute("encoding") && encoding != QLatin1String("utf-8")
        && encoding != QLatin1String("iso-8859-1") && encoding != QLatin1String("us-ascii"))
        refuse(QStringLiteral("the XML declaration names the encoding \"%1\"").arg(encoding));
}

void checkVersion(pugi::xml_node pi)
{
    if (!pi || pi.type() != pugi::node_pi || QByteArray(pi.name()) != "qbxml")
        refuse(QStringLiteral("the message has no <?qbxml version=\"...\"?> instruction after the declaration"));
    // The instruction's content reaches this as plain text, not as attributes, hence the
    // expression. It must hold the version alone, in double quotes; blanks around the parts are
    // allowed.
    static const QRegularExpression version(QStringLiteral("^\\s*version\\s*=\\s*\"([^\"]*)\"\\s*$"));
    const auto m = version.match(QString::fromUtf8(pi.value()));
    if (!m.hasMatch() || m.captured(1) != QLatin1String("13.0"))
        refuse(QStringLiteral("the qbxml version is not 13.0 (%1)").arg(QString::fromUtf8(pi.value())));
}

// The document's nodes before and around the root: declaration, version, QBXML.
pugi::xml_node checkEnvelope(const pugi::xml_document &doc)
{
    std::vector<pugi::xml_node> top;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() != pugi::node_comment)
            top.push_back(n);
    // A missing node is passed on as an empty one, so the check concerned refuses with its own
    // message instead of the code reading past the end of top.
    checkDeclaration(top.empty() ? pugi::xml_node() : top[0]);
    checkVersion(top.size() < 2 ? pugi::xml_node() : top[1]);
    if (top.size() != 3 || QByteArray(top[2].name()) != "QBXML")
        refuse(QStringLiteral("the message's one root element is not <QBXML>"));
    const pugi::xml_node root = top[2];
    checkAttributes(root, {});
    pugi::xml_node msgs;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_comment)
            continue;
        // Testing msgs here refuses a second <QBXMLMsgsRq>, as it is already set by the first.
        if (c.type() != pugi::node_element || msgs || QByteArray(c.name()) != "QBXMLMsgsRq")
            refuse(QStringLiteral("<QBXML> holds something other than one <QBXMLMsgsRq>"));
        msgs = c;
    }
    if (!msgs)
        refuse(QStringLiteral("<QBXML> holds no <QBXMLMsgsRq>"));
    checkAttributes(msgs, {"onError", "responseData", "oldMessageSetID", "newMessageSetID"});
    if (!msgs.attribute("onError"))
        refuse(QStringLiteral("<QBXMLMsgsRq> has no onError attribute"));
    return msgs;
}

} // namespace

MessageCheck CheckMessage(pugi::xml_document &doc, const QByteArray &bytes)
{
    MessageCheck result;
    // By default pugixml drops the declaration and processing instructions; without the two extra
    // flags checkEnvelope() would refuse every message. load_buffer copies the bytes, so the nodes
    // depend on doc alone.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                        pugi::parse_default | pugi::parse_declaration | pugi::parse_pi);
    if (!parsed) {
        result.detail = QStringLiteral("not well-formed XML: %1 at byte %2")
                            .arg(QString::fromUtf8(parsed.description()))
                            .arg(qint64(parsed.offset));
        return result;
    }
    try {
        const pugi::xml_node msgs = checkEnvelope(doc);
        for (pugi::xml_node rq = msgs.first_child(); rq; rq = rq.next_sibling()) {
            if (rq.type() == pugi::node_pcdata && !QString::fromUtf8(rq.value()).trimmed().isEmpty())
                refuse(QStringLiteral("<QBXMLMsgsRq> holds text"));
            if (rq.type() != pugi::node_element)
                continue;
            const SchemaNode *schema = RequestSchema(QByteArray(rq.name()));
            if (!schema)
                refuse(QStringLiteral("<%1> is not a request of qbXML 13.0 for QuickBooks Desktop "
                                      "that this company answers").arg(nameOf(rq)));
            // One entry per request element, empty unless a text is too long, so entry n belongs
            // to the nth request. The walker's pointer into the list is used only within the next
            // statement, before the list can grow again.
            result.tooLong.emplace_back();
            Walker(&result.tooLong.back()).element(rq, *schema);
        }
        // Since every request adds an entry, an empty list means there was no request.
        if (result.tooLong.empty())
            refuse(QStringLiteral("<QBXMLMsgsRq> holds no request"));
        result.valid = true;
        result.messages = msgs;
    } catch (const SchemaBreak &b) {
        // Entries gathered before the break are dropped, so a refused message carries only its
        // detail.
        result.detail = b.detail;
        result.tooLong.clear();
    }
    return result;
}

QString TooLongText(const TooLongValue &v)
{
    // Both values go into one arg() call, which substitutes in a single pass: a value that itself
    // contains %2 stays as it is, where chained calls would replace it.
    return QStringLiteral("The string \"%1\" in the field \"%2\" is too long.").arg(v.value, v.field);
}

} // namespace qbd
