// The advanced rules list's changes and the history's undo against the cloud stand-in: a reorder
// and a delete each sent as one session and listed in the history, and the service's answers for
// a change made since behind the history's back ("removed since", "already removed", "its number
// is in use again"), in the words the History tab shows.
#include "../rules/PostingDecides.h"
#include "../rules/RuleCloud.h"

#include "rules/uAdvRulesTable.h"
#include "rules/uRuleDef.h"
#include "rules/uRuleSessions.h"
#include "rules/uRulesFeatures.h"
#include "rules_screen/uRulesAdvancedBox.h"
#include "rules_screen/uRulesAdvancedHistory.h"
#include "rules_screen/uRulesAdvancedHistoryTab.h"
#include "rules_screen/uRulesAdvancedList.h"
#include "rules_screen/uRulesAdvancedLogic.h"
#include "rules_screen/uRulesGrid.h"

#include "Artifacts.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uMessageCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QStandardItemModel>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>

#include "bridge/uBridgeClient.h"
#include "bridge/uBridgeTable.h"

using namespace rulecloud;

namespace {

class RulesAdvancedCloud : public RuleCloudTest
{
protected:
    static QJsonObject AdvRow(const QString &name, int priority)
    {
        return QJsonObject{{"CLIENT_ID", 4},      {"SIDE", "D"},   {"NAME", name},        {"PRIORITY", priority},
                           {"ACTIVE", true},      {"KEYWORD", name.toUpper()}, {"ACCOUNT", "Fuel"},
                           {"ELSE_ACCOUNT", QJsonValue::Null}, {"DEF", "{}"}, {"ORIGIN", "M"}};
    }
    // A debit rule the list can read: its definition a keyword rule's, posting to Fuel.
    static QJsonObject ListRow(const QString &name, int priority, bool first = false)
    {
        TAdvRule rule = NewKeywordAdvRule(TRuleSide::rsDebit, name.toUpper());
        rule.ThenA.Present = true;
        rule.ThenA.Account = QStringLiteral("Fuel");
        rule.ThenA.NoEntity = true;
        rule.First = first;
        QJsonObject row = AdvRow(name, priority);
        row.insert("DEF", BuildRuleDef(rule));
        return row;
    }
    // Adds the rules in one session; answers their IDs in order.
    static QList<qint64> Add(const QString &session, const QList<QJsonObject> &rows)
    {
        QJsonArray add;
        for (const QJsonObject &row : rows)
            add.append(QJsonObject{{"partner", kPartner}, {"table", "TV_ADV_RULES"}, {"row", row}});
        QJsonObject answer;
        QString error;
        EXPECT_TRUE(ApplyRulesOnServer(QJsonObject{{"session", session}, {"kind", "MANUAL"}, {"client_id", 4},
                                                   {"title", "Advanced rule added"}, {"add", add}},
                                       answer, error))
            << error.toStdString();
        QList<qint64> ids;
        TTVBridgeTable *table = AdvRulesTable();
        for (const QJsonObject &row : rows)
            if (table->Locate(QStringLiteral("NAME"), row.value("NAME").toString(), {}))
                ids << table->FieldByName(QStringLiteral("ID")).AsLargeInt();
        return ids;
    }
    static QList<THistoryEntry> History(const QString &session = {})
    {
        QString error;
        const std::optional<QJsonArray> rows = ReadRulesHistory(4, session, 400, error);
        EXPECT_TRUE(rows.has_value()) << error.toStdString();
        QList<THistoryEntry> entries;
        for (const QJsonValue &v : rows.value_or(QJsonArray()))
            entries << HistoryEntryFromJson(v.toObject());
        return entries;
    }
    static QString UndoOneWhy(qint64 historyId)
    {
        QJsonObject answer;
        QString error;
        EXPECT_TRUE(UndoRulesOnServer(QString(), {historyId}, answer, error)) << error.toStdString();
        EXPECT_EQ(answer.value("undone").toInt(), 0);
        return answer.value("skipped").toArray().first().toObject().value("why").toString();
    }
};

TEST_F(RulesAdvancedCloud, ReorderAndDeleteAreOneSessionEachAndUndoable)
{
    const QList<qint64> ids = Add(QStringLiteral("MADD"), {AdvRow("Shell", 50), AdvRow("Chevron", 50)});
    ASSERT_EQ(ids.size(), 2);
    // Moving Chevron (the second of a tie) up: it keeps 50, Shell gets 51.
    const TAdvReorder order = ReorderPriorities(50, 50, true);
    QJsonObject answer;
    QString error;
    ASSERT_TRUE(ApplyRulesOnServer(AdvReorderRequest(NewSessionId(QStringLiteral("M")), 4, ids[1], order.Moved, ids[0],
                                                     order.Neighbour),
                                   answer, error))
        << error.toStdString();
    TTVBridgeTable *table = AdvRulesTable();
    ASSERT_TRUE(table->Locate(QStringLiteral("ID"), ids[0], {}));
    EXPECT_EQ(table->FieldByName(QStringLiteral("PRIORITY")).AsInteger(), 51);

    const QString deleteSession = NewSessionId(QStringLiteral("M"));
    ASSERT_TRUE(ApplyRulesOnServer(AdvDeleteRequest(deleteSession, 4, ids[1]), answer, error)) << error.toStdString();
    EXPECT_FALSE(table->Locate(QStringLiteral("ID"), ids[1], {}));

    // The reorder is one session of two changes, the delete one of one.
    const QList<THistoryEntry> all = History();
    ASSERT_GE(all.size(), 5);
    EXPECT_EQ(HistoryRowCells(all[0])[2], QStringLiteral("Removed"));
    EXPECT_EQ(HistoryRowCells(all[0])[3], QStringLiteral("Advanced rule:  CHEVRON"));
    EXPECT_EQ(all[1].SessionID, all[2].SessionID);
    EXPECT_NE(all[0].SessionID, all[1].SessionID);
    EXPECT_EQ(History(deleteSession).size(), 1);

    // Undoing the delete's session brings the rule back with its own ID.
    ASSERT_TRUE(UndoRulesOnServer(deleteSession, {}, answer, error)) << error.toStdString();
    EXPECT_EQ(answer.value("undone").toInt(), 1);
    EXPECT_TRUE(table->Locate(QStringLiteral("ID"), ids[1], {}));
}

TEST_F(RulesAdvancedCloud, ChangesMadeBehindTheHistoryAreNeverOverwritten)
{
    const QList<qint64> ids = Add(QStringLiteral("MADD"), {AdvRow("Shell", 10), AdvRow("Texaco", 20), AdvRow("Mobil", 30)});
    ASSERT_EQ(ids.size(), 3);
    QJsonObject answer;
    QString error;
    ASSERT_TRUE(ApplyRulesOnServer(AdvReorderRequest(QStringLiteral("MREORDER"), 4, ids[1], 10, ids[0], 20), answer, error));
    ASSERT_TRUE(ApplyRulesOnServer(AdvDeleteRequest(QStringLiteral("MDEL"), 4, ids[2]), answer, error));
    const auto entryOf = [](const QList<THistoryEntry> &entries, const QString &action, const QString &word) -> qint64 {
        for (const THistoryEntry &e : entries)
            if (e.Action == action && (e.NewWord == word || e.OldWord == word))
                return e.ID;
        return qint64(0);
    };
    const QList<THistoryEntry> entries = History();
    const qint64 changedTexaco = entryOf(entries, QStringLiteral("U"), QStringLiteral("TEXACO"));
    const qint64 removedMobil = entryOf(entries, QStringLiteral("D"), QStringLiteral("MOBIL"));
    ASSERT_NE(changedTexaco, 0);
    ASSERT_NE(removedMobil, 0);

    // Another program removes Texaco and stores a new rule under Mobil's old number.
    Control(QStringLiteral("/__test/rules/row"),
            QJsonObject{{"partner", kPartner}, {"table", "TV_ADV_RULES"}, {"row", QJsonObject{{"ID", ids[1]}}}, {"remove", true}});
    QJsonObject squatter = AdvRow("Arco", 40);
    squatter.insert("ID", ids[2]);
    Control(QStringLiteral("/__test/rules/row"), QJsonObject{{"partner", kPartner}, {"table", "TV_ADV_RULES"}, {"row", squatter}});

    EXPECT_EQ(UndoOneWhy(changedTexaco), QStringLiteral("removed since"));
    EXPECT_EQ(UndoOneWhy(removedMobil), QStringLiteral("its number is in use again"));
    EXPECT_EQ(HistorySkippedOneText(QStringLiteral("removed since")).section(QLatin1Char('\r'), 0, 0),
              QStringLiteral("Tavrel did not undo this change, because it was removed after this change."));
    EXPECT_EQ(HistorySkipWords(QStringLiteral("its number is in use again")), QStringLiteral("another rule took its place"));

    // A rule added, then removed behind the history: undoing its insert finds it already removed.
    const QList<qint64> gulf = Add(QStringLiteral("MGULF"), {AdvRow("Gulf", 50)});
    ASSERT_EQ(gulf.size(), 1);
    Control(QStringLiteral("/__test/rules/row"),
            QJsonObject{{"partner", kPartner}, {"table", "TV_ADV_RULES"}, {"row", QJsonObject{{"ID", gulf[0]}}}, {"remove", true}});
    EXPECT_EQ(UndoOneWhy(entryOf(History(), QStringLiteral("I"), QStringLiteral("GULF"))), QStringLiteral("already removed"));
}

// The list's own Move and Delete on the debit page: a tie broken toward the side asked for, the
// first row up and the last row down doing nothing, no move while a search is in force, "Keep it"
// sending nothing, and each change one session with its note.
TEST_F(RulesAdvancedCloud, TheListMovesAndDeletesItsRules)
{
    const QList<qint64> ids = Add(QStringLiteral("MADD"), {ListRow("Shell", 20), ListRow("Chevron", 20), ListRow("Texaco", 30)});
    ASSERT_EQ(ids.size(), 3);
    QList<TAdvChangeNote> notes;
    AdvChangeNoteHook() = [&](const TAdvChangeNote &note) { notes << note; };
    QStringList titles;
    QList<int> answers;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), CardPictureName(QStringLiteral("card_adv_"), card.Title)));
        return answers.isEmpty() ? 2 : answers.takeFirst();
    });
    TRulesAdvancedList &list = RulesAdvancedList();
    list.Reload(4);
    const auto names = [&] {
        QStringList shown;
        for (const TAdvListRow &row : list.Rows(2))
            shown << row.NameMeasured;
        return shown;
    };
    ASSERT_EQ(names(), (QStringList{"Shell", "Chevron", "Texaco"}));
    const int sessions = History().size();

    EXPECT_EQ(MoveAdvRule(2, 0, true), -1);
    EXPECT_EQ(MoveAdvRule(2, 2, false), -1);
    list.SetSearch(2, QStringLiteral("chevron"));
    EXPECT_EQ(MoveAdvRule(2, 0, true), -1) << "no move while searching";
    list.SetSearch(2, QString());
    EXPECT_EQ(History().size(), sessions) << "nothing was sent";

    EXPECT_EQ(MoveAdvRule(2, 1, true), 0);
    EXPECT_EQ(names(), (QStringList{"Chevron", "Shell", "Texaco"}));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].Title, QStringLiteral("Order changed"));
    EXPECT_EQ(notes[0].Line, QStringLiteral("Tavrel now checks ") + QChar(1) + "Chevron" + QChar(1) + " before " + QChar(1) + "Shell"
                                 + QChar(1) + ".");
    EXPECT_EQ(notes[0].Facts, QStringLiteral("client=4; side=debit; kind=advanced; order; rule=%1; other=%2; changed=order; "
                                             "where=rules_window")
                                  .arg(ids[1])
                                  .arg(ids[0]));
    EXPECT_EQ(MoveAdvRule(2, 1, false), 2);
    EXPECT_EQ(names(), (QStringList{"Chevron", "Texaco", "Shell"}));
    QList<THistoryEntry> history = History();
    ASSERT_EQ(history.size(), sessions + 4);
    EXPECT_EQ(history[0].SessionID, history[1].SessionID);
    EXPECT_EQ(history[2].SessionID, history[3].SessionID);
    EXPECT_NE(history[0].SessionID, history[2].SessionID);

    // Delete: "Keep it" sends nothing; "Delete rule" removes it in a session of its own.
    EXPECT_FALSE(DeleteAdvRule(2, 1));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Delete this advanced rule?")});
    EXPECT_EQ(History().size(), sessions + 4);
    answers = {CardResult::Yes};
    EXPECT_TRUE(DeleteAdvRule(2, 1));
    EXPECT_EQ(names(), (QStringList{"Chevron", "Shell"}));
    history = History();
    ASSERT_EQ(history.size(), sessions + 5);
    EXPECT_EQ(HistoryRowCells(history[0])[2], QStringLiteral("Removed"));
    ASSERT_EQ(notes.size(), 3);
    EXPECT_TRUE(notes[2].Removed);
    EXPECT_EQ(notes[2].Line, QStringLiteral("The rule ") + QChar(1) + "Texaco" + QChar(1) + " is deleted. Tavrel does not use it now.");

    // A refused request: the service's card, the list as it was.
    titles.clear();
    Script(QStringLiteral("/v1/rules/apply"), QStringLiteral("POST"), {QJsonObject{{"status", 500}, {"body", "{\"error\":\"down\"}"}}});
    EXPECT_EQ(MoveAdvRule(2, 0, false), -1);
    EXPECT_EQ(names(), (QStringList{"Chevron", "Shell"}));
    EXPECT_EQ(notes.size(), 3);
    EXPECT_FALSE(titles.isEmpty()) << "the failure is shown";
    AdvChangeNoteHook() = {};
    SetCardAnswerHook({});
}

