/*
 * Builds the JSON object that starts a job from plain input, without changing that input.
 * BuildSmartRequestJson first settles whether blue lines take part, then uses that one answer for
 * both the options and the rows, so the two agree. SmartSendsRow makes the choice line by line,
 * and the chart goes out unfiltered.
 */
#include "uSmartRequest.h"

#include <QJsonArray>

QString SmartKindWire(TSmartKind kind)
{
    return kind == skSecond ? QStringLiteral("SECOND") : QStringLiteral("SMART");
}

QString SmartKindHeading(TSmartKind kind)
{
    return kind == skSecond ? QStringLiteral("Second opinion") : QStringLiteral("Revaz Odizuzidud");
}

bool SmartIncludesBlue(TSmartKind kind, bool optBlue)
{
    return kind == skSecond || optBlue;
}

bool SmartSendsRow(const TSmartRow &row, TSmartKind kind, bool includeBlue)
{
    // A second opinion takes only the lines that are not white and ignores includeBlue. The other
    // kind takes the white lines, and with includeBlue all lines.
    if (kind == skSecond)
        return !row.White;
    return row.White || includeBlue;
}

namespace {

QJsonArray ChartJson(const QList<TChartAcct> *chart)
{
    QJsonArray out;
    // A null list gives the same empty array as an empty one, so the request has its "chart" key
    // either way; RowsJson does the same for "rows".
    if (!chart)
        return out;
    for (const TChartAcct &acct : *chart)
        out.append(QJsonObject{{QStringLiteral("name"), acct.Name},
                               {QStringLiteral("type"), acct.AType},
                               {QStringLiteral("active"), acct.Active}});
    return out;
}

QJsonArray RowsJson(const QList<TSmartRow> *rows, TSmartKind kind, bool includeBlue)
{
    QJsonArray out;
    if (!rows)
        return out;
    for (const TSmartRow &row : *rows) {
        if (!SmartSendsRow(row, kind, includeBlue))
            continue;
        out.append(QJsonObject{{QStringLiteral("k"), row.Key},
                               {QStringLiteral("d"), row.Desc},
                               {QStringLiteral("a"), row.Amount.ToJsonValue()},
                               {QStringLiteral("s"), QString(row.Side)},
                               {QStringLiteral("dt"), row.Date},
                               {QStringLiteral("acc"), row.Acc},
                               {QStringLiteral("rule"), row.RuleID},
                               {QStringLiteral("rt"), row.RuleTable}});
    }
    return out;
}

} // namespace

QJsonObject BuildSmartRequestJson(const TSmartRequestInput &in)
{
    // Derived rather than copied from OptBlue: a second opinion with OptBlue false still sends
    // true for both include_blue and include_same.
    const bool includeBlue = SmartIncludesBlue(in.Kind, in.OptBlue);
    QJsonObject options{{QStringLiteral("new_accounts"), in.OptNew},
                        {QStringLiteral("double_check_firm"), in.OptFirm},
                        {QStringLiteral("include_blue"), includeBlue},
                        {QStringLiteral("include_same"), includeBlue},
                        {QStringLiteral("max_new"), kSmartMaxNew}};
    QJsonObject request{{QStringLiteral("kind"), SmartKindWire(in.Kind)},
                        {QStringLiteral("client_id"), in.ClientID},
                        {QStringLiteral("title"), in.Title},
                        {QStringLiteral("industry"), in.Industry},
                        {QStringLiteral("qb"), in.IsQBO ? QStringLiteral("QBO") : QStringLiteral("QBD")},
                        {QStringLiteral("is_card"), in.IsCard},
                        {QStringLiteral("options"), options},
                        {QStringLiteral("chart"), ChartJson(in.Chart)},
                        {QStringLiteral("rows"), RowsJson(in.Rows, in.Kind, includeBlue)}};
    // An unknown holder leaves the key out altogether, while a known but blank one is sent as an
    // empty string. The receiver can tell the two apart.
    if (in.Holder)
        request.insert(QStringLiteral("holder"), in.Holder->trimmed());
    return request;
}
