/*
 * Turns suggestion data into display text and keeps the feature's yes/no options in an ini file.
 * The caption and parsing helpers hold no state, and input they don't recognise gives a fallback
 * value instead of an error. Both option functions get their file through SmartOptionsPath, so
 * even a read creates the folder.
 */
#include "uSmartCaptions.h"

#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kOptionsSection = QStringLiteral("Options");
}

QString FormatSignedMoney(Currency amount)
{
    // The sign is taken off before FormatMoney and put back in front, so -5 is formatted as 5 and
    // then gets its "-".
    const bool negative = amount < Currency();
    const QString text = FormatMoney(negative ? -amount : amount);
    return negative ? QStringLiteral("-") + text : text;
}

QString SourceCaption(const QString &source)
{
    static const struct
    {
        const char *Source;
        const char *Caption;
    } kCaptions[] = {{"FIRM", "Your firm"}, {"SHARED", "Common practice"}, {"AI", "AI"},
                     {"START", "Starter chart"}, {"RULE", "Your rule"}};
    for (const auto &c : kCaptions)
        if (source.compare(QLatin1String(c.Source), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(c.Caption);
    return source;
}

QString SourceCaptionInText(const QString &source)
{
    QString caption = SourceCaption(source);
    // Just these three leads lose their capital, so "AI" and an unknown source keep theirs in
    // mid-sentence.
    for (const char *lead : {"Your ", "Starter ", "Common "})
        if (caption.startsWith(QLatin1String(lead))) {
            caption[0] = caption.at(0).toLower();
            break;
        }
    return caption;
}

QString ConfidenceCaption(QChar letter)
{
    if (letter == QLatin1Char('H'))
        return QStringLiteral("High");
    if (letter == QLatin1Char('M'))
        return QStringLiteral("Medium");
    return QStringLiteral("Low");
}

QStringList ParseStringArray(const QString &jsonText)
{
    QStringList out;
    if (jsonText.trimmed().isEmpty())
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonText.toUtf8());
    if (!doc.isArray())
        return out;
    // A null, object or nested array becomes an empty string, which keeps the positions: ["a",
    // null, 2] gives "a", "", "2".
    for (const QJsonValue &v : doc.array())
        out << (v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : v.isBool() ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false")) : QString());
    return out;
}

QString SmartOptionsPath()
{
    const QString folder = RoamingAppDataDir() + QStringLiteral("/Tavrel");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/smart-options.ini");
}

bool ReadSmartOption(const QString &name)
{
    // A failed read counts as an option that is off, so callers need no error handling of their
    // own.
    try {
        const TIniFile ini(SmartOptionsPath());
        return ini.ReadBool(kOptionsSection, name, false);
    } catch (const std::exception &e) {
        qWarning("smart options: the file could not be read: %s", e.what());
        return false;
    }
}

void WriteSmartOption(const QString &name, bool value)
{
    try {
        TIniFile ini(SmartOptionsPath());
        ini.WriteBool(kOptionsSection, name, value);
    } catch (const std::exception &e) {
        qWarning("smart options: the file could not be written: %s", e.what());
    }
}