// The box above the debit page's grid, over the list as the service holds it: none (the grid as
// designed, the stand-alone link), three rows, more rules than three with room below the grid's
// whole rows, a search (no move links), and a rule used first with markup in its name. The grid
// looks as the window's does and holds keyword rules. Pictures of each under
// build/artifacts/rules/.
// The list reloaded after a rule came in (saved, moved, undone, another person's) is what the
// posting goes by from then on: it reads the client's advanced rules again.
TEST_F(RulesAdvancedCloud, APostingAfterTheListReloadedGoesByTheRulesItShows)
{
    const TPostingDecides posting(4, QStringLiteral("SHELL 1234"), "-40.00");
    RulesAdvancedList().Reload(4);
    EXPECT_EQ(posting.Account(), QString());
    ASSERT_EQ(Add(QStringLiteral("MADD"), {ListRow("Shell", 50)}).size(), 1);
    RulesAdvancedList().Reload(4);
    EXPECT_EQ(posting.Account(), QStringLiteral("Fuel"));
}

TEST_F(RulesAdvancedCloud, TheBoxAboveTheKeywordGrid)
{
    QWidget panel;
    panel.resize(1095, 520);
    auto *grid = new QTableView(&panel);
    StyleRulesGrid(grid);
    QStandardItemModel keywords(0, 4);
    keywords.setHorizontalHeaderLabels({RuleColumnTitle(QStringLiteral("RULE_NAME")), RuleColumnTitle(QStringLiteral("WORD")),
                                        RuleColumnTitle(QStringLiteral("ACCOUNT")), RuleColumnTitle(QStringLiteral("VENDOR_ACCOUNT"))});
    const QList<QStringList> rows{{"AMAZON", "AMAZON MKTPLACE", "Office Supplies", "Amazon"},
                                  {"COMCAST", "COMCAST CABLE", "Utilities:Internet", "Comcast"},
                                  {"COSTCO", "COSTCO WHSE", "Food", "Costco"},
                                  {"STAPLES", "STAPLES 00123", "Office Supplies", "Staples"},
                                  {"SYSCO", "SYSCO FOODS", "Food", "Sysco"},
                                  {"VERIZON", "VZWRLSS", "Utilities", "Verizon"}};
    for (const QStringList &row : rows)
        keywords.appendRow({new QStandardItem(row[0]), new QStandardItem(row[1]), new QStandardItem(row[2]), new QStandardItem(row[3])});
    grid->setModel(&keywords);
    grid->setGeometry(24, 62, 1047, 302);
    panel.show();
    QApplication::processEvents();
    // The designed height leaves 35 pixels below the grid's whole rows once a box of three rows
    // sits above it: room for one more row of the list.
    const int title = grid->horizontalHeader()->height();
    const int frame = grid->height() - grid->viewport()->height() - title;
    ASSERT_GT(title, 0);
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    const QRect designed(24, 62, 1047, (3 * 29 + 32 + 8) + frame + title + 3 * rowHeight + 35);
    grid->setGeometry(designed);
    FitRuleColumns(grid);
    auto *box = new TRulesAdvancedBox(2, &panel, grid);
    TRulesAdvancedList &list = RulesAdvancedList();
    // The box filled, then the grid's columns fitted to its new size, as the window's fit timer does.
    const auto fill = [&] {
        box->Fill();
        QApplication::processEvents();
        FitRuleColumns(grid);
    };
    const auto shot = [&](const QString &name) {
        QApplication::processEvents();
        panel.grab().save(ArtifactPng(QStringLiteral("rules"), name));
    };
    QDir().mkpath(QFileInfo(ArtifactPng(QStringLiteral("rules"), QStringLiteral("adv_box_none"))).path());

    list.Reload(4);
    fill();
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(grid->geometry(), designed);
    EXPECT_FALSE(box->StandAloneNewLink()->isHidden());
    shot(QStringLiteral("adv_box_none"));

    const QJsonObject first = ListRow("Rent <office> & co", 5, true);
    ASSERT_EQ(Add(QStringLiteral("MADD"), {first, ListRow("Shell", 10), ListRow("Chevron", 20)}).size(), 3);
    list.Reload(4);
    fill();
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(box->StandAloneNewLink()->isHidden());
    EXPECT_EQ(box->height(), 3 * 29 + 32);
    EXPECT_EQ(grid->y(), 62 + box->height() + 8);
    EXPECT_EQ((grid->height() - frame - title) % rowHeight, 0) << "the grid is cut to whole rows";
    EXPECT_LE(grid->geometry().bottom(), designed.bottom());
    EXPECT_EQ(box->List()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box->Header()->text(), QStringLiteral("ADVANCED RULES (3)  \u00B7  CHECKED BEFORE THE KEYWORD RULES, TOP TO BOTTOM"));
    EXPECT_EQ(box->List()->rowCount(), 3);
    auto *name = qobject_cast<QLabel *>(box->List()->cellWidget(0, 1));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("Rent &lt;office&gt; &amp; co"))) << name->text().toStdString();
    EXPECT_TRUE(name->text().contains(QStringLiteral("USED FIRST")));
    shot(QStringLiteral("adv_box_three"));

    // Six rules: three rows, and one more in the 35 pixels below the grid's whole rows; the grid
    // moves down by that row and keeps its height; the list scrolls to the other two.
    ASSERT_EQ(Add(QStringLiteral("MADD2"), {ListRow("Texaco", 30), ListRow("Gulf", 40), ListRow("Exxon", 50)}).size(), 3);
    const int cutHeight = grid->height();
    list.Reload(4);
    fill();
    EXPECT_EQ(box->List()->rowCount(), 6);
    EXPECT_EQ(box->height(), 4 * 29 + 32);
    EXPECT_EQ(box->List()->height(), 4 * 29 + 3);
    EXPECT_EQ(box->List()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(grid->y(), 62 + box->height() + 8);
    EXPECT_EQ(grid->height(), cutHeight);
    EXPECT_LE(grid->geometry().bottom(), designed.bottom()) << "the grid keeps within its designed bottom";
    shot(QStringLiteral("adv_box_extra_rows"));

    list.SetSearch(2, QStringLiteral("  gulf   "));
    fill();
    EXPECT_EQ(box->List()->rowCount(), 1);
    EXPECT_EQ(box->List()->item(0, 0)->text(), QStringLiteral("  5"));
    EXPECT_TRUE(box->Header()->text().startsWith(QStringLiteral("ADVANCED RULES (1 OF 6)")));
    EXPECT_TRUE(box->Link(QStringLiteral("Move up"))->isHidden());
    EXPECT_TRUE(box->Link(QStringLiteral("Move down"))->isHidden());
    shot(QStringLiteral("adv_box_search"));
    list.SetSearch(2, QString());
    fill();
    EXPECT_FALSE(box->Link(QStringLiteral("Move up"))->isHidden());

    // Move down from the box: the selected row follows its rule.
    box->SelectRow(1);
    box->MoveClick(false);
    EXPECT_EQ(box->SelectedRow(), 2);
    EXPECT_EQ(list.Rows(2)[2].NameMeasured, QStringLiteral("Shell"));

    box->Restore();
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(grid->geometry(), designed);

    // A firm without the advanced-rules table is offered no link to add one.
    Control(QStringLiteral("/__test/features"), QJsonObject{{"partner", kPartner}, {"features", QJsonObject{{"adv_rules", false}}}});
    ResetRulesFeaturesForTests();
    ResetAdvRulesTableForTests();
    list.Reload(4);
    fill();
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(box->StandAloneNewLink()->isHidden());
    Control(QStringLiteral("/__test/features"), QJsonObject{{"partner", kPartner}, {"features", QJsonObject{{"adv_rules", true}}}});
    ResetRulesFeaturesForTests();
    ResetAdvRulesTableForTests();
}

