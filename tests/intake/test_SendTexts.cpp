// The send window's texts made from plain values: captions, hints, the destination line and its
// fitting, account names, ids, and the card wordings that depend on counts.
#include "intake/uSendQueue.h"
#include "intake/uSendTexts.h"

#include "platform/uMemTable.h"
#include "ServerTables.h"

#include <QDateTime>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Checks the wording and small decisions of the send window on plain values, with no window
// involved. One group covers the window's state, captions and the shortened destination line,
// another the account names and ids, and a third the confirmation cards, whose text changes with
// counts and client names. The last test fills a queue table in memory and asks which files were
// already queued or sent. It depends on the ids from the second group, because an id carries the
// time at which its row was queued.
TEST(SendTextsTest, WindowStateFollowsFilesSelectionAndClient)
{
    // The same input is carried through the whole test and only changed fields are set again, so
    // each step builds on the one before. The kind counts are kept consistent by hand: 5 files are
    // 3 Bank and 2 Credit Card, 3 selected are 2 and 1.
    TSendStateInput in;
    in.ComboText = QStringLiteral("Bank Statement");
    TSendState s = SendWindowState(in);
    EXPECT_EQ(s.SendCaption, QStringLiteral("Continue"));
    EXPECT_FALSE(s.SendEnabled);
    // Without a client the line asks for one, even though a statement kind is already chosen in
    // the box.
    EXPECT_EQ(s.DestText, QStringLiteral("Choose the client in the list above"));
    EXPECT_FALSE(s.RemoveEnabled);
    EXPECT_FALSE(s.ClearEnabled);

    in.ClientChosen = true;
    in.ClientName = QStringLiteral("ACME");
    s = SendWindowState(in);
    // With no files in the list the kind comes from the box.
    EXPECT_EQ(s.DestText, QStringLiteral("for ACME  \u00B7  Bank Statement"));
    EXPECT_EQ(s.SendHint, QStringLiteral("Add the statement files first."));

    in.Files = 1;
    in.Card = 1;
    in.Selected = 1;
    in.SelectedCard = 1;
    s = SendWindowState(in);
    EXPECT_EQ(s.SendCaption, QStringLiteral("Continue with 1 file"));
    EXPECT_EQ(s.SendHint, QStringLiteral("Puts this file in the Processing Center for ACME. Then click Send to Cloud there."));
    // The box still says Bank Statement, but the one file is a credit card statement: once there
    // are files, their own kinds decide the text.
    EXPECT_EQ(s.DestText, QStringLiteral("for ACME  \u00B7  Credit Card Statement"));
    EXPECT_TRUE(s.CardChecked);
    EXPECT_FALSE(s.BankChecked);
    EXPECT_EQ(s.RemoveHint, QStringLiteral("Takes this file off the list. It stays in its folder on your computer."));

    in.Files = 5;
    in.Bank = 3;
    in.Card = 2;
    in.Selected = 3;
    in.SelectedBank = 2;
    in.SelectedCard = 1;
    s = SendWindowState(in);
    EXPECT_EQ(s.RemoveCaption, QStringLiteral("Remove 3 files from the list"));
    EXPECT_EQ(s.RemoveShortCaption, QStringLiteral("Remove 3 files"));
    // The selection holds both kinds, so neither choice may appear as checked.
    EXPECT_FALSE(s.CardChecked || s.BankChecked);
    EXPECT_EQ(s.DestKinds, QStringLiteral("3 Bank, 2 Credit Card"));
    // With one kind alone the number is left out; counts appear only when both kinds are present,
    // as in DestKinds above.
    EXPECT_EQ(KindSummaryText(2, 0), QStringLiteral("Bank Statements"));
    EXPECT_EQ(KindSummaryText(0, 3), QStringLiteral("Credit Card Statements"));
}

TEST(SendTextsTest, TheDestinationLosesClientLettersUntilItFits)
{
    // A fixed width per character replaces real font metrics, so the results do not depend on the
    // fonts of the machine.
    const auto width = [](const QString &t) { return int(t.size()) * 10; };   // 10 px a character
    EXPECT_EQ(FitDestText(QStringLiteral("SHORT"), QStringLiteral("Bank Statement"), 1000, width),
              QStringLiteral("for SHORT  \u00B7  Bank Statement"));
    // 300 px leave 294: 29 characters; "for " + name + "…" + 19 = 29 → a name of 5, but never under 6.
    EXPECT_EQ(FitDestText(QStringLiteral("NORTHWIND HARDWARE"), QStringLiteral("Bank Statement"), 300, width),
              QStringLiteral("for NORTHW\u2026  \u00B7  Bank Statement"));
    // 316 px leave 310, or 31 characters. The fixed parts take 24, so 7 remain for the name: NORTH
    // and its two blanks. The blanks are trimmed, which is why this name may end up shorter than
    // six letters.
    EXPECT_EQ(FitDestText(QStringLiteral("NORTH  WIND"), QStringLiteral("Bank Statement"), 316, width),
              QStringLiteral("for NORTH\u2026  \u00B7  Bank Statement"));   // the blank before the cut goes
    EXPECT_TRUE(CaptionFits(179, 216));   // 187.95 rounds to 188, + 28
    // 180 with its 5 percent is 189, and 28 more make 217, one pixel too many for 216.
    EXPECT_FALSE(CaptionFits(180, 216));
}

