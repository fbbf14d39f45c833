#pragma once

// The QuickBooks name picker's decisions without a window: which candidates it lists, how they
// are grouped, sorted and selected for a search text, how the keys move the selection, and the
// picker's texts. The dialog (rules_ui/uNamePickDialog) only shows them. Main thread only.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What the caller asks the picker to show.
struct TNamePickArgs
{
    QString KindWord;           // "account", "vendor", "customer", "name" ...
    QString Missing;            // the name being replaced
    QString ClientName;
    QString Prefer;             // a name to put first among the suggestions
    QString LineWord;           // how the lines are called; "this line" when empty
    QString UseCaption;         // replaces "Use this <kind>" when given
    QString Body;               // replaces the built body when given
    QString Title;              // replaces the built title when given
    QString StatementAccount;   // the statement's own account
    bool RefuseARAP = false;    // receivable and payable accounts do not fit the lines' way
    bool MoneyIn = false;       // the lines bring money in
    bool WrongType = false;     // QuickBooks refused Missing for these lines
    bool HasTypes = false;      // Types was given (or built by the dialog)
    QHash<QString, QString> Types;   // upper-cased trimmed name -> account type text
    QStringList Candidates;
};

// One candidate of the picker.
struct TPickItem
{
    QString Name;
    QString Typ;
    bool Valid = true;
    bool Suggest = true;
    int Rank = 0;       // 0 best .. 5 does not fit
    double Score = 0;   // similarity to the missing name
    // The search keys, made once when the picker opens: the name trimmed and upper-cased, the type
    // upper-cased. Empty: FillNamePick makes them itself.
    QString NameKey;
    QString TypKey;
};

// How well an account type fits the lines' way: money in "INCOME" 0, "OTHERINCOME" 1; money out
// "EXPENSE" 0, "OTHEREXPENSE" 1, "COSTOFGOODSSOLD" 2; anything else 5 (type upper-cased, no blanks).
int TypeFitRank(const QString &type, bool moneyIn);

// The candidates, every non-blank name once as given, in natural order.
QList<TPickItem> NamePickCandidates(const TNamePickArgs &args);

// One row of the list: a header, or a candidate (its index in the candidates).
struct TPickRow
{
    bool Header = false;
    QString Text;   // the header's text, or the candidate's name
    int Item = -1;
};

struct TNamePickFill
{
    QList<TPickRow> Rows;
    int Selected = -1;   // the selected row, -1 for none
    QString NoMatch;     // the text over an empty list, empty otherwise
};


// The list for a search text (trimmed and upper-cased here), built from scratch.
TNamePickFill FillNamePick(const QList<TPickItem> &items, const TNamePickArgs &args, const QString &search);
// The row that Down (step 1) or Up (step -1) selects from row `from`: the next candidate row that
// way, else `from` itself.
int StepPickRow(const QList<TPickRow> &rows, int from, int step);
// The row a click on row `row` selects: a header gives the first candidate row below it (-1 when
// none), a candidate row itself.
int ClickedPickRow(const QList<TPickRow> &rows, int row);

// The picker's texts.
QString NamePickLineWord(const TNamePickArgs &args);
QString NamePickTitle(const TNamePickArgs &args);
QString NamePickBody(const TNamePickArgs &args);
QString NamePickSearchCue(const TNamePickArgs &args);
QString NamePickUseCaption(const TNamePickArgs &args);
// The right-hand text of a candidate row: its type, or for a candidate that is not valid the type +
// ", not for " + line word ("Not for " + line word without a type).
QString PickRowNote(const TPickItem &item, const TNamePickArgs &args);

// The account types offered for a new account, in the order of the lines' way, with their hints.
struct TAccountTypeChoice
{
    QString Type;
    QString Hint;
};
QList<TAccountTypeChoice> NewAccountTypeChoices(bool income);
QString NewAccountTypeBody(const QString &name, const QString &clientName, const QString &product, bool income);
