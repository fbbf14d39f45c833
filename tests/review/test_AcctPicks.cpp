// Picking accounts of a statement holding several accounts: picks into ticks and back, the sent
// account kept alone on the first showing, the pick rebuilt from saved ticks, and the words of the
// banner's hint.

#include "ReviewFixture.h"

#include "data/uStatementTable.h"
#include "review/uAcctMatch.h"
#include "review/uAcctPicks.h"
#include "review/uAcctState.h"

#include <gtest/gtest.h>

namespace {

// Checking (0) holds the first two lines and a transfer, savings (1) the same transfer and a
// deposit: the two transfers are identical lines of two accounts.
struct TPickFixture
{
    TModelFixture F;
    TAcctState St;
    // The hooks capture this and write into the members below, so the fixture must stay where it
    // was built: the hooks of a copy would go on writing into the first one.
    TAcctPickHooks Hooks;
    QStringList Trace, StateUnticked, StateTicked, Remembered;
    // Both hooks put the uid in lower case before using the set, so a test that inserts one
    // directly must write "u-1", not "U-1".
    QSet<QString> Picked;   // uids in the picks file
    // The sum of the changes reported through AddTicks, not the number of ticked lines: it starts
    // at 0 while five lines are ticked.
    int Ticks = 0;

    TPickFixture()
    {
        FillLines(*F.Lines, {{"01/05/2026", "COFFEE", "-4.50"},
                             {"01/06/2026", "RENT", "-900.00"},
                             {"01/07/2026", "TRANSFER", "-50.00"},
                             {"01/07/2026", "TRANSFER", "-50.00"},
                             {"01/08/2026", "INTEREST", "1.25"}});
        St.MapUid = QStringLiteral("U-1");
        St.MapAcct = QStringLiteral("Checking 1234");
        TAcctApplyContext ctx;
        // The lines must be in the table before this call, which writes their AcctIx: records 1 to
        // 3 get account 0, records 4 and 5 account 1. All five start ticked, the default of
        // TTestLine.
        ApplyAccountsMap(St,
                         R"({"accounts":["Checking ending 1234","Savings ending 5678"],"tx":[[0,"2026-01-05",-4.5],
                         [0,"2026-01-06",-900],[0,"2026-01-07",-50],[1,"2026-01-07",-50],[1,"2026-01-08",1.25]]})",
                         F.Lines.get(), ctx);
        Hooks.AddTicks = [this](int d) { Ticks += d; };
        Hooks.UpdateTransactionStates = [this](const QStringList &u, const QStringList &t) {
            StateUnticked << u;
            StateTicked << t;
        };
        Hooks.Trace = [this](const QString &s) { Trace << s; };
        Hooks.PicksHas = [this](const QString &uid) { return Picked.contains(uid.toLower()); };
        Hooks.RememberPicks = [this](const QString &uid) {
            Remembered << uid;
            Picked.insert(uid.toLower());
        };
    }

    // One character for each line in record order, x for ticked, so "...xx" means that only
    // savings is ticked. The cursor ends on the first record.
    QString Ticks5()
    {
        QString s;
        for (int r = 1; r <= F.Lines->RecordCount(); ++r) {
            F.Lines->SetRecNo(r);
            s += F.Lines->FieldByName(QStringLiteral("Send")).AsBoolean() ? u'x' : u'.';
        }
        F.Lines->First();
        return s;
    }
    // Writes the tick straight into the table as a user's click would. St.Unticked does not learn
    // of it, and this is how a line unticked by hand differs from one that a pick unticked.
    void SetTick(int recNo, bool on)
    {
        F.Lines->SetRecNo(recNo);
        F.Lines->Edit();
        F.Lines->FieldByName(QStringLiteral("Send")).SetAsBoolean(on);
        F.Lines->Post();
        F.Lines->First();
    }
};

} // namespace

