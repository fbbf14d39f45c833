/*
 * Turns the window's start and the messages of both processes into compact JSON and back. The
 * readers parse with ObjectOf, then take texts and flags through StringOf and BoolOf, which tell a
 * missing or mistyped field from an empty or false one. A field that cannot be accepted gives up
 * the whole message: nullopt for the start, Kind None for a line. Field names are written out
 * separately in writer and reader, so a change to one needs the same change in the other.
 */
#include "uWhatsNewPipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kMaxText = 4096;   // longer texts are no message of the window
// A line with 256 keys is read; one with 257 is dropped whole, not cut short.
constexpr int kMaxKeys = 256;

// Trimming takes off the newline that ends a line on the pipe. An empty line, or JSON whose top
// level is an array, gives nullopt just as broken JSON does.
std::optional<QJsonObject> ObjectOf(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Compact JSON has no line breaks of its own and escapes those inside strings, so the newline
// added here is the only one and the other side can read line by line.
QByteArray LineOf(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The field as a string of at most kMaxText characters; nullopt when it is something else.
std::optional<QString> StringOf(const QJsonObject &o, const char *name)
{
    // A missing field comes back as an undefined value, which is no string, so it fails as a
    // number would. An empty string passes, and callers that need text must test for that
    // themselves.
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString() || v.toString().size() > kMaxText)
        return std::nullopt;
    return v.toString();
}

// False is a valid answer here, so callers test the optional itself first and only then its value.
std::optional<bool> BoolOf(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

// An invalid date goes out as an empty string, which EntryOf reads back as an invalid QDate, so an
// entry without a date survives the trip.
QJsonObject EntryObject(const TWNEntry &e)
{
    return {{"id", e.Id},
            {"min_version", e.MinVersion},
            {"url", e.Url},
            {"title", e.Title},
            {"subtitle", e.Subtitle},
            {"date", e.Date.isValid() ? e.Date.toString(Qt::ISODate) : QString()},
            {"show_days", e.ShowDays},
            {"summary", QJsonArray::fromStringList(e.Summary)},
            {"academy", e.Academy}};
}

std::optional<TWNEntry> EntryOf(const QJsonObject &o)
{
    TWNEntry e;
    const auto id = StringOf(o, "id"), url = StringOf(o, "url"), title = StringOf(o, "title"),
               subtitle = StringOf(o, "subtitle"), min = StringOf(o, "min_version"), date = StringOf(o, "date");
    const auto academy = BoolOf(o, "academy");
    // Only the id must have text in it; the other strings may be empty but have to be present.
    if (!id || id->isEmpty() || !url || !title || !subtitle || !min || !date || !academy || !o.value("summary").isArray()
        || !o.value("show_days").isDouble())
        return std::nullopt;
    // One element that is not a string rejects the entire entry, so a summary never arrives with a
    // line missing. An empty array is accepted.
    for (const QJsonValue &line : o.value("summary").toArray()) {
        if (!line.isString())
            return std::nullopt;
        e.Summary << line.toString();
    }
    // Valid is not among the fields sent: having passed the checks above is what sets it.
    e.Valid = true;
    e.Id = *id;
    e.Url = *url;
    e.Title = *title;
    e.Subtitle = *subtitle;
    e.MinVersion = *min;
    e.Date = QDate::fromString(*date, Qt::ISODate);
    e.ShowDays = o.value("show_days").toInt();
    e.Academy = *academy;
    return e;
}

} // namespace

// The window id travels as decimal text because a JSON number read as a double is exact only up to
// 2^53, while the id has 64 bits.
QStringList WhatsNewChildArguments(const TWNWindowStart &start, quint64 overWindow)
{
    const QJsonObject o{{"entry", EntryObject(start.Entry)},
                        {"base", start.Base},
                        {"automatic", start.Automatic},
                        {"updated_to", start.UpdatedTo},
                        {"dont_show", start.DontShow},
                        {"academy_offered", start.AcademyOffered},
                        {"over", QString::number(overWindow)}};
    return {QStringLiteral("--start"), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))};
}