TEST(SendTextsTest, AccountNamesAndIds)
{
    EXPECT_EQ(AccountNameFromFile(QStringLiteral("/s/Chase 4417^Jan-2026.pdf")), QStringLiteral("Chase 4417"));
    // Only the part after the last ^ is cut off, so an account name may contain the character
    // itself. In the same way x.y.pdf loses its last extension alone.
    EXPECT_EQ(AccountNameFromFile(QStringLiteral("/s/A^B^C.pdf")), QStringLiteral("A^B"));
    EXPECT_EQ(AccountNameFromFile(QStringLiteral("Statement.csv")), QStringLiteral("Statement"));
    EXPECT_EQ(AccountNameFromFile(QStringLiteral("/s/x.y.pdf")), QStringLiteral("x.y"));

    // The user name is put in capitals for the plain letters only, so ü stays small in the
    // expected id.
    const QString id = MakeUniqueId(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 123)), QStringLiteral("joe.Smith-ü"),
                                    QStringLiteral("P-77"), QStringLiteral("abcdefghijABCDEFGHIJ"));
    EXPECT_EQ(id, QStringLiteral("05-03-26--14-07-09-123--JOE.SMITH-ü--P-77--ID--abcdefghijABCDEFGHIJ"));
    // The tail must come back whole from an id whose other parts contain dashes too.
    EXPECT_EQ(TailOf(id), QStringLiteral("abcdefghijABCDEFGHIJ"));

    QSet<QString> tails;
    // 200 draws with no repeat catch a generator that starts over with the same seed on each call.
    for (int i = 0; i < 200; ++i) {
        const QString tail = RandomTail();
        ASSERT_EQ(tail.size(), 20);
        for (QChar c : tail)
            ASSERT_TRUE(c.isDigit() || (c.unicode() < 128 && c.isLetter()));
        tails.insert(tail);
    }
    EXPECT_EQ(tails.size(), 200);
    // Ids made in one millisecond differ in their tails.
    QSet<QString> ids;
    // The loop is fast enough for many of these ids to share a stamp, so the random tail has to
    // keep them apart.
    for (int i = 0; i < 50; ++i)
        ids.insert(NewUniqueId(QStringLiteral("P"), {}));
    EXPECT_EQ(ids.size(), 50);
}

