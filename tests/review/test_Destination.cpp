// The destination account of a statement, headless: the sources in their order with their progress
// lines, the rows written through, the header's pill and caption, unreadable lists, the header's
// change, and the reasons of a failed read.

#include "review/uDestination.h"
#include "review/uReviewLists.h"

#include "platform/uMemTable.h"

#include <QMap>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Builds a table with one posted row of text fields. Values are taken in step with the field names
// without a check of the length, so the second list must be at least as long as the first.
std::unique_ptr<TMemTable> Row(std::initializer_list<const char *> fields, std::initializer_list<const char *> values)
{
    auto t = std::make_unique<TMemTable>();
    for (const char *f : fields)
        t->AddField(QLatin1String(f), ftString, 80);
    t->CreateDataSet();
    t->Append();
    auto v = values.begin();
    for (const char *f : fields)
        t->FieldByName(QLatin1String(f)).SetAsString(QString::fromUtf8(*v++));
    t->Post();
    return t;
}

// Stands in for the screen, QuickBooks and the service around a destination run. The callbacks in
// Run answer from the members a test fills in and record what they were told, so a test sets
// Lists, Links and Answer, calls the run, and reads Box, Lines, Logs and Header. The lambdas hold
// this and Run holds plain pointers to the two tables, so a fixture must stay where it was built
// and must not be copied or moved.
struct TDestFixture
{
    QString Box;
    bool Create = false;
    QMap<int, QStringList> Lists;          // by kind; a missing kind cannot be read
    QMap<QString, QString> Links;          // statement name -> account
    QStringList Lines;
    // Level and category alone, such as "WARN QB_LIST"; the message texts are dropped, so tests do
    // not depend on their wording.
    QStringList Logs;
    TDestHeader Header;
    int Picks = 0;
    TAcctPickResult Answer;                // empty Chosen: cancelled
    // The link that was handed to the dialog, kept to check that a dead link's target is still
    // passed on.
    QString PickedLink;
    QStringList Remembered;
    // The queue row remembers both the chosen account and the file's name; the send-queue row
    // carries the chosen account alone.
    std::unique_ptr<TMemTable> Queue = Row({"ACCOUNT_NAME", "QB_ACCOUNT"}, {"", ""});
    std::unique_ptr<TMemTable> Send = Row({"Account_Name"}, {""});
    TDestinationRun Run;
    // Lives across calls on the same fixture, so a second EnsureDestination sees that the account
    // is already settled.
    TDestState State;

    // The name from the file goes both to Box and to the queue row's ACCOUNT_NAME, as two copies
    // that the run has to keep in step. The send-queue row starts empty, so a name found there was
    // written by the run.
    TDestFixture(const char *box, TAcctKind kind = akBank)
    {
        Box = QString::fromUtf8(box);
        Queue->Edit();
        Queue->FieldByName(QStringLiteral("ACCOUNT_NAME")).SetAsString(Box);
        Queue->Post();
        Run.Queue = Queue.get();
        Run.SendQueue = Send.get();
        Run.Kind = kind;
        Run.ClientID = 7;
        Run.Destination = [this] { return Box; };
        Run.SetDestination = [this](const QString &name, bool create) {
            Box = name;
            Create = create;
        };
        Run.CreateApproved = [this] { return Create; };
        // A kind missing from Lists is a failed read with an error text, while a kind present with
        // an empty list is a good read that found no accounts. The run treats the two differently:
        // the first posts to the file's account, the second goes on to the other sources.
        Run.LoadAccounts = [this](TAcctKind k, QStringList &list, QString &error) {
            if (!Lists.contains(k)) {
                error = QStringLiteral("the operation timed out");
                return false;
            }
            list = Lists.value(k);
            return true;
        };
        // A name without a link gives an empty string, which stands for no link. The key must
        // match the statement's name exactly, case included.
        Run.LookupAlias = [this](qint64, const QString &name, TAcctKind) { return Links.value(name); };
        Run.AliasSource = [] { return QStringLiteral("by anna on 3/2/2026"); };
        Run.RememberAlias = [this](qint64, const QString &name, const QString &account, TAcctKind) {
            Remembered << name + QStringLiteral("->") + account;
        };
        // Returns true only when a test has put a name in Answer.Chosen, so a fixture with the
        // default Answer behaves like a dialog that was cancelled.
        Run.Pick = [this](TAcctPickMode, const QString &, const QString &link, const QString &, const QString &,
                          const QStringList &, TAcctPickResult &result) {
            ++Picks;
            PickedLink = link;
            result = Answer;
            return !Answer.Chosen.isEmpty();
        };
        Run.Progress = [this](const QString &line) { Lines << line; };
        Run.ServerLog = [this](const QString &level, const QString &category, const QString &, const QString &) {
            Logs << level + QLatin1Char(' ') + category;
        };
        Run.ShowHeader = [this](const TDestHeader &h) { Header = h; };
    }
    QString QueueField(const char *f) { return Queue->FieldByName(QLatin1String(f)).AsString(); }
};