std::optional<TWNChildStart> ParseWhatsNewChildArguments(const QStringList &arguments)
{
    if (arguments.size() != 2 || arguments.at(0) != QLatin1String("--start"))
        return std::nullopt;
    const std::optional<QJsonObject> o = ObjectOf(arguments.at(1).toUtf8());
    if (!o || !o->value("entry").isObject())
        return std::nullopt;
    const std::optional<TWNEntry> entry = EntryOf(o->value("entry").toObject());
    const auto base = StringOf(*o, "base"), updated = StringOf(*o, "updated_to"), over = StringOf(*o, "over");
    const auto automatic = BoolOf(*o, "automatic"), dontShow = BoolOf(*o, "dont_show"), academy = BoolOf(*o, "academy_offered");
    if (!entry || !base || !updated || !over || !automatic || !dontShow || !academy)
        return std::nullopt;
    // The base is the scheme, host and port of the manifest's address.
    if (WhatsNewBase(*base) != *base || !(base->startsWith(QLatin1String("https://")) || base->startsWith(QLatin1String("http://"))))
        return std::nullopt;
    // toULongLong returns 0 for text that is no number as well, so only this flag tells a bad id
    // from a real "0", which means no window.
    bool number = false;
    const quint64 window = over->toULongLong(&number);
    if (!number)
        return std::nullopt;
    TWNChildStart child;
    child.Start.Entry = *entry;
    child.Start.Base = *base;
    child.Start.Automatic = *automatic;
    child.Start.UpdatedTo = *updated;
    child.Start.DontShow = *dontShow;
    child.Start.AcademyOffered = *academy;
    child.OverWindow = window;
    return child;
}

// Kind None gives an empty array without even a newline, so writing the result puts nothing on the
// pipe.
QByteArray WhatsNewChildLine(const TWNChildLine &line)
{
    using K = TWNChildLine::TKind;
    switch (line.Kind) {
    case K::Event:
        return LineOf({{"m", "event"}, {"action", line.Action}, {"target", line.Target}, {"details", line.Details},
                       {"result", line.Result}, {"ms", double(line.Ms)}});
    case K::Timing:
        return LineOf({{"m", "timing"}, {"text", line.Text}});
    case K::Academy:
        return LineOf({{"m", "academy"}});
    case K::Link:
        return LineOf({{"m", "link"}, {"url", line.Text}});
    case K::Dismiss:
        return LineOf({{"m", "dismiss"}, {"on", line.On}});
    case K::Ready:
        return LineOf({{"m", "ready"}});
    case K::Closed:
        return LineOf({{"m", "closed"}, {"how", line.How}, {"dont_show", line.DontShow}, {"page_shown", line.PageShown},
                       {"fallback", line.FellBack}});
    case K::None:
        break;
    }
    return {};
}

