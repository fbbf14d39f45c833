#pragma once

// What the firm's cloud service offers for rules (GET /v1/features): its capabilities, the firm's
// Smart consent and the program version each workstation last reported; the consent call; and
// the per-user file that remembers the accepted Smart terms on this computer.
//
// The feature record is read once and kept for the run; a forced read replaces it. A server that
// answers with an error status (an older server without the path) clears it, so every capability
// reads as absent; a read that never reached the service keeps what was known and says so.
// GUI thread only.

#include <QDateTime>
#include <QList>
#include <QString>

#include "platform/uAppVersion.h"   // CompareVersions

// The Smart terms version this program shows and records.
inline constexpr const char *kSmartTermsVersion = "2026-10-22";
// The first program version that knows advanced rules.
inline constexpr const char *kAdvRulesVersion = "2.26.10.25";

struct TStationVer
{
    QString Ws;        // the workstation as sent
    QString Ver;       // dotted numbers; may be empty
    QDateTime LastAt;  // UTC; invalid when absent or unreadable
};

struct TRulesFeatures
{
    bool Loaded = false;        // the last successful read gave a JSON object
    bool Unreachable = false;   // the last read did not reach the service
    bool AdvRules = false;
    bool Smart = false;
    bool Copy = false;
    bool History = false;
    bool HistoryRecording = false;
    bool SmartAgreed = false;   // agreed, and to the current terms version
    QString SmartVersion;
    QString SmartBy;
    QString SmartAt;
    bool SmartOff = false;      // withdrawn: not agreed and a withdrawal time is present
    QString SmartOffBy;
    QString SmartOffAt;
    QList<TStationVer> Stations;
};

// The cached record, read from the service first when it is not loaded or force is true.
TRulesFeatures GetRulesFeatures(bool force);

// The stations of GetRulesFeatures(false) whose version is empty or older than version, in order.
QList<TStationVer> StationsOlderThan(const QString &version);
QList<TStationVer> StationsWithoutAdvRules();

// POST /v1/consent for the Smart terms; on success the features are read again (forced).
[[nodiscard]] bool SaveSmartConsent(bool agree, QString &error);
bool AgreeSmartTerms(QString &error);
bool WithdrawSmartTerms(QString &error);

// smart-terms.ini in the Tavrel folder of the roaming application-data folder (created when
// missing); [Terms] <partner id> = the version accepted on this computer.
QString SmartTermsIniPath();
// False on any error.
bool SmartTermsAcceptedHere();
// Writes nothing on an error.
void RememberSmartTermsHere();

void ResetRulesFeaturesForTests();
