/*
 * Reads the rule features that the service offers into one record held for the run, and sends the
 * Smart consent that is part of it. Parsing starts from a record with everything off, so missing
 * parts of an answer read as absent. A saved consent forces a new read, which brings the held
 * record in line with the server. The terms accepted on this computer are kept apart in an ini
 * file and do not touch that record.
 */
#include "uRulesFeatures.h"

#include "uRuleJson.h"
#include "uRuleService.h"

#include "bridge/uBridgeClient.h"

#include "platform/uFolders.h"
#include "platform/uIniFile.h"

#include <QDir>

#include <algorithm>
#include <QJsonArray>
#include <QtDebug>

namespace {

TRulesFeatures g_features;

const QString kTermsSection = QStringLiteral("Terms");

// When the consent part or its smart object is missing or has another type, the fields keep their
// defaults: neither agreed nor withdrawn.
void ReadConsent(const QJsonObject &answer, TRulesFeatures &f)
{
    const QJsonValue consent = answer.value(QStringLiteral("consent"));
    if (!consent.isObject())
        return;
    const QJsonValue smart = consent.toObject().value(QStringLiteral("smart"));
    if (!smart.isObject())
        return;
    const QJsonObject s = smart.toObject();
    const bool agreed = JsonBool(s, QStringLiteral("agreed"), false);
    f.SmartVersion = JsonStr(s, QStringLiteral("version"));
    f.SmartBy = JsonStr(s, QStringLiteral("by"));
    f.SmartAt = JsonStr(s, QStringLiteral("at"));
    f.SmartOffBy = JsonStr(s, QStringLiteral("withdrawn_by"));
    f.SmartOffAt = JsonStr(s, QStringLiteral("withdrawn_at"));
    // An agreement counts only for the terms version of this program. One given to another version
    // leaves both SmartAgreed and SmartOff false, which tells it apart from a withdrawal.
    f.SmartAgreed = agreed && f.SmartVersion == QLatin1String(kSmartTermsVersion);
    f.SmartOff = !agreed && !f.SmartOffAt.isEmpty();
}

// The format with milliseconds is tried first, then the one without. A time without a zone is
// taken by Qt as local before it is turned into UTC.
QDateTime ReadStationTime(const QString &text)
{
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    return at.isValid() ? at.toUTC() : QDateTime();
}

void ReadStations(const QJsonObject &answer, TRulesFeatures &f)
{
    const QJsonValue stations = answer.value(QStringLiteral("stations"));
    if (!stations.isArray())
        return;
    for (const QJsonValue &item : stations.toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject s = item.toObject();
        f.Stations.append(TStationVer{JsonStr(s, QStringLiteral("ws")), JsonStr(s, QStringLiteral("ver")),
                                      ReadStationTime(JsonStr(s, QStringLiteral("last")))});
    }
}

// Text that is not a JSON object gives a record with Loaded false, so the next unforced call asks
// the service again.
TRulesFeatures FeaturesFromAnswer(const QString &text)
{
    TRulesFeatures f;
    const std::optional<QJsonObject> answer = ParseJsonObject(text);
    if (!answer)
        return f;
    f.Loaded = true;
    f.AdvRules = JsonBool(*answer, QStringLiteral("adv_rules"), false);
    f.Smart = JsonBool(*answer, QStringLiteral("smart"), false);
    f.Copy = JsonBool(*answer, QStringLiteral("copy"), false);
    f.History = JsonBool(*answer, QStringLiteral("history"), false);
    f.HistoryRecording = JsonBool(*answer, QStringLiteral("history_recording"), false);
    ReadConsent(*answer, f);
    ReadStations(*answer, f);
    return f;
}

} // namespace

TRulesFeatures GetRulesFeatures(bool force)
{
    if (g_features.Loaded && !force)
        return g_features;
    try {
        // The whole record is replaced, which also takes back an Unreachable flag from an earlier
        // failed read.
        g_features = FeaturesFromAnswer(RuleServiceCall(QStringLiteral("GET"), QStringLiteral("/v1/features?")));
    } catch (const EBridgeHTTP &e) {
        // Clearing the record resets Loaded too, so later unforced calls try again.
        if (e.Status > 0)
            g_features = TRulesFeatures();   // the server answered: it offers none of these
        else
            g_features.Unreachable = true;
    } catch (const std::exception &) {
        g_features.Unreachable = true;       // what was known stays
    }
    return g_features;
}

// An empty list does not prove that every station is current: it is also the result when no
// features could be loaded.
QList<TStationVer> StationsOlderThan(const QString &version)
{
    QList<TStationVer> older;
    // The record comes back by value, and the loop's binding to its Stations member keeps it alive
    // until the loop ends.
    for (const TStationVer &s : GetRulesFeatures(false).Stations) {
        if (s.Ver.trimmed().isEmpty() || CompareVersions(s.Ver, version) < 0)
            older.append(s);
    }
    return older;
}

QList<TStationVer> StationsWithoutAdvRules()
{
    return StationsOlderThan(QString::fromLatin1(kAdvRulesVersion));
}

bool SaveSmartConsent(bool agree, QString &error)
{
    error.clear();
    const QJsonObject body{{QStringLiteral("feature"), QStringLiteral("SMART")},
                           {QStringLiteral("version"), QString::fromLatin1(kSmartTermsVersion)},
                           {QStringLiteral("agree"), agree}};
    try {
        RuleServiceCall(QStringLiteral("POST"), QStringLiteral("/v1/consent?"), {},
                        JsonCompact(body));
    } catch (const std::exception &e) {
        error = NoteServerFailure(e);
        return false;
    }
    // The return value speaks for the POST alone. If this read fails, the consent is still saved
    // and the result is still true.
    GetRulesFeatures(true);
    return true;
}

bool AgreeSmartTerms(QString &error)
{
    return SaveSmartConsent(true, error);
}

bool WithdrawSmartTerms(QString &error)
{
    return SaveSmartConsent(false, error);
}

// Asking for the path creates the folder as a side effect, also when the file is only going to be
// read.
QString SmartTermsIniPath()
{
    const QString folder = RoamingAppDataDir() + QStringLiteral("/Tavrel");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/smart-terms.ini");
}

bool SmartTermsAcceptedHere()
{
    try {
        const TIniFile ini(SmartTermsIniPath());
        // The entry is kept per partner id and must equal the current terms version, so a new
        // version makes this false until the terms are accepted again.
        return ini.ReadString(kTermsSection, BridgeConfig().PartnerId) == QLatin1String(kSmartTermsVersion);
    } catch (const std::exception &e) {
        qWarning("smart terms: the file could not be read: %s", e.what());
        return false;
    }
}

void RememberSmartTermsHere()
{
    try {
        TIniFile ini(SmartTermsIniPath());
        ini.WriteString(kTermsSection, BridgeConfig().PartnerId, QString::fromLatin1(kSmartTermsVersion));
    } catch (const std::exception &e) {
        qWarning("smart terms: the file could not be written: %s", e.what());
    }
}

void ResetRulesFeaturesForTests()
{
    g_features = TRulesFeatures();
}