TEST(SendTextsTest, CardWordingsByCount)
{
    EXPECT_EQ(QueuedWhereNextText(1), QStringLiteral("1 statement waits in Statements Queued. Click Send to Cloud (Continue) in "
                                                     "the Processing Center to send it to the Tavrel cloud."));
    EXPECT_TRUE(QueuedWhereNextText(3).startsWith(QStringLiteral("3 statements wait in Statements Queued.")));
    EXPECT_EQ(FirstEntries({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}, true),
              QStringLiteral("a\r\nb\r\nc\r\n...and 2 more"));
    // The flag turns the question from removing the selected files into clearing the whole list,
    // which changes both the button and the card's key.
    EXPECT_EQ(ConfirmRemoveCard({QStringLiteral("a"), QStringLiteral("b")}, true).Yes, QStringLiteral("Clear the list"));
    EXPECT_EQ(ConfirmRemoveCard({QStringLiteral("a")}, true).Key, QStringLiteral("send_clear_list"));
    // One bank file, two card files, three in total; the total is passed separately from the
    // counts by kind.
    const TCardSpec ask = SendAskCard(QStringLiteral("ACME"), 1, 2, 3);
    EXPECT_EQ(ask.Subtitle, QStringLiteral("3 files ready to upload"));
    EXPECT_EQ(ask.Details, QStringLiteral("Client:  ACME\r\nStatement types:  1 Bank, 2 Credit Card\r\nFiles:  3 files"));
    EXPECT_EQ(ask.Yes, QStringLiteral("Yes, send 3 files"));

    // JONES and jones differ only in case and count as one client, so the title says "another
    // client" although two files are listed.
    const TCardSpec wrong = WrongClientCard(QStringLiteral("ACME <b>ROOFING</b>"),
                                            {{QStringLiteral("a.pdf"), QStringLiteral("JONES")}, {QStringLiteral("b.pdf"), QStringLiteral("jones")}},
                                            false);
    EXPECT_EQ(wrong.Title, QStringLiteral("These files may belong to another client"));
    EXPECT_EQ(wrong.Yes, QStringLiteral("Send them anyway"));
    EXPECT_FALSE(wrong.Body.contains(QStringLiteral("<b>")));   // names never make the body markup
    // Details show the name exactly as it is, angle brackets included; the body must not contain
    // it as a tag.
    EXPECT_TRUE(wrong.Details.endsWith(QStringLiteral("Client you chose:  ACME <b>ROOFING</b>")));
    // Files added for another client say so; a list of both kinds names both.
    const TWrongClientHit addedA{QStringLiteral("a.pdf"), QStringLiteral("JONES"), true};
    // The third value tells how the client was found: true when the file was added for that
    // client, false when the file name mentions it.
    const TWrongClientHit addedB{QStringLiteral("b.pdf"), QStringLiteral("Smith"), true};
    const TWrongClientHit namedB{QStringLiteral("b.pdf"), QStringLiteral("Jones"), false};
    // A single file gets its client on a line of its own, while several files get one line each
    // with the reason behind the name. In the mixed case JONES and Jones are again one client, so
    // the singular title stays.
    const struct
    {
        QList<TWrongClientHit> Hits;
        const char *Title;
        const char *BodyStart;
        const char *Details;
    } cases[] = {
        {{addedA}, "This file may belong to another client", "You added the file for JONES, but the client you chose is ACME.",
         "a.pdf\r\nAdded for:  JONES\r\nClient you chose:  ACME"},
        {{addedA, addedB}, "These files may belong to other clients", "You added the files for other clients, but",
         "a.pdf  \u00B7  added for JONES\r\nb.pdf  \u00B7  added for Smith\r\nClient you chose:  ACME"},
        {{addedA, namedB}, "These files may belong to another client",
         "Some of these files were added for JONES and some file names mention that client, but",
         "a.pdf  \u00B7  added for JONES\r\nb.pdf  \u00B7  mentions Jones\r\nClient you chose:  ACME"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        const TCardSpec card = WrongClientCard(QStringLiteral("ACME"), c.Hits, true);
        EXPECT_EQ(card.Title, QString::fromUtf8(c.Title));
        EXPECT_TRUE(card.Body.startsWith(QString::fromUtf8(c.BodyStart))) << card.Body.toStdString();
        EXPECT_EQ(card.Details, QString::fromUtf8(c.Details));
        // With the last argument true the button names the client; the card above passed false and
        // got the general wording.
        EXPECT_EQ(card.Yes, QStringLiteral("Send to ACME anyway"));
        EXPECT_EQ(card.No, QStringLiteral("Go back"));
    }

    const TCardSpec sent = AlreadySentCard(QStringLiteral("ACME"), {{QStringLiteral("a.pdf"), true, QStringLiteral("3/5/2026")},
                                                                    {QStringLiteral("b.pdf"), true, QStringLiteral("3/6/2026")}},
                                           false);
    EXPECT_EQ(sent.Title, QStringLiteral("These files were already sent"));
    // The No button does something here: it offers to take the files off the list, where the
    // wrong-client card just goes back.
    EXPECT_EQ(sent.No, QStringLiteral("Remove from the list"));
    EXPECT_EQ(sent.Details, QStringLiteral("a.pdf  \u00B7  sent on 3/5/2026\r\nb.pdf  \u00B7  sent on 3/6/2026"));
    // The folder's path ends in a slash, and its name must still be shown instead of an empty
    // line.
    EXPECT_EQ(NotStatementsCard({QStringLiteral("/x/notes.docx"), QStringLiteral("/x/Folder/")}, true).Details,
              QStringLiteral("notes.docx\r\nFolder"));
}

} // namespace