// The file's "chase  checking" differs from the list in case and in a doubled blank, and still
// counts as the same account. QuickBooks' own spelling is posted to, the file's spelling is kept
// in QB_ACCOUNT, and the header shows no pill because the account itself has not changed.
TEST(Destination, SameNameWithOtherSpacing)
{
    TDestFixture f("chase  checking");
    f.Lists[akBank] = {QStringLiteral("Chase Checking"), QStringLiteral("Savings")};
    EXPECT_TRUE(EnsureDestination(f.Run, f.State));
    EXPECT_EQ(f.Box, QStringLiteral("Chase Checking"));
    EXPECT_EQ(f.Lines, QStringList{QStringLiteral("Posting to \"Chase Checking\" (the file says \"chase  checking\").")});
    EXPECT_FALSE(f.Header.PillShown);
    EXPECT_FALSE(f.Header.Linked);
    EXPECT_EQ(f.QueueField("ACCOUNT_NAME"), QStringLiteral("Chase Checking"));
    EXPECT_EQ(f.QueueField("QB_ACCOUNT"), QStringLiteral("chase  checking"));
    EXPECT_EQ(f.Send->FieldByName(QStringLiteral("Account_Name")).AsString(), QStringLiteral("Chase Checking"));
    // A second call in the same opening does nothing.
    f.Lines.clear();
    EXPECT_TRUE(EnsureDestination(f.Run, f.State));
    EXPECT_TRUE(f.Lines.isEmpty());
}

// The link says "operating" and the list "Operating": the target is looked up without regard to
// case, and the list's spelling is what reaches the box and the progress line.
TEST(Destination, LinkedAccount)
{
    TDestFixture f("Chase 1234");
    f.Lists[akBank] = {QStringLiteral("Operating")};
    f.Links[QStringLiteral("Chase 1234")] = QStringLiteral("operating");
    EXPECT_TRUE(EnsureDestination(f.Run, f.State));
    EXPECT_EQ(f.Box, QStringLiteral("Operating"));
    EXPECT_TRUE(f.State.AliasHit);
    EXPECT_EQ(f.Header.PillText, QStringLiteral("LINKED"));
    EXPECT_TRUE(f.Header.LinkIconShown);
    EXPECT_EQ(f.Lines, QStringList{QStringLiteral(
                           "Posting to \"Operating\", linked for statements named \"Chase 1234\" (by anna on 3/2/2026).")});
    QString hint;
    // An empty measure function cannot tell a width, so the caption comes back whole and the hint
    // stays empty.
    EXPECT_EQ(DestCaption(false, true, true, f.State.FileAcct, 1000, {}, hint),
              QStringLiteral("BANK ACCOUNT  \u00B7  LINKED FROM \u201CChase 1234\u201D"));
    EXPECT_TRUE(hint.isEmpty());
}

