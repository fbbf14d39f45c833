// The advanced rules list's changes and the history's undo against the cloud stand-in: a reorder
// and a delete each sent as one session and listed in the history, and the service's answers for
// a change made since behind the history's back ("removed since", "already removed", "its number
// is in use again"), in the words the History tab shows.
#include "../rules/RuleCloud.h"

#include "rules/uAdvRulesTable.h"
#include "rules/uRuleSessions.h"
#include "rules_screen/uRulesAdvancedHistory.h"
#include "rules_screen/uRulesAdvancedHistoryTab.h"
#include "rules_screen/uRulesAdvancedLogic.h"

#include "Artifacts.h"
#include "ui/uCardTestHook.h"

#include <QDir>
#include <QLabel>
#include <QTableWidget>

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

// The History tab over the same service: its rows, an undo of one change that was removed since,
// and a session undo with one change made since; pictures of the tab before and after.
TEST_F(RulesAdvancedCloud, HistoryTabUndoesWhatItCan)
{
    QStringList titles;
    SetCardAnswerHook([&](const TCardShowing &card) -> std::optional<int> {
        titles << card.Title;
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

} // namespace