namespace {

// The queue rows of the already-sent check: client, file, id (with its stamp), DATE_TIME, SENT.
struct TQueueRowCase
{
    // Text and not a number, so that a row can hold an id with blanks around it, as the last row
    // of the table below does.
    const char *client;
    const char *file;
    QString uniqueId;
    // Left invalid for a row without a DATE_TIME; the table builder then does not set the field.
    QDateTime dateTime;
    bool sent;
};

// The stamp in the id is the queue time that the check reads back. The random tail keeps rows with
// the same stamp distinct.
QString IdAt(const QDateTime &at) { return MakeUniqueId(at, QStringLiteral("JOE"), QStringLiteral("P1"), RandomTail()); }

std::unique_ptr<TMemTable> QueueTable(const std::vector<TQueueRowCase> &rows)
{
    auto t = std::make_unique<TMemTable>();
    // The fields have to be defined before CreateDataSet makes the table, and rows can be added
    // only after that. Each row then needs its own Append and Post.
    AddSendQueueFields(*t);
    t->CreateDataSet();
    for (const TQueueRowCase &r : rows) {
        t->Append();
        t->FieldByName(QStringLiteral("CLIENT_ID")).SetAsString(QString::fromLatin1(r.client));
        t->FieldByName(QStringLiteral("PDF_FILE")).SetAsString(QString::fromLatin1(r.file));
        t->FieldByName(QStringLiteral("UNIQUE_ID")).SetAsString(r.uniqueId);
        // Writing an invalid time would not be the same as an unset field, and the cases need rows
        // that have no DATE_TIME.
        if (r.dateTime.isValid())
            t->FieldByName(QStringLiteral("DATE_TIME")).SetAsDateTime(r.dateTime);
        t->FieldByName(QStringLiteral("SENT")).SetAsBoolean(r.sent);
        t->Post();
    }
    return t;
}

TEST(AlreadySentTest, HitsFollowTheQueueTimeTheSaveTimeAndTheLatestRow)
{
    // A fixed time keeps the expected values exact. It has no fraction below a millisecond, so a
    // time written into an id and read back compares equal.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    const QDateTime tenAgo = now.addSecs(-600);
    const QDateTime dayAgo = now.addDays(-1);
    // twice.pdf has a sent row from about a day ago and a waiting row from ten minutes ago, and
    // the later one decides. stampless.pdf has no time in its id, so its DATE_TIME is used.
    // nothing.pdf has neither and cannot be a hit. The row of client 8 must not count for client
    // 7.
    const auto table = QueueTable({
        {"7", "/s/waiting.pdf", IdAt(tenAgo), {}, false},
        {"7", "/s/resaved.pdf", IdAt(tenAgo), {}, false},
        {"7", "/s/twice.pdf", IdAt(dayAgo), dayAgo.addSecs(3600), true},
        {"7", "/s/twice.pdf", IdAt(tenAgo), {}, false},
        {"7", "/s/stampless.pdf", QStringLiteral("no stamp"), tenAgo, true},
        {"7", "/s/nothing.pdf", QStringLiteral("no stamp"), {}, false},
        {"8", "/s/other-client.pdf", IdAt(tenAgo), {}, false},
        {" 7 ", "/s/resend.pdf", IdAt(tenAgo), {}, false},
    });
    const QStringList files = {QStringLiteral("/s/waiting.pdf"), QStringLiteral("/s/resaved.pdf"), QStringLiteral("/s/twice.pdf"),
                               QStringLiteral("/s/stampless.pdf"), QStringLiteral("/s/nothing.pdf"),
                               QStringLiteral("/s/other-client.pdf"), QStringLiteral("/s/resend.pdf"), QStringLiteral("/s/new.pdf")};
    // Gives the time a file was last saved. For all but resaved.pdf that is a minute before the
    // oldest queue row, so those files have not changed since they were queued.
    const auto saved = [&](const QString &file) {
        if (file.endsWith(QLatin1String("resaved.pdf")))
            return tenAgo.addSecs(121);   // saved again after it was queued: a new file
        return dayAgo.addSecs(-60);
    };
    // The fourth argument names a file that is being sent again on purpose, so its waiting row is
    // not reported.
    const std::vector<TSentHit> hits = FindAlreadySent(*table, 7, files, QStringLiteral("/s/resend.pdf"), saved);
    // In the order of the files list, as are the hits: one entry per file, also for new.pdf, which
    // has no row at all.
    const struct { bool found; bool sent; QDateTime when; } expected[] = {
        {true, false, tenAgo}, {false, false, {}}, {true, false, tenAgo}, {true, true, tenAgo},
        {false, false, {}},    {false, false, {}}, {false, false, {}},    {false, false, {}},
    };
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(hits[size_t(i)].Found, expected[i].found) << files.at(i).toStdString();
        EXPECT_EQ(hits[size_t(i)].Sent, expected[i].sent) << files.at(i).toStdString();
        // The time means something only for a hit, so it is not compared for the other files.
        if (expected[i].found) {
            EXPECT_EQ(hits[size_t(i)].When, expected[i].when) << files.at(i).toStdString();
        }
    }
    // The sent row wins when its DATE_TIME is later than the waiting row's queue time.
    const auto sentLater = QueueTable({{"7", "/s/a.pdf", IdAt(dayAgo), now, true}, {"7", "/s/a.pdf", IdAt(tenAgo), {}, false}});
    const std::vector<TSentHit> later = FindAlreadySent(*sentLater, 7, {QStringLiteral("/s/a.pdf")}, {}, saved);
    EXPECT_TRUE(later[0].Sent);
    EXPECT_EQ(later[0].When, now);
}

} // namespace