// Four fixtures, each failing the earlier sources so that a later one decides: the list of the
// other kind, the choice of an interrupted send, the dialog, and a cancelled dialog.
TEST(Destination, DeadLinkOtherKindResumeAndDialog)
{
    // The link's target is gone; the other kind holds the name.
    TDestFixture other("Amex Gold");
    other.Lists[akBank] = {QStringLiteral("Operating")};
    // Old Card is in neither list, so the link is dead. The run then falls back on the file's own
    // name, which is missing among the bank accounts but matches a credit card apart from its
    // case.
    other.Lists[akCreditCard] = {QStringLiteral("AMEX GOLD")};
    other.Links[QStringLiteral("Amex Gold")] = QStringLiteral("Old Card");
    EXPECT_TRUE(EnsureDestination(other.Run, other.State));
    EXPECT_EQ(other.Box, QStringLiteral("AMEX GOLD"));
    EXPECT_EQ(other.Lines,
              (QStringList{QStringLiteral("Statements named \"Amex Gold\" were linked to \"Old Card\", which QuickBooks no "
                                          "longer has."),
                           QStringLiteral("QuickBooks has \"AMEX GOLD\" as a credit card, and this statement was sent as a "
                                          "bank account statement.")}));

    // The choice recorded when an interrupted send began, to be created.
    TDestFixture resume("New Savings");
    resume.Lists[akBank] = {QStringLiteral("Operating")};
    // Present but empty, so the read succeeds and finds nothing; leaving the key out would make
    // the list unreadable instead.
    resume.Lists[akCreditCard] = {};
    // In no list, yet accepted, because ResumeCreate says the account was still to be created. It
    // wins over the file's name, New Savings.
    resume.State.ResumeAcct = QStringLiteral("Reserve Savings");
    resume.State.ResumeCreate = true;
    EXPECT_TRUE(EnsureDestination(resume.Run, resume.State));
    EXPECT_EQ(resume.Box, QStringLiteral("Reserve Savings"));
    EXPECT_TRUE(resume.Create);
    EXPECT_TRUE(resume.Header.PillShown);
    EXPECT_EQ(resume.Header.PillText, QStringLiteral("NEW IN QUICKBOOKS"));
    EXPECT_TRUE(resume.Header.PillTone == TDestPillTone::Caution);

    // The dialog: a new account chosen and remembered; then cancelled.
    TDestFixture pick("Payroll 99");
    pick.Lists[akBank] = {QStringLiteral("Operating")};
    pick.Lists[akCreditCard] = {};
    pick.Links[QStringLiteral("Payroll 99")] = QStringLiteral("Gone");
    // The two flags ask for a new account and for the choice to be remembered; their effects show
    // in Create and Remembered.
    pick.Answer = {QStringLiteral("Payroll"), true, true};
    EXPECT_TRUE(EnsureDestination(pick.Run, pick.State));
    EXPECT_EQ(pick.PickedLink, QStringLiteral("Gone"));
    EXPECT_EQ(pick.Box, QStringLiteral("Payroll"));
    EXPECT_TRUE(pick.Create);
    // The new link is stored under the file's name, not under the dead target, so the next
    // statement named Payroll 99 finds Payroll.
    EXPECT_EQ(pick.Remembered, QStringList{QStringLiteral("Payroll 99->Payroll")});
    EXPECT_EQ(pick.Lines.last(), QStringLiteral("A new bank account \"Payroll\" will be created in QuickBooks."));

    TDestFixture cancel("Payroll 99");
    cancel.Lists[akBank] = {};
    cancel.Lists[akCreditCard] = {};
    // False tells the caller not to send. The file's name stays in the box, so nothing half chosen
    // is left behind.
    EXPECT_FALSE(EnsureDestination(cancel.Run, cancel.State));
    EXPECT_EQ(cancel.Lines.last(), QStringLiteral("Not sent: no QuickBooks bank account was chosen for \"Payroll 99\"."));
    EXPECT_EQ(cancel.Box, QStringLiteral("Payroll 99"));
}

// The queue row keeps the choice for a send that resumes later: a row that cannot be written is
// logged and left as it was, and the send-queue row is still written.
TEST(Destination, ARowThatCannotBeWrittenIsLoggedAndLeftAsItWas)
{
    TDestFixture f("Operating");
    f.Lists[akBank] = {QStringLiteral("Operating"), QStringLiteral("Payroll")};
    f.Answer = {QStringLiteral("Payroll"), false, false};
    // Set after the constructor, whose own Post has to succeed; from here on each Post of the
    // queue row fails.
    f.Queue->BeforePost = [](TMemTable &) { throw std::runtime_error("the service did not answer"); };
    ChangeDestination(f.Run, f.State);
    EXPECT_EQ(f.Box, QStringLiteral("Payroll"));
    EXPECT_EQ(f.Logs, QStringList{QStringLiteral("WARN DESTINATION")});
    // Back in browse state, so the failed edit was cancelled and not left open, and the old
    // ACCOUNT_NAME shows again. The box still holds Payroll: the choice counts for this send even
    // though the queue row could not keep it.
    EXPECT_EQ(f.Queue->State(), dsBrowse);
    EXPECT_EQ(f.QueueField("ACCOUNT_NAME"), QStringLiteral("Operating"));
    EXPECT_EQ(f.Send->FieldByName(QStringLiteral("Account_Name")).AsString(), QStringLiteral("Payroll"));
}

// No list is given, so each read fails with "the operation timed out", which the progress line
// turns into a reason in plain words. The send is not held up: the file's account is taken, the
// state counts as resolved and no dialog opens.
TEST(Destination, UnreadableListPostsToTheFilesAccount)
{
    TDestFixture f("Chase 1234");
    EXPECT_TRUE(EnsureDestination(f.Run, f.State));
    EXPECT_TRUE(f.State.Resolved);
    EXPECT_EQ(f.Box, QStringLiteral("Chase 1234"));
    EXPECT_EQ(f.Lines, QStringList{QStringLiteral("Could not read the bank accounts from QuickBooks: QuickBooks did not "
                                                  "answer in time. Posting to \"Chase 1234\", the account the file names.")});
    EXPECT_EQ(f.Logs, QStringList{QStringLiteral("WARN QB_LIST")});
    EXPECT_EQ(f.Picks, 0);
}