// In each branch Kind is set only after the fields have passed, so every early return leaves it at
// None, which TChildShowing::Take ignores.
TWNChildLine ParseWhatsNewChildLine(const QByteArray &text)
{
    using K = TWNChildLine::TKind;
    TWNChildLine line;
    const std::optional<QJsonObject> o = ObjectOf(text);
    if (!o)
        return line;
    const QString m = o->value("m").toString();
    if (m == QLatin1String("event")) {
        // An action the window newly reports has to be added here too, or its events are dropped.
        static const QStringList actions{"page", "fallback", "link", "dont_show_on", "dont_show_off"};
        const auto action = StringOf(*o, "action"), target = StringOf(*o, "target"), details = StringOf(*o, "details"),
                   result = StringOf(*o, "result");
        const QJsonValue ms = o->value("ms");
        if (!action || !actions.contains(*action) || !target || !details || !result
            || (*result != QLatin1String("ok") && *result != QLatin1String("info")) || !ms.isDouble())
            return line;
        line.Action = *action;
        line.Target = *target;
        line.Details = *details;
        line.Result = *result;
        // Fractions are cut off and anything below -1 is raised to -1, the default of Ms: 12.7
        // becomes 12 and -5 becomes -1.
        line.Ms = std::max<qint64>(-1, qint64(ms.toDouble()));
        line.Kind = K::Event;
    } else if (m == QLatin1String("timing") || m == QLatin1String("link")) {
        const auto value = StringOf(*o, m == QLatin1String("timing") ? "text" : "url");
        if (!value)
            return line;
        line.Text = *value;
        line.Kind = m == QLatin1String("timing") ? K::Timing : K::Link;
    } else if (m == QLatin1String("academy")) {
        line.Kind = K::Academy;
    } else if (m == QLatin1String("ready")) {
        line.Kind = K::Ready;
    } else if (m == QLatin1String("dismiss")) {
        const auto on = BoolOf(*o, "on");
        if (!on)
            return line;
        line.On = *on;
        line.Kind = K::Dismiss;
    } else if (m == QLatin1String("closed")) {
        // A closing with a way not listed here is dropped whole; TChildShowing then has no way to
        // give and How() answers "x".
        static const QStringList ways{"button", "esc", "page", "x", "alt_f4"};
        const auto how = StringOf(*o, "how");
        const auto dontShow = BoolOf(*o, "dont_show"), shown = BoolOf(*o, "page_shown"), fellBack = BoolOf(*o, "fallback");
        if (!how || !ways.contains(*how) || !dontShow || !shown || !fellBack)
            return line;
        line.How = *how;
        line.DontShow = *dontShow;
        line.PageShown = *shown;
        line.FellBack = *fellBack;
        line.Kind = K::Closed;
    }
    return line;
}

// An empty key list still makes a line, with an empty array, and the reader takes it as Kind Keys.
// Kind None makes no line.
QByteArray WhatsNewProgramLine(const TWNProgramLine &line)
{
    using K = TWNProgramLine::TKind;
    if (line.Kind == K::Raise)
        return LineOf({{"m", "raise"}});
    if (line.Kind != K::Keys)
        return {};
    QJsonArray keys;
    for (const TTypedKey &key : line.Keys)
        keys.append(QJsonObject{{"key", key.Key}, {"mods", int(key.Modifiers.toInt())}, {"text", key.Text}});
    return LineOf({{"m", "keys"}, {"keys", keys}});
}

TWNProgramLine ParseWhatsNewProgramLine(const QByteArray &text)
{
    using K = TWNProgramLine::TKind;
    TWNProgramLine line;
    const std::optional<QJsonObject> o = ObjectOf(text);
    if (!o)
        return line;
    const QString m = o->value("m").toString();
    if (m == QLatin1String("raise")) {
        line.Kind = K::Raise;
        return line;
    }
    if (m != QLatin1String("keys") || !o->value("keys").isArray() || o->value("keys").toArray().size() > kMaxKeys)
        return line;
    // The modifier bits a key may carry; a single bit outside this mask rejects the line.
    constexpr int kModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                               Qt::KeypadModifier | Qt::GroupSwitchModifier;
    for (const QJsonValue &v : o->value("keys").toArray()) {
        // An element that is not an object turns into an empty one here and then fails the check
        // for its text.
        const QJsonObject k = v.toObject();
        const auto keyText = StringOf(k, "text");
        if (!k.value("key").isDouble() || !k.value("mods").isDouble() || !keyText || keyText->size() > 16)
            return line;
        const int mods = k.value("mods").toInt();
        if ((mods & ~kModifiers) != 0 || k.value("key").toInt() <= 0)
            return line;
        // Keys read before a bad one stay in the list when the line is given up, so callers must
        // look at Kind before they use Keys.
        line.Keys.append({k.value("key").toInt(), Qt::KeyboardModifiers(mods), *keyText});
    }
    line.Kind = K::Keys;
    return line;
}
