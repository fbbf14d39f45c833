// The suggestion board against tavrel-cloud and tavrel-qbd, every card answered by the hook: a ready
// session with a new rule, a changed rule, a split, a new account shared by two items, a new vendor,
// a check-rule item and an AI alternative. Decisions are saved and read back on "Continue"; Apply
// creates the account and the vendor once and sends one apply; a keyword an existing rule or an
// earlier one starts is left out and nothing is sent for it; Undo puts the rules back. Then the failures: all QuickBooks steps failing (no request), a
// refused apply, and an answer lost after the service stored it (sent again, stored once).

#include "SmartFixture.h"

#include "smart/uSmartApply.h"
#include "smart/uSmartBoard.h"
#include "smart/uSmartDetail.h"

#include "data/uData.h"
#include "platform/uMemTable.h"
#include "rules/uOlderStations.h"
#include "rules/uRuleSessions.h"
#include "rules/uRulesFeatures.h"
#include "ui/uCardLabels.h"
#include "ui/uCardWidgets.h"
#include "ui/uResultCard.h"

#include <QJsonDocument>
#include <QTableWidget>

namespace smarttest {
namespace {

// Gives the eight statement lines the items refer to. A line given a rule id counts as already
// categorized: it gets the account Meals and the debit rule table. Without one it is white and has
// no account.
QList<TSmartRow> JourneyLines()
{
    auto line = [](const char *key, const char *desc, const char *amount, QChar side, qint64 rule = 0) {
        TSmartRow r;
        r.Key = QString::fromLatin1(key);
        r.Desc = QString::fromLatin1(desc);
        // The day is the last digit of the key, so r4 becomes 2026-11-04. This works for the keys
        // r1 to r9 only; a two-digit key would repeat a day or end in 0.
        r.Date = QStringLiteral("2026-11-0") + r.Key.right(1);
        r.Amount = Currency::FromText(QString::fromLatin1(amount));
        r.Side = side;
        r.White = rule == 0;
        if (rule != 0) {
            r.Acc = QStringLiteral("Meals");
            r.RuleID = rule;
            r.RuleTable = QStringLiteral("TV_DEBIT_RULES");
        }
        return r;
    };
    return {line("r1", "KING ARTHUR FLOUR 2231", "-412.5", 'D'),      line("r2", "SQUARE DEPOSIT 1104", "1280.0", 'P'),
            line("r3", "STARBUCKS 88", "-12.75", 'D', 5),              line("r4", "BOBS RED MILL 77", "-88.0", 'D'),
            line("r5", "HARBOR LANDLORD LLC RENT", "-2400.0", 'D'),    line("r6", "PAYMENT KING ARTHUR ONLINE", "-50.0", 'D'),
            line("r7", "CITY WATER DEPT", "-75.0", 'D', 6),          line("r8", "MOBILE ORDER STARBUCKS 12", "-9.40", 'D')};
}

// Fills in the fields of an undecided debit item with one line, and then the given pairs. A pair
// with the same name replaces the default, which is how an item gets another side, source or
// split.
QJsonObject Item(int id, const char *label, const char *rows, std::initializer_list<std::pair<const char *, QJsonValue>> more)
{
    QJsonObject o{{"ID", id},        {"SEQ", id},           {"GROUP_KEY", QString::fromLatin1(label).toUpper()},
                  {"LABEL", label},  {"ROWS_JSON", rows},   {"N_ROWS", 1},
                  {"TOTAL_ABS", 10}, {"SIDE", "D"},         {"SOURCE", "FIRM"},
                  {"CONFIDENCE", "M"}, {"DECISION", QJsonValue::Null}, {"FINAL_JSON", ""},
                  {"SPLIT_JSON", ""}, {"ALT_STATE", ""}};
    for (const auto &m : more)
        o.insert(QLatin1String(m.first), m.second);
    return o;
}

// Items 1 and 2 share the new account and the new vendor. Item 6 is caught by the keyword of item
// 1 and item 8 by the client's STARBUCKS rule, so both may be ticked but are never sent. Item 4
// changes rule 5. Item 7 has no account to post to. The counts checked in the journey follow from
// these roles.
QJsonArray JourneyItems()
{
    return {Item(1, "King Arthur", R"(["r1"])", {{"NEW_NAME", "Baking Ingredients"}, {"NEW_TYPE", "CostOfGoodsSold"},
                                                 {"KEYWORD", "king arthur"}, {"ENTITY", "King Arthur Baking"},
                                                 {"CONFIDENCE", "H"}}),
            Item(2, "Bobs Red Mill", R"(["r4"])", {{"NEW_NAME", "Baking Ingredients"}, {"NEW_TYPE", "CostOfGoodsSold"},
                                                   {"KEYWORD", "BOBS RED MILL"}, {"ENTITY", "King Arthur Baking"}}),
            Item(3, "Square", R"(["r2"])", {{"SIDE", "P"}, {"ACCOUNT", "Meals"}, {"KEYWORD", "SQUARE DEPOSIT"},
                                            {"SOURCE", "SHARED"}, {"ALT_STATE", "D"}, {"ALT_ACCOUNT", "Sales"},
                                            {"ALT_REASON", "Card sales settle as Square deposits."}}),
            Item(4, "Starbucks", R"(["r3"])", {{"ACCOUNT", "Supplies"}, {"CURRENT_ACCOUNT", "Meals"},
                                               {"CURRENT_TABLE", "TV_DEBIT_RULES"}, {"CURRENT_RULE_ID", 5}}),
            Item(5, "Harbor Landlord", R"(["r5"])", {{"ACCOUNT", "Supplies"}, {"KEYWORD", "HARBOR LANDLORD"}, {"SOURCE", "AI"},
                                                     {"SPLIT_JSON", R"({"v":"1000","then":"Supplies","else":"Meals"})"}}),
            Item(6, "King Arthur Online", R"(["r6"])", {{"ACCOUNT", "Meals"}, {"KEYWORD", "PAYMENT KING ARTHUR"}}),
            Item(7, "City Water", R"(["r7"])", {{"REASON", "Check this rule: water is no meal."}, {"CURRENT_ACCOUNT", "Meals"},
                                                {"CURRENT_TABLE", "TV_DEBIT_RULES"}, {"CURRENT_RULE_ID", 6}}),
            // a new rule whose keyword the client's STARBUCKS rule would take: left out of the apply
            Item(8, "Mobile Starbucks", R"(["r8"])", {{"ACCOUNT", "Supplies"}, {"KEYWORD", "MOBILE STARBUCKS"}})};
}

class SmartBoardJourney : public SmartFixture
{
protected:
    void SetUp() override
    {
        SmartFixture::SetUp();
        AddChart();
        AcceptTermsHere();
        // the client's keyword rules, on the service and in memory as the review has them
        TMemTable &debitRules = *Module.Module().Table_Debit_Rules_Mem;
        // The ids 5 and 6 are the ones the lines and items name as their current rules. Each rule
        // is written to the service and to the table in memory with the same id, word and account;
        // if the two copies differed, the change and the undo would concern another rule than the
        // one on screen.
        for (const auto &[id, word] : {std::pair{5, "STARBUCKS"}, std::pair{6, "CITY WATER"}}) {
            Control(QStringLiteral("/__test/rules/row"),
                    QJsonObject{{"partner", kPartner},
                                {"table", "TV_DEBIT_RULES"},
                                {"row", QJsonObject{{"ID", id}, {"CLIENT_ID", kClient}, {"WORD", word}, {"RULE_NAME", word},
                                                    {"ACCOUNT", "Meals"}}}});
            debitRules.Append();
            debitRules.FieldByName("ID").SetAsInteger(id);
            debitRules.FieldByName("CLIENT_ID").SetAsLargeInt(kClient);
            debitRules.FieldByName("WORD").SetAsString(QString::fromLatin1(word));
            debitRules.FieldByName("ACCOUNT").SetAsString(QStringLiteral("Meals"));
            debitRules.Post();
        }
        // Stores a finished session directly, so the window opens on it without a run of
        // suggestions. The id in the answer is kept for checking the status and the history later.
        Session = Control(QStringLiteral("/__test/smart/ready"), QJsonObject{{"partner", kPartner},
                                                                             {"client_id", kClient},
                                                                             {"title", kTitle},
                                                                             {"kind", "SMART"},
                                                                             {"items", JourneyItems()}})
                      .object()
                      .value("session")
                      .toString();
        ASSERT_FALSE(Session.isEmpty());
    }
    // Opens the window on the stored session ("Continue") and runs drive on its board.
    bool OpenBoard(std::function<int(TfSmart &, TSmartBoard &)> drive)
    {
        // The window is opened modally, so the test gets its turn only inside this hook: the call
        // for the window itself runs drive, and the calls for the cards shown meanwhile are
        // answered below. The function is captured by copy because the hook stays installed after
        // this method returns.
        SetCardAnswerHook([this, drive](const TCardShowing &card) -> std::optional<int> {
            Cards << card.Title;
            if (card.Key == QLatin1String(kSmartWindowKey)) {
                auto &w = *static_cast<TfSmart *>(card.Window);
                // Waits until loading has ended in either the board or the message page. If
                // neither comes, the window is rejected, so the test fails instead of hanging.
                if (!WaitFor([&] { return w.FPage == spBoard || w.FPage == spMessage; }))
                    return int(QDialog::Rejected);
                EXPECT_EQ(w.FPage, spBoard);
                return drive(w, SmartBoardOf(w));
            }
            // The question about the industry has no part in these tests and is dismissed. It is
            // still listed in Cards, as every card is.
            if (card.Key == QLatin1String(kIndustryPickKey))
                return QDialog::Rejected;
            Snap(card.Window, CardPictureName(QStringLiteral("card_"), card.Title));
            return 1;   // "Continue", "Undo", "Got it", ...
        });
        // The result is true when the window was closed as accepted and false when the user
        // finished later, which the tests check from outside.
        return OpenSmartCategorize(kClient, kClientName, kTitle, JourneyLines(), false, skSmart);
    }
    // Looks an item up by its id, so the tests do not depend on the order of the list. The callers
    // use the result as an index at once, so the id has to be one of those in JourneyItems.
    static int Index(const TSmartBoard &b, qint64 id)
    {
        for (int i = 0; i < b.M.Items.Items.size(); ++i)
            if (b.M.Items.Items[i].ID == id)
                return i;
        return -1;
    }
    // Counts request bodies, not occurrences: a body that has the tag twice adds one. It covers
    // all the bodies recorded so far, so a test that wants only its own takes a count beforehand.
    int CountBodies(const char *tag)
    {
        int n = 0;
        for (const QByteArray &body : Qbd.RequestBodies())
            n += body.contains(tag) ? 1 : 0;
        return n;
    }

