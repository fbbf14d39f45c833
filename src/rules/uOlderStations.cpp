/*
 * Builds the question shown before saving advanced rules while some workstations still run an
 * older version, and remembers the answers in two flags that last as long as the process.
 * OlderStationsFor picks the stations, and one of the two question functions turns them into texts
 * or returns Ask false when there is nothing to ask. The caller then reports the answer through
 * NoteOlderStationsAnswer, since asking alone does not change the flags. The user names in the
 * station lines are an extra: when they cannot be read, the line is built without them.
 */
#include "uOlderStations.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uMemTable.h"

#include <QStringList>

#include <memory>

namespace {

// Silences the general question and the one for rules without spellings. A general answer of no
// clears it again.
bool g_confirmed = false;
// Needed on top of g_confirmed before a rule with spellings goes unasked. No answer clears it,
// just the test reset.
bool g_confirmedForSpellings = false;

const QString kLineBreak = QStringLiteral("\r\n");

// A station that reported no version counts as one that skips advanced rules. The version equal to
// kAdvRulesVersion already knows them.
bool KnowsAdvancedRules(const QString &AVersion)
{
    return !AVersion.isEmpty() && CompareVersions(AVersion, QString::fromLatin1(kAdvRulesVersion)) >= 0;
}

// Both counters are set to 0 here and grow only with AWithStatus, so a caller that passes false
// gets zeros whatever the versions are.
QString StationLines(const QList<TStationVer> &AStations, bool AWithStatus, int &AFirst, int &ASkip)
{
    QStringList lines;
    AFirst = 0;
    ASkip = 0;
    for (const TStationVer &station : AStations) {
        QString line = OlderStationLine(station, UsersOfWorkstation(station.Ws));
        if (AWithStatus) {
            // A station that knows advanced rules is still listed because it lacks the other
            // spellings, so it is counted in AFirst. One older than that is counted in ASkip.
            const bool firstOnly = KnowsAdvancedRules(station.Ver);
            (firstOnly ? AFirst : ASkip)++;
            line += QStringLiteral("  ·  ") + (firstOnly ? QStringLiteral("first spelling only") : QStringLiteral("skips the rule"));
        }
        lines.append(line);
    }
    return lines.join(kLineBreak);
}

} // namespace

bool AdvRuleHasSpellings(const TAdvRule &ARule)
{
    // The loop goes over pointers so that neither condition list is copied.
    for (const QList<TRuleCond> *conds : {&ARule.WhenC, &ARule.IfC})
        for (const TRuleCond &cond : *conds)
            if (!cond.Alts.isEmpty())
                return true;
    return false;
}

// Names come in the table's row order, and a name stored on two rows of the workstation is listed
// twice. Both sides are trimmed and compared without case, so "ws3 " finds the users of "WS3".
QString UsersOfWorkstation(const QString &AWorkstation)
{
    const QString station = AWorkstation.trimmed();
    if (!DataModule1 || station.isEmpty())
        return {};
    try {
        TMemTable *users = DataModule1->Table_USers;
        if (!users || !users->Active())
            return {};
        // A clone walks the rows, so the table's row and its bound controls stay as they are.
        auto rows = std::make_unique<TMemTable>();
        rows->CloneCursor(*users, false);
        QStringList names;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString ws = rows->FieldByName(QStringLiteral("WORKSTATION")).AsString().trimmed();
            const QString name = rows->FieldByName(QStringLiteral("USERNAME")).AsString().trimmed();
            if (ws.compare(station, Qt::CaseInsensitive) == 0 && !name.isEmpty())
                names.append(name);
        }
        return names.join(QStringLiteral(", "));
    } catch (const std::exception &e) {
        // The names are just an addition to the warning, so a failed read is logged and must not
        // stop the question.
        qWarning("users of workstation %s not read: %s", qPrintable(station), e.what());
        return {};
    }
}