// The History tab over the same service: its rows, an undo of one change that was removed since,
// and a session undo with one change made since; pictures of the tab before and after.
TEST_F(RulesAdvancedCloud, HistoryTabUndoesWhatItCan)
{
    QStringList titles;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), CardPictureName(QStringLiteral("card_history_"), card.Title)));
        return 1;
    });
    const QList<qint64> ids = Add(QStringLiteral("MADD"), {AdvRow("Shell", 10), AdvRow("Texaco", 20)});
    ASSERT_EQ(ids.size(), 2);
    QJsonObject answer;
    QString error;
    ASSERT_TRUE(ApplyRulesOnServer(AdvReorderRequest(QStringLiteral("MREORDER"), 4, ids[1], 10, ids[0], 20), answer, error));

    TRulesHistoryTab tab;
    int reloads = 0;
    tab.OnReload = [&] { ++reloads; };
    tab.resize(1095, 480);
    tab.Fill(4);
    ASSERT_EQ(tab.Entries().size(), 4);
    EXPECT_EQ(tab.Grid()->item(0, 2)->text(), QStringLiteral("Changed"));
    EXPECT_EQ(tab.Grid()->item(3, 3)->text(), QStringLiteral("Advanced rule:  SHELL"));
    EXPECT_TRUE(tab.Info()->text().startsWith(QStringLiteral("4 recent changes.")));
    QDir().mkpath(QFileInfo(ArtifactPng(QStringLiteral("rules"), QStringLiteral("history_tab"))).path());
    tab.grab().save(ArtifactPng(QStringLiteral("rules"), QStringLiteral("history_tab")));

    // Texaco is removed behind the history: undoing its reorder change is skipped.
    Control(QStringLiteral("/__test/rules/row"),
            QJsonObject{{"partner", kPartner}, {"table", "TV_ADV_RULES"}, {"row", QJsonObject{{"ID", ids[1]}}}, {"remove", true}});
    int texacoRow = -1;
    for (int r = 0; r < tab.Entries().size(); ++r)
        if (tab.Entries()[r].Action == QLatin1String("U") && tab.Entries()[r].NewWord == QLatin1String("TEXACO"))
            texacoRow = r;
    ASSERT_GE(texacoRow, 0);
    tab.Grid()->setCurrentCell(texacoRow, 0);
    tab.UndoThisChange();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Undo this change?"), QStringLiteral("This change was not undone")}));
    EXPECT_EQ(reloads, 1);

    // The reorder session: Shell's change goes back, Texaco's stays.
    titles.clear();
    for (int r = 0; r < tab.Entries().size(); ++r)
        if (tab.Entries()[r].SessionID == QLatin1String("MREORDER"))
            tab.Grid()->setCurrentCell(r, 0);
    tab.UndoWholeSession();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Undo the whole session?"), QStringLiteral("Session undone, mostly")}));
    int undoneRows = 0;
    for (int r = 0; r < tab.Entries().size(); ++r)
        undoneRows += tab.Grid()->item(r, 2)->text().endsWith(QStringLiteral("  (undone)"));
    EXPECT_EQ(undoneRows, 1) << "Shell's change is marked undone, Texaco's is not";
    tab.grab().save(ArtifactPng(QStringLiteral("rules"), QStringLiteral("history_tab_after_undo")));

    // A change without a session.
    titles.clear();
    QJsonObject bare = AdvRow("Gulf", 30);
    Control(QStringLiteral("/__test/rules/history"),
            QJsonObject{{"partner", kPartner},
                        {"entries", QJsonArray{QJsonObject{{"action", "I"}, {"table", "TV_ADV_RULES"}, {"rule_id", 999},
                                                            {"client_id", 4}, {"new_row", bare}}}}});
    tab.Fill(4);
    tab.Grid()->setCurrentCell(0, 0);
    tab.UndoWholeSession();
    EXPECT_EQ(titles, QStringList{QStringLiteral("This change has no session")});
    SetCardAnswerHook({});
}

