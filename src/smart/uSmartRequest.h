#pragma once

// The start request of a Revaz Odizuzidud job: which lines and accounts go to the service, and with
// which options. Plain data in, a JSON object out; any thread.

#include "quickbooks/uClientChart.h"   // TChartAcct
#include "review/uSmartRows.h"         // TSmartRow

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The two kinds of job, "SMART" and "SECOND" on the wire.
enum TSmartKind
{
    skSmart,
    skSecond
};

QString SmartKindWire(TSmartKind kind);
// The window's heading for the kind: "Revaz Odizuzidud" or "Second opinion".
QString SmartKindHeading(TSmartKind kind);

// The most new accounts a job may suggest.
inline constexpr int kSmartMaxNew = 10;

struct TSmartRequestInput
{
    TSmartKind Kind = skSmart;
    qint64 ClientID = 0;
    QString Title;
    QString Industry;
    std::optional<QString> Holder;   // the statement's account holder; absent when not known
    bool IsQBO = false;
    bool IsCard = false;
    bool OptNew = true;              // suggest new accounts
    bool OptBlue = false;            // the blue-lines option, ticked and enabled
    bool OptFirm = false;            // AI double-checks answers from the firm's other clients
    const QList<TChartAcct> *Chart = nullptr;
    const QList<TSmartRow> *Rows = nullptr;
};

// Whether blue lines (lines with a rule) are sent: always for a second opinion, else by the option.
bool SmartIncludesBlue(TSmartKind kind, bool optBlue);
// Whether a line goes into the request.
bool SmartSendsRow(const TSmartRow &row, TSmartKind kind, bool includeBlue);

// The request: "kind", "client_id", "title", "industry", "holder" (when known), "qb", "is_card",
// "options", "chart" (every account, inactive ones included) and "rows".
QJsonObject BuildSmartRequestJson(const TSmartRequestInput &in);