// ChangeDestination runs here without an earlier EnsureDestination. It asks through the dialog,
// and the header then shows CHANGED without the link icon, since the account came from the user
// and not from a link.
TEST(Destination, HeaderChange)
{
    TDestFixture f("Operating");
    f.Lists[akBank] = {QStringLiteral("Operating"), QStringLiteral("Payroll")};
    f.Answer = {QStringLiteral("Payroll"), false, false};
    ChangeDestination(f.Run, f.State);
    EXPECT_EQ(f.Box, QStringLiteral("Payroll"));
    EXPECT_TRUE(f.Header.Linked);
    EXPECT_EQ(f.Header.PillText, QStringLiteral("CHANGED"));
    EXPECT_FALSE(f.Header.LinkIconShown);
    EXPECT_EQ(f.Lines, QStringList{QStringLiteral("Posting to \"Payroll\".")});
    // The name that stood in ACCOUNT_NAME before the change, saved here because the chosen account
    // overwrites that field.
    EXPECT_EQ(f.QueueField("QB_ACCOUNT"), QStringLiteral("Operating"));
    // QB_ACCOUNT is filled once: a second change keeps the file's name.
    f.Answer = {QStringLiteral("Operating"), false, false};
    ChangeDestination(f.Run, f.State);
    EXPECT_EQ(f.QueueField("QB_ACCOUNT"), QStringLiteral("Operating"));

    // An unreadable list: the card, nothing changes.
    TDestFixture dead("Operating");
    QStringList cards;
    // The fixture leaves Inform unset, so the case that expects a card supplies it. Title and
    // subtitle are kept; the body text is ignored.
    dead.Run.Inform = [&cards](const QString &title, const QString &subtitle, const QString &) {
        cards << title + QStringLiteral(" / ") + subtitle;
    };
    ChangeDestination(dead.Run, dead.State);
    EXPECT_EQ(cards, QStringList{QStringLiteral("QuickBooks did not answer / The bank account list could not be read")});
    // The same failed read is logged as ACCOUNTS here and as QB_LIST in EnsureDestination, so the
    // log tells which path met it.
    EXPECT_EQ(dead.Logs, QStringList{QStringLiteral("WARN ACCOUNTS")});
    EXPECT_EQ(dead.Box, QStringLiteral("Operating"));
}

// The first flag of DestCaption picks BANK ACCOUNT or CREDIT CARD, the second whether the file's
// name is shown, and the third LINKED FROM in place of THE FILE SAYS.
TEST(Destination, CaptionCutToTheWidth)
{
    // Seven units for each character make the widths easy to work out: the whole caption has 70
    // characters, 490 units, and fits in 2000 but not in 350.
    const auto measure = [](const QString &s) { return int(s.size()) * 7; };
    QString hint;
    const QString file = QStringLiteral("Chase Business Complete Checking 4410");
    const QString wide = DestCaption(false, true, false, file, 2000, measure, hint);
    EXPECT_EQ(wide, QStringLiteral("BANK ACCOUNT  \u00B7  THE FILE SAYS \u201C") + file + QStringLiteral("\u201D"));
    EXPECT_TRUE(hint.isEmpty());
    // Room for 50 characters. The words up to the opening quote take 32, the ellipsis and closing
    // quote 2, so at most 16 characters of the file's name remain. The name is cut, never the
    // words before it, and the hint then gets the whole caption.
    const QString cut = DestCaption(false, true, false, file, 7 * 50, measure, hint);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\u2026\u201D")));
    EXPECT_LE(cut.size(), 50);
    EXPECT_EQ(hint, wide);
    EXPECT_FALSE(cut.contains(QStringLiteral(" \u2026"))) << "trailing blanks go with the cut";
    // At 217 units this is wider than the 100 given and still comes back whole: only a caption
    // with the file's name in it is cut.
    EXPECT_EQ(DestCaption(true, false, false, file, 100, measure, hint),
              QStringLiteral("CREDIT CARD  \u00B7  CLICK TO CHANGE"));
}

// The reason is picked by a phrase found within the error, so the text around it does not matter,
// and both "Timeout" and "timed out" mean no answer in time. HTTP 500 matches no phrase and gets
// the general reason. The reasons end without a full stop because the progress line adds its own.
TEST(Destination, ListErrorReasons)
{
    const struct
    {
        const char *Error;
        const char *Reason;
    } cases[] = {
        {"token refresh failed: invalid_grant", "QuickBooks Online asks for a new sign in for this client"},
        {"QuickBooks has a different company file open.", "QuickBooks has another company file open"},
        {"Request Timeout", "QuickBooks did not answer in time"},
        {"the operation timed out", "QuickBooks did not answer in time"},
        {"HTTP 500", "QuickBooks did not answer the request"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ListErrorReason(QString::fromLatin1(c.Error)), QString::fromLatin1(c.Reason)) << c.Error;
}

}   // namespace