    QString Session;
    // Titles in the order shown. The list is not emptied between two openings of the board within
    // one test.
    QStringList Cards;
};

TEST_F(SmartBoardJourney, DecideSaveContinueApplyAndUndo)
{
    // first visit: decide, then "Finish later"
    EXPECT_FALSE(OpenBoard([&](TfSmart &w, TSmartBoard &b) {
        EXPECT_EQ(w.FSession, Session);
        EXPECT_TRUE(b.M.Items.Items[Index(b, 1)].Ticked()) << "high confidence";
        Snap(&w, "journey_board");
        // Item 1 is ticked already by its high confidence and item 3 is ticked by taking its
        // alternative below. Only item 7 stays undecided.
        for (qint64 id : {2, 4, 5, 6, 8})
            b.SetItemTick(Index(b, id), true);
        b.SelectItem(Index(b, 3));
        b.FDetail->UseAlternativeClick();
        EXPECT_EQ(b.M.Items.Items[Index(b, 3)].FinAccount, "Sales");
        EXPECT_TRUE(b.M.Items.Items[Index(b, 3)].Ticked());
        EXPECT_FALSE(b.M.Items.Items[Index(b, 7)].Ticked()) << "a check-rule item has no account to tick";
        b.SetTab(kTabExisting);
        Snap(&w, "journey_existing_rules");
        // Finishing later saves and closes the window, so the result is read after it. The session
        // stays READY and can be opened again.
        b.FinishLater();
        return w.result();
    }));
    EXPECT_EQ(SessionStatus(Session), "READY");
    QString error;
    // Reads the session from the service itself, so the check does not rely on anything the window
    // still holds.
    const auto stored = ReadSmartSession(Session, error);
    ASSERT_TRUE(stored);
    for (const QJsonValue &v : stored->value("items").toArray()) {
        const QJsonObject it = v.toObject();
        const int id = it.value("ID").toInt();
        if (id == 3) {
            // The flag for the alternative is stored with the final values. Without it the second
            // visit could not show that the account Sales came from there.
            EXPECT_TRUE(it.value("FINAL_JSON").toString().contains("\"alt\":true")) << it.value("FINAL_JSON").toString().toStdString();
        }
        if (id == 7) {
            EXPECT_TRUE(it.value("DECISION").isNull());
        } else {
            EXPECT_TRUE(QStringList({"A", "C"}).contains(it.value("DECISION").toString())) << id;
        }
    }

    // second visit: the decisions come back; apply; undo
    const int accountsBefore = CountBodies("<AccountAddRq");
    EXPECT_TRUE(OpenBoard([&](TfSmart &w, TSmartBoard &b) {
        const TSmartItem &square = b.M.Items.Items[Index(b, 3)];
        EXPECT_TRUE(square.UsingAlt);
        EXPECT_EQ(square.FinAccount, "Sales");
        for (qint64 id : {1, 2, 3, 4, 5, 6, 8})
            EXPECT_TRUE(b.M.Items.Items[Index(b, id)].Ticked()) << id;
        // Seven items are ticked. Item 4 changes a rule and the other six would each create one.
        // The caption still counts items 6 and 8, which the apply leaves out afterwards.
        EXPECT_EQ(b.FBApply->text(), "Create 6, change 1");
        b.ApplyGoClick();
        EXPECT_EQ(w.FPage, spApply);
        Snap(&w, "journey_apply");
        b.FApply->ApplyClick();
        EXPECT_EQ(w.FPage, spDone);
        EXPECT_EQ(b.FApply->FDoneCard->Title->text(), "Done. The statement uses the new rules");
        // The two left-out items name different causes: item 6 the keyword that item 1 brings in
        // with this same apply, item 8 a rule the client already had.
        const QString leftOut = b.FApply->FDoneCard->Status->text();
        EXPECT_TRUE(leftOut.contains("King Arthur Online:  Not saved: the rule \"KING ARTHUR\"")) << leftOut.toStdString();
        EXPECT_TRUE(leftOut.contains("Mobile Starbucks:  Not saved: the rule \"STARBUCKS\" already starts these words"))
            << leftOut.toStdString();
        const QTableWidget &changed = *b.FApply->FDoneCard->List;
        for (int r = 0; r < changed.rowCount(); ++r) {
            for (int c = 0; c < changed.columnCount(); ++c) {
                if (const QTableWidgetItem *cell = changed.item(r, c)) {
                    EXPECT_FALSE(cell->text().contains("MOBILE STARBUCKS")) << "not among what changed";
                }
            }
        }
        Snap(&w, "journey_done");
        EXPECT_EQ(SessionStatus(Session), "APPLIED");
        // what the service stored for the session: the four new rules and the changed one, no rule for
        // the words an existing rule takes
        QString error;
        const auto history = ReadRulesHistory(kClient, Session, 50, error);
        EXPECT_TRUE(history) << error.toStdString();
        // A plain condition guards the history, because a fatal assertion returns without a value
        // and cannot be used in a lambda that returns an int.
        if (history) {
            // Items 1, 2, 3 and 5 add a rule and item 4 changes one, which makes five.
            EXPECT_EQ(history->size(), 5);
            const QByteArray stored = QJsonDocument(*history).toJson(QJsonDocument::Compact);
            EXPECT_FALSE(stored.contains("MOBILE STARBUCKS")) << stored.toStdString();
            EXPECT_TRUE(stored.contains("BOBS RED MILL")) << stored.toStdString();
        }
        // The question before the undo is a card too. The hook answers it with 1, so the call
        // returns with the rules already put back.
        b.FApply->UndoSmartSession();
        EXPECT_EQ(b.FApply->FDoneCard->Title->text(), "Undone");
        Snap(&w, "journey_undone");
        w.done(QDialog::Accepted);
        return w.result();
    }));
    EXPECT_EQ(SessionStatus(Session), "UNDONE");
    // Counted after both visits and the undo: one apply in all, so neither finishing later nor
    // undoing sends another.
    EXPECT_EQ(Calls(QStringLiteral("/v1/rules/apply")), 1);
    const QJsonObject apply = LastBody(QStringLiteral("/v1/rules/apply"));
    EXPECT_EQ(apply.value("session").toString(), Session);
    // Six items would have created a rule, less the two left out.
    EXPECT_EQ(apply.value("add").toArray().size(), 4);   // 1, 2, 3 and the split
    for (const QJsonValue &add : apply.value("add").toArray())
        EXPECT_NE(add["ref"].toString(), "i8") << "nothing is sent for a keyword an existing rule takes";
    EXPECT_EQ(apply.value("change").toArray().size(), 1);
    EXPECT_EQ(apply.value("accounts_created").toArray().size(), 1);
    EXPECT_EQ(CountBodies("<AccountAddRq") - accountsBefore, 1) << "the shared new account is made once";
    EXPECT_EQ(CountBodies("<VendorAddRq"), 1) << "the shared new vendor is added once";
    EXPECT_TRUE(Cards.contains("Undo all of this?"));
}

TEST_F(SmartBoardJourney, ARefusedApplyAndQuickBooksFailingSaveNothing)
{
    EXPECT_TRUE(OpenBoard([&](TfSmart &w, TSmartBoard &b) {
        // only the items that need QuickBooks, with QuickBooks gone
        for (TSmartItem &it : b.M.Items.Items)
            it.Decision = QChar();
        // With the other decisions cleared, just the two items remain that need the new account
        // and the new vendor.
        b.SetItemTick(Index(b, 1), true);
        b.SetItemTick(Index(b, 2), true);
        // With another company file open the steps in QuickBooks fail. Both ticked items depend on
        // them, so nothing is left to save and the service must not be asked at all.
        UseClientFile(QStringLiteral("Another Company.qbw"));
        b.ApplyGoClick();
        b.FApply->ApplyClick();
        EXPECT_EQ(w.FPage, spApply);
        EXPECT_EQ(b.FApply->FApplyCard->Status->text(),
                  "Nothing was saved: Nothing could be applied: the new accounts or names were not created.");
        Snap(&w, "journey_apply_nothing");
        EXPECT_EQ(Calls(QStringLiteral("/v1/rules/apply")), 0) << "no request without anything to save";

        // the service refuses the apply
        UseClientFile(QString());
        for (TSmartItem &it : b.M.Items.Items)
            it.Decision = QChar();
        // Neither item needs a new account or vendor, so this apply gets as far as the service.
        // Item 6 can be saved this time: item 1, whose keyword would have caught it, is no longer
        // ticked.
        b.SetItemTick(Index(b, 4), true);
        b.SetItemTick(Index(b, 6), true);
        Control(QStringLiteral("/__test/rules/apply-fail"), QJsonObject{{"partner", kPartner}, {"after", 0}});
        b.FApply->ApplyClick();
        EXPECT_EQ(w.FPage, spApply);
        // The refusal keeps the user on the apply page with the reason, and the same button can be
        // pressed again for the next attempt.
        EXPECT_TRUE(b.FApply->FApplyCard->Status->text().startsWith("Nothing was saved: "));
        Snap(&w, "journey_apply_refused");
        EXPECT_NE(SessionStatus(Session), "APPLIED");

        // the answer lost after the service stored it: "Try again" sends the same request, stored once
        Control(QStringLiteral("/__test/apply-drop"), QJsonObject{{"count", 1}});
        // The refused attempts above are counted as well, so the next check works with the
        // difference.
        const int before = Calls(QStringLiteral("/v1/rules/apply"));
        b.FApply->ApplyClick();
        EXPECT_EQ(w.FPage, spDone);
        const QJsonArray calls = Requests(QStringLiteral("/v1/rules/apply"));
        // One call whose answer is lost and one repeat, sent after the hook has answered the
        // connection card with 1.
        EXPECT_EQ(calls.size(), before + 2);
        // The repeat has to be the same request to the last field. A body built anew could differ
        // and be taken for a second apply.
        EXPECT_EQ(calls.at(calls.size() - 1).toObject().value("body"), calls.at(calls.size() - 2).toObject().value("body"));
        w.done(QDialog::Accepted);
        return w.result();
    }));
    EXPECT_EQ(SessionStatus(Session), "APPLIED");
    QString error;
    const auto history = ReadRulesHistory(kClient, Session, 50, error);
    ASSERT_TRUE(history);
    // Item 6 adds a rule and item 4 changes one. Four entries would mean that the repeated request
    // had been stored again.
    EXPECT_EQ(history->size(), 2) << "the new and the changed rule, each stored once";
    EXPECT_TRUE(Cards.contains("Can't reach the Tavrel cloud"));
}

// "Finish later" when the service no longer takes the decisions: the window still closes, and says so.
TEST_F(SmartBoardJourney, AFinalSaveThatFailsIsToldAndTheWindowCloses)
{
    EXPECT_FALSE(OpenBoard([&](TfSmart &w, TSmartBoard &b) {
        b.SetItemTick(Index(b, 2), true);
        // The status is changed while the board is open and has an unsaved tick, so the save made
        // by the close is the one that is refused.
        Control(QStringLiteral("/__test/smart"), QJsonObject{{"partner", kPartner}, {"session", Session}, {"status", "CANCELLED"}});
        b.FinishLater();
        // The unsaved marks stay, which shows that the failed save was not taken for a success.
        EXPECT_TRUE(b.M.Items.AnyDirty()) << "nothing was saved";
        return w.result();
    }));
    EXPECT_TRUE(Cards.contains("Your latest choices were not saved"));
    // The message is the last card: the window closes after it without asking anything more.
    EXPECT_EQ(Cards.last(), "Your latest choices were not saved");
}

// The older computers are asked about for every accepted split, also one whose item changes the
// client's existing rule.
TEST_F(SmartBoardJourney, AnAcceptedSplitOnAChangedRuleAsksAboutOlderComputers)
{
    // What is known about the stations is kept between tests, so it is cleared here and again at
    // the end; otherwise this station would bring its card up in later tests.
    ResetOlderStationsForTests();
    Control(QStringLiteral("/__test/stations"),
            QJsonObject{{"partner", kPartner},
                        {"stations", QJsonArray{QJsonObject{{"ws", "17"}, {"ver", "2.26.9.40"},
                                                            {"last", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}}}}});
    // Asks the service again, since the station was added only now. The check after it stops the
    // test if the station is not seen, because the card expected at the end could then never
    // appear.
    GetRulesFeatures(true);
    ASSERT_FALSE(StationsWithoutAdvRules().isEmpty());
    EXPECT_TRUE(OpenBoard([&](TfSmart &w, TSmartBoard &b) {
        for (TSmartItem &it : b.M.Items.Items)
            it.Decision = QChar();
        TSmartItem &starbucks = b.M.Items.Items[Index(b, 4)];   // changes the client's STARBUCKS rule
        // An item that changes a keyword rule counts as having one, which is the case this test is
        // about: the split sits on a change and not on a new rule.
        EXPECT_TRUE(b.M.Items.HasKeywordRule(starbucks));
        // The split is written into the item by hand, since the stored item 4 has none. It is
        // complete before the tick, so the accepted item already carries it when the apply starts.
        starbucks.HasSplit = true;
        starbucks.SplitV = Currency::FromText(QStringLiteral("100"));
        starbucks.SplitThen = QStringLiteral("Supplies");
        starbucks.SplitElse = QStringLiteral("Meals");
        b.SetItemTick(Index(b, 4), true);
        b.ApplyGoClick();
        b.FApply->ApplyClick();
        w.done(QDialog::Accepted);
        return w.result();
    }));
    EXPECT_TRUE(Cards.contains("Some computers still use an older Tavrel")) << qPrintable(Cards.join('|'));
    ResetOlderStationsForTests();
}

} // namespace
} // namespace smarttest
