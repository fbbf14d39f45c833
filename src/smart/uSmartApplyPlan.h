#pragma once

// What an apply of the board's decisions does, without QuickBooks or the service: the new keywords
// an existing or earlier keyword would catch, the accounts and names to create, the request of new
// and changed rules, and the texts of the apply, done and undone pages. GUI-free.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class TSmartBoardModel;
class TSmartItems;
struct TSmartItem;
class TKeywordCatcher;

inline constexpr const char *kSmartSideNote =
    "Not saved: Tavrel's server did not say whether this is money in or money out.";

// The station and time a new advanced rule is stamped with, and its priority by side letter.
struct TApplyStamp
{
    QString Workstation;
    QString User;
    QString At;   // yyyy-mm-ddThh:nn:ss, local time
    std::function<int(QChar side)> FirstPriority;
};

// The keywords of one side's rules (index 0 journal, 1 deposit, 2 debit), each indexed once.
using TSideCatchers = std::array<std::shared_ptr<TKeywordCatcher>, 3>;

// Clears every Note; an accepted item with a side that is not J, P or D gets the side note; an
// accepted new keyword that an existing keyword of its side, or an earlier accepted keyword of the
// same side, would catch gets the "Not saved: the rule ..." note.
void MarkLeftOutItems(TSmartItems &items, const TSideCatchers &existing);

// The steps of an apply: one for the rules plus one per distinct new account and distinct new name
// of the accepted items (compared without case).
int ApplyStepCount(const TSmartItems &items);

// The "add" and "change" entries of the accepted items without a Note.
void BuildApplyRules(const TSmartItems &items, qint64 clientId, const TApplyStamp &stamp, QJsonArray &add,
                     QJsonArray &change);
QJsonObject BuildApplyRequest(const QString &session, const TSmartItems &items, qint64 clientId, const QString &title,
                              const QJsonArray &add, const QJsonArray &change, const QJsonArray &accountsCreated);

// One line per accepted item (without the left-out ones when skipLeftOut), then in apply the new
// accounts and names.
QString DescribeChanges(const TSmartItems &items, bool undo, bool skipLeftOut);

struct TApplyPageText
{
    QString Body;
    QString Note;
    bool CanApply = false;
};
TApplyPageText ApplyPageText(const TSmartItems &items, const QString &clientName);

QString DoneTitle(int added);
QString DoneBody(int added, int changed, int namesMade, int accountsMade, const QString &clientName);
// "Left out:" and a line per item with a Note; empty when none.
QString LeftOutText(const TSmartItems &items);
QString UndoneBody(int undone, bool accountsCreated);
// The words of the answer's "skipped" objects and the count of all its elements.
QString UndoneSkippedText(const QJsonObject &answer);