TEST(AcctPicks, PickUntickAndTickBackFollowEachLinesOwnAccount)
{
    TPickFixture p;
    SelectOnlyAcct(p.St, 1, *p.F.Lines, {}, p.Hooks);
    EXPECT_EQ(p.Ticks5(), QStringLiteral("...xx")) << "the checking transfer goes, the savings one stays";
    EXPECT_EQ(p.Ticks, -3);
    EXPECT_EQ(p.StateUnticked.size(), 3);
    EXPECT_EQ(p.Remembered, QStringList{QStringLiteral("U-1")});

    // A line the user unticks by hand stays unticked when its account is picked again.
    p.SetTick(5, false);
    ToggleAcct(p.St, 0, *p.F.Lines, {}, p.Hooks);
    EXPECT_EQ(p.Ticks5(), QStringLiteral("xxxx."));

    // Unpicking everything gives no pick: all come back, except a line already in QuickBooks.
    SelectOnlyAcct(p.St, 1, *p.F.Lines, {}, p.Hooks);
    EXPECT_EQ(p.Ticks5(), QStringLiteral("...x."));
    p.F.Lines->SetRecNo(1);
    const QSet<QString> inQB{CurrentLineKey(*p.F.Lines)};
    ShowAllAccounts(p.St, *p.F.Lines, inQB, p.Hooks);
    EXPECT_EQ(p.Ticks5(), QStringLiteral(".xxx."));
    EXPECT_TRUE(p.Trace.last().startsWith(QStringLiteral("RT.Accounts picked 0 (): 0 lines unticked, 2 ticked again")))
        << p.Trace.last().toStdString();
}

TEST(AcctPicks, TheSentAccountAloneStaysTickedOnTheFirstShowingOnly)
{
    TPickFixture p;
    EXPECT_TRUE(KeepSentAccountOnly(p.St, *p.F.Lines, {}, p.Hooks));
    EXPECT_EQ(p.Ticks5(), QStringLiteral("xxx.."));
    EXPECT_TRUE(p.St.AutoKept);
    EXPECT_TRUE(p.Picked.contains(QStringLiteral("u-1")));

    // The next showing rebuilds the pick from the ticks instead.
    p.St.Sel.assign(2, false);
    // Emptying the pick and the unticked lines stands for a new showing: only the ticks in the
    // table and the remembered uid are left to rebuild from.
    p.St.Unticked.clear();
    EXPECT_FALSE(KeepSentAccountOnly(p.St, *p.F.Lines, {}, p.Hooks));
    // Checking is fully ticked and savings fully unticked, which reads as one picked account. The
    // two savings lines go back into Unticked; otherwise picking savings below would have nothing
    // to tick again.
    EXPECT_EQ(RestoreAccountPicks(p.St, *p.F.Lines, {}, p.Hooks), 1);
    EXPECT_TRUE(p.St.AcctSelected(0));
    EXPECT_EQ(p.St.Unticked.size(), 2);
    ToggleAcct(p.St, 1, *p.F.Lines, {}, p.Hooks);
    EXPECT_EQ(p.Ticks5(), QStringLiteral("xxxxx")) << "picking savings too brings its lines back";
}

TEST(AcctPicks, WhenNothingIsPickedOnTheFirstShowing)
{
    struct Case
    {
        const char *Name;
        const char *SentName;
        bool Card;
        bool Chosen;
        // Record 2 is the rent, a line of the sent account.
        int UntickFirst;   // a line unticked by hand before, 0 none
    } cases[] = {
        {"three digits", "Checking 234", false, false, 0},
        {"a card statement", "Checking 1234", true, false, 0},
        {"chosen before", "Checking 1234", false, true, 0},
        {"the sent account has unticked lines", "Checking 1234", false, false, 2},
    };
    for (const Case &c : cases) {
        TPickFixture p;
        p.St.MapAcct = QString::fromLatin1(c.SentName);
        p.Hooks.IsCardStatement = c.Card;
        if (c.Chosen)
            p.Picked.insert(QStringLiteral("u-1"));
        if (c.UntickFirst)
            p.SetTick(c.UntickFirst, false);
        EXPECT_FALSE(KeepSentAccountOnly(p.St, *p.F.Lines, {}, p.Hooks)) << c.Name;
        EXPECT_EQ(p.St.SelectedAcctCount(), 0) << c.Name;
        if (c.UntickFirst) {
            EXPECT_TRUE(p.Trace.last().endsWith(QStringLiteral("the list stays as it is"))) << c.Name;
            // The uid is remembered even though nothing was picked, so a later showing does not
            // try to keep the sent account alone again.
            EXPECT_TRUE(p.Picked.contains(QStringLiteral("u-1"))) << c.Name;
        }
    }
}