// The tab's line when the history cannot be listed: none recorded yet, the service out of reach
// (a link to the status page that works only then, and a Refresh that brings the rows back), and
// a service that answers with an error.
TEST_F(RulesAdvancedCloud, HistoryTabSaysWhyNothingIsListed)
{
    QStringList opened;
    SetUrlOpener([&](const QString &url) { opened << url; });
    TRulesHistoryTab tab;
    tab.resize(1095, 480);
    QDir().mkpath(QFileInfo(ArtifactPng(QStringLiteral("rules"), QStringLiteral("history_tab_empty"))).path());

    tab.Fill(4);
    EXPECT_TRUE(tab.Entries().isEmpty());
    EXPECT_EQ(tab.Grid()->rowCount(), 1);
    EXPECT_EQ(tab.Info()->text(), QStringLiteral("No change recorded for this client yet. Changes made from now on, on "
                                                 "any computer, appear here."));
    tab.grab().save(ArtifactPng(QStringLiteral("rules"), QStringLiteral("history_tab_empty")));
    emit tab.Info()->linkActivated(QStringLiteral("status"));
    EXPECT_TRUE(opened.isEmpty()) << "the line is a link only while the service is out of reach";

    ASSERT_EQ(Add(QStringLiteral("MADD"), {AdvRow("Shell", 10)}).size(), 1);
    SetBridgeBaseURL(QStringLiteral("http://127.0.0.1:9"));
    tab.Fill(4);
    EXPECT_TRUE(tab.Entries().isEmpty());
    EXPECT_EQ(tab.Grid()->rowCount(), 1);
    EXPECT_EQ(tab.Info()->textFormat(), Qt::RichText);
    EXPECT_TRUE(tab.Info()->text().contains(
        QStringLiteral("Tavrel could not reach its server. Click here to check the service status, then Refresh.")));
    EXPECT_EQ(tab.Info()->cursor().shape(), Qt::PointingHandCursor);
    tab.grab().save(ArtifactPng(QStringLiteral("rules"), QStringLiteral("history_tab_unreachable")));
    emit tab.Info()->linkActivated(QStringLiteral("status"));
    EXPECT_EQ(opened, QStringList{StatusPageUrl()});

    // Back in reach: Refresh lists the change, and the line is plain text again.
    SetBridgeBaseURL(Cloud()->baseUrl());
    for (QAbstractButton *b : tab.findChildren<QAbstractButton *>())
        if (b->text().endsWith(QStringLiteral("Refresh")))
            b->click();
    EXPECT_EQ(tab.Entries().size(), 1);
    EXPECT_EQ(tab.Info()->textFormat(), Qt::PlainText);
    EXPECT_EQ(tab.Info()->cursor().shape(), Qt::ArrowCursor);
    emit tab.Info()->linkActivated(QStringLiteral("status"));
    EXPECT_EQ(opened.size(), 1);

    // Reached, but refused.
    Script(QStringLiteral("/v1/rules/history"), QStringLiteral("GET"),
           {QJsonObject{{"status", 500}, {"body", "{\"error\":\"The history store is being moved.\"}"}}});
    tab.Fill(4);
    EXPECT_TRUE(tab.Entries().isEmpty());
    EXPECT_TRUE(tab.Info()->text().startsWith(QStringLiteral("The history could not be read: "))) << tab.Info()->text().toStdString();
    EXPECT_EQ(tab.Info()->textFormat(), Qt::PlainText);
    tab.grab().save(ArtifactPng(QStringLiteral("rules"), QStringLiteral("history_tab_refused")));
    SetUrlOpener({});
}

} // namespace