QString OlderStationLine(const TStationVer &AStation, const QString &AUsers)
{
    QString line = QStringLiteral("Workstation ") + AStation.Ws;
    if (!AUsers.isEmpty())
        line += QStringLiteral(" (") + AUsers + QLatin1Char(')');
    return line + QStringLiteral(":  Tavrel ") + (AStation.Ver.isEmpty() ? QStringLiteral("older than 2.26.9") : AStation.Ver);
}

// A rule with spellings also concerns stations that know advanced rules but not every spelling, so
// its limit is the later version.
QList<TStationVer> OlderStationsFor(bool AHasSpellings)
{
    return AHasSpellings ? StationsOlderThan(QString::fromLatin1(kAdvSpellingsVersion)) : StationsWithoutAdvRules();
}

TOlderStationsQuestion OlderStationsQuestion(const QList<TStationVer> &AStations)
{
    TOlderStationsQuestion q;
    if (g_confirmed || AStations.isEmpty())
        return q;
    int first = 0;
    int skip = 0;
    q.Ask = true;
    q.Title = QStringLiteral("Some computers still use an older Tavrel");
    q.Subtitle = QStringLiteral("They do not know advanced rules yet");
    q.Body = QStringLiteral("Until they update, those computers skip this rule and post its transactions the way they did "
                            "before: with your keyword rules, or to the default account from Settings when no keyword rule "
                            "matches.\r\n\r\nThe computers below sent statements in the last 30 days.");
    // No status per line here, as the body already says the same of all the stations listed; the
    // two counters stay 0.
    q.Details = StationLines(AStations, false, first, skip);
    return q;
}

TOlderStationsQuestion OlderStationsQuestionForRule(const QList<TStationVer> &AStations, bool AHasSpellings)
{
    TOlderStationsQuestion q;
    // A yes to a rule without spellings does not cover one with spellings: with g_confirmed true
    // and g_confirmedForSpellings false, the latter is still asked.
    if (g_confirmed && (g_confirmedForSpellings || !AHasSpellings))
        return q;
    if (AStations.isEmpty())
        return q;
    int first = 0;
    int skip = 0;
    q.Ask = true;
    q.Title = QStringLiteral("Some computers still use an older Tavrel");
    q.Subtitle = QStringLiteral("The computers below sent statements in the last 30 days");
    // Must run before the body is chosen, because it fills first and skip.
    q.Details = StationLines(AStations, true, first, skip);
    // The list is not empty here, so at least one counter is above 0. One station of each kind
    // gives the mixed text; two that know advanced rules give first 2, skip 0 and the text about
    // the first spelling.
    if (first > 0 && skip > 0)
        q.Body = QStringLiteral("Until they update, the computers below post this rule's transactions the way they did before, "
                                "or use the rule for its first spelling only, as each line says.\r\n\r\nThe other lines go to "
                                "your keyword rules there, or to the default account from Settings.\r\n\r\nTavrel updates "
                                "itself, so this passes soon.");
    else if (skip == 0)
        q.Body = QStringLiteral("Until they update, those computers use this rule for its first spelling only.\r\n\r\nLines with "
                                "its other spellings go to your keyword rules there, or to the default account from "
                                "Settings.\r\n\r\nTavrel updates itself, so this passes soon.");
    else
        q.Body = QStringLiteral("Until they update, those computers skip this rule and post its transactions the way they did "
                                "before: with your keyword rules, or to the default account from Settings when no keyword "
                                "rule matches.\r\n\r\nTavrel updates itself, so this passes soon.");
    return q;
}

// A general answer is stored as given, yes or no, and AForSpellings is ignored. For a single rule,
// no changes nothing and yes also silences the general question.
void NoteOlderStationsAnswer(bool ASave, bool AForSpellings, bool AGeneral)
{
    if (AGeneral) {
        g_confirmed = ASave;
        return;
    }
    if (!ASave)
        return;
    g_confirmed = true;
    if (AForSpellings)
        g_confirmedForSpellings = true;
}

void ResetOlderStationsForTests()
{
    g_confirmed = false;
    g_confirmedForSpellings = false;
}