TEST(AcctPicks, MixedTicksRestoreNoPickButKeepTheLinesThatMayComeBack)
{
    TPickFixture p;
    p.Picked.insert(QStringLiteral("u-1"));
    p.SetTick(1, false);   // checking has ticked and unticked lines
    p.SetTick(4, false);
    EXPECT_EQ(RestoreAccountPicks(p.St, *p.F.Lines, {}, p.Hooks), 0);
    EXPECT_EQ(p.St.SelectedAcctCount(), 0);
    EXPECT_EQ(p.St.Unticked.size(), 2);
}

TEST(AcctPicks, WordsOfThePick)
{
    TPickFixture p;
    // The model's rows learn their accounts from these maps, so they have to be filled before
    // RebuildRows.
    p.F.Model->Multi.AcctOf = p.St.AcctOf;
    p.F.Model->Multi.Labels = p.St.Labels;
    p.F.Model->RebuildRows();
    int count = 0;
    QString text;
    p.St.Sel = {true, true};
    SelectedAcctsText(p.St, p.F.Model->Rows, false, count, text);
    EXPECT_EQ(text, QStringLiteral("the accounts ending 1234 and 5678"));
    EXPECT_EQ(count, 5);
    p.St.Labels[1] = QStringLiteral("Money market");
    p.St.Sel = {false, true};
    SelectedAcctsText(p.St, p.F.Model->Rows, true, count, text);
    EXPECT_EQ(text, QStringLiteral("Money market"));

    p.St.Labels[1] = QStringLiteral("Savings ending 5678");
    // This unticks the two savings lines. The rows must be rebuilt after it to show the new ticks,
    // and Sel is then set by hand so that savings counts as picked without a ticked line.
    SelectOnlyAcct(p.St, 0, *p.F.Lines, {}, p.Hooks);
    p.F.Model->RebuildRows();
    p.St.Sel = {true, true};
    EXPECT_EQ(UntickedSelectedAccts(p.St, p.F.Model->Rows, {}), QStringLiteral("the account ending 5678"));
    EXPECT_EQ(JoinWithAnd({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), QStringLiteral("a, b and c"));
}

TEST(AcctPicks, SeveralAccountsTickedWhereTheStatementCannotBeSplit)
{
    TPickFixture p;
    QString text;
    EXPECT_FALSE(TickedPerAccountText(p.St, *p.F.Lines, text)) << "lines that carry AcctIx can be split";

    // The same statement without the AcctIx column.
    auto lines = std::make_unique<TMemTable>();
    // The columns are just those AddLine writes. With no AcctIx, a line's account can come only
    // from its key in St.AcctOf.
    lines->AddField(QStringLiteral("Send"), ftBoolean);
    lines->AddField(QStringLiteral("Date"), ftString, 20);
    lines->AddField(QStringLiteral("Description"), ftString, 255);
    lines->AddField(QStringLiteral("Total"), ftCurrency);
    lines->AddField(QStringLiteral("Order"), ftInteger);
    lines->CreateDataSet();
    // The transfers are left out: they share one key, so both would count for checking. Coffee and
    // rent give it 2 lines and the interest gives savings 1.
    FillLines(*lines, {{"01/05/2026", "COFFEE", "-4.50"}, {"01/06/2026", "RENT", "-900.00"}, {"01/08/2026", "INTEREST", "1.25"}});
    ASSERT_TRUE(TickedPerAccountText(p.St, *lines, text));
    EXPECT_EQ(text, QStringLiteral("Checking ending 1234:  2 lines ticked\r\nSavings ending 5678:  1 line ticked"));
}
