#pragma once

// The checks of a suggestion before it becomes a rule: the problem that keeps it from being ticked,
// the one-line advice of the detail panel (the problem, an unsafe keyword, or what creating the
// rules does in QuickBooks), and whether an existing keyword of the same side would catch a new
// one. Texts are compared as the rule engine matches lines (NormalizeMatchText). GUI-free.

#include <QString>
#include <QStringList>

#include <memory>

class TSmartItems;
struct TSmartItem;
class TKeywordScan;

// The longest rule keyword, account and name; QuickBooks Desktop's name and account-name lengths.
inline constexpr int kRuleFieldMax = 80;
inline constexpr int kQbdNameMax = 41;
inline constexpr int kQbdAccountMax = 31;

// The text of the item's first problem; empty when there is none.
QString ItemProblem(const TSmartItems &items, const TSmartItem &item);

struct TItemAdvice
{
    QString Text;
    bool Warning = false;   // amber; else information in dark grey
};
TItemAdvice ItemAdvice(const TSmartItems &items, const TSmartItem &item);

// How many of the item's own lines lack its final keyword (lines not found are not counted).
int RowsMissingKeyword(const TSmartItems &items, const TSmartItem &item);
// How many other white lines of the item's side hold its final keyword.
int OtherLinesWithKeyword(const TSmartItems &items, const TSmartItem &item);
// One of the 19 words every bank prints (equality only, any case, trimmed).
bool IsGenericBankWord(const QString &keyword);
// Trimmed; a line break after every ". " and "; ", and ": these lines" split before "these lines".
QString HintLineBreaks(const QString &text);

// The keywords of one side's rules, indexed once (an apply asks it for every new keyword): the
// first word in table order that would catch a new keyword (KeywordCaughtBy), trimmed, or empty.
class TKeywordCatcher
{
public:
    explicit TKeywordCatcher(const QStringList &words);
    ~TKeywordCatcher();
    TKeywordCatcher(const TKeywordCatcher &) = delete;
    TKeywordCatcher &operator=(const TKeywordCatcher &) = delete;
    QString Catching(const QString &keyword) const;

private:
    QStringList FWords;   // trimmed, in table order
    QStringList FNorm;    // normalised
    std::unique_ptr<TKeywordScan> FScan;
};
