// The rules window over the cloud stand-in's demo firm (Blue Fern Cafe), its cards answered by the
// test hook: the pages a client's posting uses, a search with its count line and the fix's exact
// search, a new rule saved with its note and log line, an edit handed to the other spellings, a
// keyword that overlaps another rule refused with a note, and a rule of three spellings deleted —
// each seen as data-path calls and rule history on the stand-in.
#include "../clients/ClientsFixture.h"
#include "DemoFirm.h"

#include "bridge/uBridgeClient.h"
#include "clients/uClientLists.h"
#include "rules/uMatchText.h"
#include "rules/uRuleSessions.h"
#include "rules_screen/uRuleFileDialogs.h"
#include "rules_screen/uRuleNameMarks.h"
#include "rules_screen/uRules.h"
#include "rules_screen/uRulesAdvancedBox.h"
#include "rules_screen/uRulesAdvancedHistoryTab.h"
#include "review/uRuleJournal.h"
#include "rules_screen/uRulesAdvancedList.h"
#include "rules_ui/uAdvRuleEditor.h"
#include "rules_ui/uSpellingStrip.h"
#include "ui/uFlatEdit.h"
#include "app/uProgramWiring.h"
#include "services/uMainWindow.h"

#include "Artifacts.h"
#include "XKeyBurst.h"
#include "ui/uCardTestHook.h"
#include "ui/uMessageCard.h"

#include <QAction>
#include <QEventLoop>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QMenu>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <QTableWidget>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>

namespace {

class RulesWindowTest : public ::testing::Test
{
protected:
    // Each case on a fresh demo firm: the cases add and delete rules.
    void SetUp() override
    {
        Cloud.reset(StartDemoCloud(Firm));
        ASSERT_NO_FATAL_FAILURE(UseDemoFirm(Cloud.get(), Firm));
        FreeDataModule1();
        Module = std::make_unique<TDataModule1>();
        DataModule1 = Module.get();
        TDataModule1 &dm = *Module;
        dm.Table_Settings->Open();
        dm.Table_Quickbooks->Open();
        dm.Table_Rules->Open();
        dm.Table_Deposit_Rules->Open();
        dm.Table_Debit_Rules->Open();
        ASSERT_TRUE(dm.Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Blue Fern Cafe")));
        ClientId = dm.Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
        TClientsModule::UseCardsForDataHooks();
        // The rule tables reach the window, and the window its advanced rules, through the program's
        // own wiring.
        WireKeywordChecks();
        WireRulesWindow();
        Window = std::make_unique<TfRules>();
        fRules = Window.get();
        Window->show();
    }
    void TearDown() override
    {
        Window->done(0);
        Window.reset();
        ResetDataHooks();
        RulesScreenExtensions() = {};
        DataModule1 = nullptr;
        Module.reset();
        ResetBridgeForTests();
        Cloud.reset();
    }
    // The import's file as the open dialog would answer it.
    class TChooser : public IRuleFileChooser
    {
    public:
        QString Path;
        QString AskExportFileName(QWidget *, const QString &) override { return {}; }
        QString AskImportFileName(QWidget *) override { return Path; }
    };
    // Each card answered from now on is saved as build/artifacts/rules/<prefix><title>.png.
    void SaveCardPictures(const QString &prefix)
    {
        Cards.OnCard = [prefix](const TCardShowing &card) {
            RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), CardPictureName(prefix, card.Title)));
        };
    }
    TMemTable &Debit() { return *Module->Table_Debit_Rules; }
    // The data-path calls on a rule resource since the mark, as "VERB".
    QStringList DataCalls(const QString &resource)
    {
        QStringList verbs;
        const QJsonArray rows = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/") + resource + QStringLiteral("*")).toUtf8()).array();
        for (qsizetype i = FMark.value(resource); i < rows.size(); ++i)
            verbs << rows[i].toObject().value(QStringLiteral("method")).toString();
        return verbs;
    }
    void Mark(const QString &resource)
    {
        FMark[resource] = QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/data/") + resource + QStringLiteral("*")).toUtf8()).array().size();
    }
    QStringList HistoryActions()
    {
        QString error;
        const std::optional<QJsonArray> rows = ReadRulesHistory(ClientId, QString(), 50, error);
        QStringList actions;
        if (rows)
            for (const QJsonValue &v : *rows)
                actions << v.toObject().value(QStringLiteral("ACTION")).toString() + QLatin1Char(' ')
                               + v.toObject().value(QStringLiteral("NEW_WORD")).toString()
                               + v.toObject().value(QStringLiteral("OLD_WORD")).toString();
        return actions;
    }
    void AddSpelling(const QString &word)
    {
        Debit().Append();
        Debit().FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QStringLiteral("COMCAST"));
        Debit().FieldByName(QStringLiteral("WORD")).SetAsString(word);
        Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Utilities:Internet"));
        Debit().FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(QStringLiteral("Comcast"));
        Debit().FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(false);
        Debit().Post();
    }

    std::unique_ptr<StandinProcess> Cloud;
    QJsonObject Firm;
    std::unique_ptr<TDataModule1> Module;
    std::unique_ptr<TfRules> Window;
    TCardScript Cards;
    qint64 ClientId = 0;
    QHash<QString, qsizetype> FMark;
};

TEST_F(RulesWindowTest, PagesSearchAndTheFixSearch)
{
    EXPECT_FALSE(Window->Tabs()->isTabEnabled(0)) << "a client that posts deposits and debits";
    EXPECT_EQ(Window->Tabs()->currentIndex(), 2);
    Window->UpdateRuleCounts();
    EXPECT_EQ(Window->CountLabel(2)->text(), QStringLiteral("1 rule  \u00B7  type to filter by name, keyword, account or vendor"));

    Window->SearchEdit(2)->setText(QStringLiteral("internet"));
    Window->SearchEdit(1)->setText(QStringLiteral("zz"));   // another page within 300 ms: the first applies at once
    EXPECT_EQ(Window->CountLabel(2)->text(), QStringLiteral("1 of 1 rules"));
    Window->SearchTimerTick();
    EXPECT_EQ(Window->CountLabel(1)->text(), QStringLiteral("no rules match"));
    EXPECT_FALSE(Window->ClearLink(1)->isHidden());

    Window->done(0);
    EXPECT_FALSE(Debit().Filtered()) << "closing leaves every table unfiltered";
    Window->PrepareFix(2, QStringLiteral("utilities:internet"));
    Window->show();
    EXPECT_EQ(Window->ExactText(2), QStringLiteral("utilities:internet"));
    EXPECT_EQ(Debit().RecordCount(), 1);
    Window->SearchEdit(2)->setText(QStringLiteral("utilities"));
    Window->SearchTimerTick();
    EXPECT_TRUE(Window->ExactText(2).isEmpty()) << "typing turns the search back into a contains search";
}

// The context menu as it opens on each page: the New, Delete, export and import items of that
// page only, the one Ctrl+N and Ctrl+D with them; the master-file items and the window's items
// as they were.
// "Apply Rules" saves the row being edited, closes the window, and brings the program with its
// main window to the front: the dock, as the main form itself stays hidden, is the active window.
TEST_F(RulesWindowTest, ApplyRulesClosesTheWindowAndBringsTheProgramToTheFront)
{
    QWidget main;
    QWidget dock;
    dock.setWindowTitle(QStringLiteral("dock"));
    dock.show();
    QWidget other;   // another window of the program, the one in front before the rules window
    other.setWindowTitle(QStringLiteral("other"));
    other.show();
    TMainWindowCalls calls;
    calls.Dock = [&dock]() -> const QWidget * { return &dock; };
    SetMainWindow(&main, calls);
    Window->raise();
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));

    const int rules = Debit().RecordCount();
    Debit().Append();
    Debit().FieldByName(QStringLiteral("RULE_NAME")).SetAsString(QStringLiteral("COMCAST"));
    Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("COMCAST APPLY"));
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Utilities:Internet"));
    Debit().FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(QStringLiteral("Comcast"));
    Debit().FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(false);
    Window->B_ContinueClick();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Window->result(), QDialog::Accepted);
    EXPECT_EQ(Debit().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Debit().RecordCount(), rules + 1) << "the new row was saved";
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dock)) << "the program's own window in front";
    ForgetMainWindow(&main);
}

TEST_F(RulesWindowTest, TheMenuFollowsTheActivePage)
{
    const auto state = [&](const QString &text) {
        for (QAction *action : Window->RulesMenu()->actions())
            if (action->text() == text)
                return std::make_pair(action->isEnabled(), action->shortcut().toString());
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return std::make_pair(false, QString());
    };
    const char *const perPage[3][3] = {
        {"General Journal", "Export General Journal Rules", "Import General Journal Rules for this Client"},
        {"Deposit", "Export Deposit Rules", "Import Deposit Rules for this Client"},
        {"Debit", "Export Debit Rules", "Import Debit Rules for this Client"},
    };
    for (int active = 0; active < 3; ++active) {
        SCOPED_TRACE(active);
        Window->Tabs()->setCurrentIndex(active);
        emit Window->RulesMenu()->aboutToShow();
        for (int page = 0; page < 3; ++page) {
            const bool on = page == active;
            const QString word = QString::fromLatin1(perPage[page][0]);
            EXPECT_EQ(state(QStringLiteral("New %1 Rule").arg(word)), std::make_pair(on, on ? QStringLiteral("Ctrl+N") : QString()));
            EXPECT_EQ(state(QStringLiteral("Delete %1 Rule").arg(word)), std::make_pair(on, on ? QStringLiteral("Ctrl+D") : QString()));
            EXPECT_EQ(state(QString::fromLatin1(perPage[page][1])).first, on);
            EXPECT_EQ(state(QString::fromLatin1(perPage[page][2])).first, on);
        }
        EXPECT_TRUE(state(QStringLiteral("Export General Journal Rules (Master File)")).first);
        EXPECT_TRUE(state(QStringLiteral("Import General Journal Rules (Master File)")).first);
        EXPECT_EQ(state(QStringLiteral("Validate Rules")), std::make_pair(true, QStringLiteral("Ctrl+R")));
        EXPECT_EQ(state(QStringLiteral("Update Chart of Accounts")), std::make_pair(true, QStringLiteral("Ctrl+U")));
    }
}

TEST_F(RulesWindowTest, NewRuleSavedWithItsNoteAndLogLine)
{
    Mark(QStringLiteral("TV_DEBIT_RULES"));
    Window->Tabs()->setCurrentIndex(2);
    Window->NewRuleClick();
    Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("SYSCO"));
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Food"));
    Window->SaveRuleClick();
    ASSERT_EQ(Debit().State(), dsBrowse);
    EXPECT_EQ(Window->NoteTitle(), QStringLiteral("Rule saved"));
    EXPECT_TRUE(Window->NoteLine().startsWith(QStringLiteral("Lines with ") + QChar(1) + QStringLiteral("SYSCO")));
    ASSERT_EQ(Window->NoteLogs().size(), 1);
    EXPECT_TRUE(Window->NoteLogs()[0].startsWith(QStringLiteral("rule saved\tclient=%1 Blue Fern Cafe; side=debit; kind=keyword; new;").arg(ClientId)))
        << qPrintable(Window->NoteLogs()[0]);
    EXPECT_TRUE(Window->NoteLogs()[0].contains(QStringLiteral("changed=new")));
    Window->RunDeferredNow();
    EXPECT_TRUE(Window->NoteLogs().isEmpty()) << "written to the rule activity log";
    EXPECT_EQ(DataCalls(QStringLiteral("TV_DEBIT_RULES")), QStringList({QStringLiteral("POST")}));
    EXPECT_TRUE(HistoryActions().join(QLatin1Char('|')).contains(QStringLiteral("SYSCO"))) << qPrintable(HistoryActions().join('|'));
}

TEST_F(RulesWindowTest, ANoteShowsOnlyWhileTheRulesWindowIsTheActiveOne)
{
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    EXPECT_TRUE(Window->NoteNow(0, QStringLiteral("Rule saved"), QStringLiteral("Shown beside the list.")));

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(Window->NoteNow(0, QStringLiteral("Rule saved"), QStringLiteral("Not over another window.")));
}

TEST_F(RulesWindowTest, ANewRuleIsInsertedAtTheCursor)
{
    Window->Tabs()->setCurrentIndex(2);
    for (const char *word : {"ALPHA", "BRAVO", "CHARLIE"}) {
        Window->NewRuleClick();
        Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QLatin1String(word));
        Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Food"));
        Window->SaveRuleClick();
        ASSERT_EQ(Debit().State(), dsBrowse);
    }
    ASSERT_GE(Debit().RecordCount(), 3);
    Debit().First();
    Debit().Next();
    const int at = Debit().DisplayRow();
    Window->NewRuleClick();
    EXPECT_EQ(Debit().State(), dsInsert);
    EXPECT_EQ(Debit().DisplayRow(), at) << "the new row takes the current row's place, not the end of the list";
    Window->CancelRuleClick();
}

// A keyword box entered empty while its rule is being edited or inserted takes the copied text, on
// every page; a box with a keyword keeps it.
TEST_F(RulesWindowTest, AnEmptyKeywordBoxTakesTheCopiedText)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("  POS PURCHASE SYSCO 0042  "));
    Window->Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    QLineEdit *keyword = Window->KeywordEdit(2);
    const auto enter = [keyword] {
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(keyword, &in);
    };
    enter();
    EXPECT_EQ(Debit().FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("COMCAST")) << "not being edited";
    Cards.Answer(QStringLiteral("Edit this rule?"), {1});
    Debit().Edit();
    ASSERT_EQ(Debit().State(), dsEdit);
    enter();
    EXPECT_EQ(Debit().FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("COMCAST")) << "the box has a keyword";
    Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QString());
    QCoreApplication::processEvents();
    ASSERT_TRUE(keyword->text().isEmpty());
    enter();
    EXPECT_EQ(Debit().FieldByName(QStringLiteral("WORD")).AsString(), QStringLiteral("POS PURCHASE SYSCO 0042"));
    Debit().Cancel();
}

// Types as a person at speed does: one key each turn of the event loop, each to the control that
// has the keyboard focus when it arrives (the card once it is up), a press and a release. Enter,
// the answer to the card, waits until the card is the active window: the user answers what they
// see.
class TTypist : public QObject
{
public:
    TTypist(QWidget *start, QString text) : FStart(start), FText(std::move(text)) {}
    Qt::Key Answer = Qt::Key_Return;
    bool Done = false;
    QEventLoop Loop;

    void Run()
    {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        Loop.exec();
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        QWidget *target = QApplication::focusWidget();
        if (!target && QApplication::activeModalWidget())
            target = QApplication::activeModalWidget()->focusWidget();
        if (!target)
            target = FStart;
        if (FNext < FText.size()) {
            // The next key is on its way before this one lands: a card this key opens runs its own
            // loop, where the next keys arrive.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            QTest::keyClick(target, FText.at(FNext++).toLatin1());
            return true;
        }
        QWidget *card = QApplication::activeModalWidget();
        if (card && QApplication::activeWindow() != card) {
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));   // not on the screen yet
            return true;
        }
        Done = true;
        Loop.quit();
        QTest::keyClick(target, Answer);
        return true;
    }

private:
    QWidget *FStart;
    QString FText;
    qsizetype FNext = 0;
};

// A rule's new name typed at speed into the name box: the first key asks "Edit this rule?", shown
// for real, and the keys typed on while it is up (Space among them) neither answer it nor get
// lost. "Save changes" (Enter) lets every key into the name, in order; "Leave it as is" (Esc) lets
// none in, and the Activity window says so.
TEST_F(RulesWindowTest, ANameTypedAtSpeedReachesTheNameWholeOrNotAtAll)
{
    Window->Tabs()->setCurrentIndex(2);
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    QLineEdit *name = Window->RuleNameEdit(2);
    QStringList cards;
    bool typing = false;
    SetCardAnswerHook([&cards, &typing](const TCardShowing &card) -> std::optional<int> {
        cards << card.Title;
        if (!typing)
            return CardResult::Cancel;
        return std::nullopt;   // shown modally, answered by the typist's keys
    });
    const auto typeName = [&](Qt::Key answer) {
        if (Debit().State() != dsBrowse)
            Debit().Cancel();   // what a failed round left
        EXPECT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);   // select the old name
        TTypist typist(name, QStringLiteral("Starbucks coffee"));
        typist.Answer = answer;
        typing = true;
        typist.Run();
        typing = false;
        EXPECT_TRUE(typist.Done);
    };

    QStringList activity;
    DataHooks().AddActivityLine = [&activity](const QString &line) { activity << line; };
    typeName(Qt::Key_Escape);
    EXPECT_EQ(cards, QStringList{QStringLiteral("Edit this rule?")});
    EXPECT_EQ(Debit().State(), dsBrowse);
    EXPECT_EQ(name->text(), QStringLiteral("COMCAST")) << "none of the keys, or all";
    EXPECT_EQ(Debit().FieldByName(QStringLiteral("RULE_NAME")).AsString(), QStringLiteral("COMCAST"));
    EXPECT_TRUE(activity.contains(QStringLiteral("Changes were cancelled.")));

    cards.clear();
    typeName(Qt::Key_Return);
    EXPECT_EQ(cards, QStringList{QStringLiteral("Edit this rule?")});
    ASSERT_EQ(Debit().State(), dsEdit) << "Space answered the card";
    EXPECT_EQ(name->text(), QStringLiteral("Starbucks coffee"));
    Window->SaveRuleClick();
    Window->RunDeferredNow();
    EXPECT_EQ(Debit().State(), dsBrowse);
    EXPECT_EQ(Debit().FieldByName(QStringLiteral("RULE_NAME")).AsString(), QStringLiteral("Starbucks coffee"));
    EXPECT_TRUE(Window->NoteLine().contains(QStringLiteral("Starbucks coffee"))) << Window->NoteLine().toStdString();
}

// The same on a real X server (the rules_xvfb entry; offscreen it skips), with the window run as
// the program runs it (modal): an existing rule's name typed as one burst of the window system's
// keys, all of them queued before "Edit this rule?" opens and aimed at the window it then blocks,
// over the selected name and after it. "Save changes" lets every key in, in order; "Leave it as is"
// none.
class RulesXvfb : public RulesWindowTest
{
};

TEST_F(RulesXvfb, AnExistingRulesNameTypedAsItsQuestionOpensKeepsEveryKey)
{
    if (!Connection())
        GTEST_SKIP() << "runs on a real X server";
    const struct
    {
        const char *Answer;
        bool AtEnd;   // typed after the name, else over the selected name
        const char *Typed;
        const char *Name;
    } cases[] = {
        {"Save changes", false, "Comcast stores", "Comcast stores"},
        {"Save changes", true, " stores", "COMCAST stores"},
        {"Leave it as is", false, "Starbucks", "COMCAST"},
    };
    SetCardAnswerHook([](const TCardShowing &) -> std::optional<int> { return std::nullopt; });   // real cards
    Window->hide();
    // The cases run once the window's own loop runs it.
    QTimer start;
    bool started = false;
    QObject::connect(&start, &QTimer::timeout, Window.get(), [&] {
        if (started || QApplication::activeModalWidget() != Window.get())
            return;
        started = true;
        start.stop();
        const auto close = qScopeGuard([this] { Window->done(0); });
        Window->Tabs()->setCurrentIndex(2);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        QLineEdit *name = Window->RuleNameEdit(2);
        const xcb_window_t target = xcb_window_t(Window->windowHandle()->winId());
        const xcb_atom_t mark = MarkAtom();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Typed);
            EXPECT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
            QCoreApplication::processEvents();
            name->setFocus();
            if (c.AtEnd)
                name->setCursorPosition(int(name->text().size()));
            else
                name->selectAll();
            TMarkSeen seen(mark);
            EXPECT_TRUE(SendKeyBurst(target, c.Typed, mark));
            bool answered = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
                QAbstractButton *button = CardButton(QString::fromLatin1(c.Answer));
                if (!seen.Seen || !button || answered || QApplication::activeModalWidget() == Window.get())
                    return;
                answered = true;
                QTest::mouseClick(button, Qt::LeftButton);
            });
            poll.start(5);
            EXPECT_TRUE(QTest::qWaitFor([&] { return answered && QApplication::activeModalWidget() == Window.get(); }, 20000));
            poll.stop();
            QCoreApplication::processEvents();
            EXPECT_EQ(name->text(), QString::fromLatin1(c.Name));
            EXPECT_EQ(Debit().State() == dsEdit, QLatin1String(c.Answer) == QLatin1String("Save changes"));
            if (Debit().State() == dsEdit)
                Debit().Cancel();
        }
    });
    start.start(10);
    Window->ShowRules(nullptr);
    EXPECT_TRUE(started);
    SetCardAnswerHook({});
}

TEST_F(RulesWindowTest, AnEditGoesToTheOtherSpellings)
{
    AddSpelling(QStringLiteral("CMCST"));
    AddSpelling(QStringLiteral("XFINITY"));
    Window->RunDeferredNow();
    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    Window->Tabs()->setCurrentIndex(2);
    Cards.Answer(QStringLiteral("Edit this rule?"), {1});
    Debit().Edit();
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Utilities:Cable"));
    Window->SaveRuleClick();
    Window->RunDeferredNow();
    EXPECT_EQ(Window->SpellCaption(2), QStringLiteral("OTHER SPELLINGS OF THIS RULE  \u00B7  2 UPDATED WITH IT"));
    for (const char *word : {"CMCST", "XFINITY"}) {
        ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QLatin1String(word), {})) << word;
        EXPECT_EQ(Debit().FieldByName(QStringLiteral("ACCOUNT")).AsString(), QStringLiteral("Utilities:Cable")) << word;
    }
}

TEST_F(RulesWindowTest, AKeywordThatOverlapsIsRefusedWithANote)
{
    Mark(QStringLiteral("TV_DEBIT_RULES"));
    Window->Tabs()->setCurrentIndex(2);
    Window->NewRuleClick();
    Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("XFINITY COMCAST"));
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Utilities:Cable"));
    Window->SaveRuleClick();
    EXPECT_EQ(Debit().State(), dsInsert) << "the row stays unsaved";
    EXPECT_FALSE(Cards.Titles.contains(QStringLiteral("Keyword already covered"))) << "the window's note, not the card";
    EXPECT_TRUE(DataCalls(QStringLiteral("TV_DEBIT_RULES")).isEmpty());
    Window->CancelRuleClick();
}

// A spelling typed into the strip under the rule, and one removed with the x on its chip: each is
// told by the window's note and written to the rule activity log, and the row flashes.
TEST_F(RulesWindowTest, ASpellingAddedOrRemovedInTheStripIsNotedAndLogged)
{
    Window->Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    const qint64 id = Debit().FieldByName(QStringLiteral("ID")).AsLargeInt();
    TSpellingStrip *strip = Window->SpellingStrip(2);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->Count(), 1) << "the rule's own keyword";
    strip->StartAdd();
    QTest::keyClicks(strip->InlineEdit()->Edit(), QStringLiteral("CMCST"));
    QTest::keyClick(strip->InlineEdit()->Edit(), Qt::Key_Return);
    ASSERT_EQ(strip->Chips().size(), 1);
    EXPECT_EQ(strip->Count(), 2) << "the rule's rows: its keyword and the new spelling";
    EXPECT_EQ(Window->NoteTitle(), QStringLiteral("Spelling added"));
    EXPECT_EQ(Window->NoteLine(), QStringLiteral("Lines with ") + QChar(1) + "CMCST" + QChar(1) + " now use the rule " + QChar(1)
                                      + "COMCAST" + QChar(1) + ".");
    ASSERT_EQ(Window->NoteLogs().size(), 1);
    EXPECT_EQ(Window->NoteLogs()[0],
              QStringLiteral("spelling added\tclient=%1 Blue Fern Cafe; side=debit; kind=keyword; update; rule=%2; keyword=COMCAST; "
                             "spelling=CMCST; combined=1; account=Utilities:Internet; changed=spellings; where=rules_window; ms=0")
                  .arg(ClientId)
                  .arg(id));
    EXPECT_EQ(Window->FlashId(), id);
    Window->RunDeferredNow();
    EXPECT_TRUE(Window->NoteLogs().isEmpty()) << "written to the rule activity log";

    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    Cards.Answer(QStringLiteral("Remove this spelling?"), {1});
    strip->RemoveSpellingAt(0);
    EXPECT_TRUE(strip->Chips().isEmpty());
    EXPECT_EQ(Window->NoteTitle(), QStringLiteral("Spelling deleted"));
    ASSERT_EQ(Window->NoteLogs().size(), 1);
    EXPECT_TRUE(Window->NoteLogs()[0].startsWith(QStringLiteral("spelling removed\tclient=%1 Blue Fern Cafe; side=debit;").arg(ClientId)))
        << qPrintable(Window->NoteLogs()[0]);
    EXPECT_TRUE(Window->NoteLogs()[0].contains(QStringLiteral("spelling=CMCST; combined=1;")));
    EXPECT_EQ(Window->SpellCaption(2), QStringLiteral("OTHER SPELLINGS OF THIS RULE"));
}

// The service refuses the spelling's row: the strip says so on a card, keeps its chips as they are,
// and the window neither notes nor logs a change that did not happen.
TEST_F(RulesWindowTest, ASpellingTheServiceRefusesIsToldAndNotNotedAsDone)
{
    Window->Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    TSpellingStrip *strip = Window->SpellingStrip(2);
    ASSERT_NE(strip, nullptr);
    strip->StartAdd();
    QTest::keyClicks(strip->InlineEdit()->Edit(), QStringLiteral("CMCST"));
    QTest::keyClick(strip->InlineEdit()->Edit(), Qt::Key_Return);
    ASSERT_EQ(strip->Chips().size(), 1);
    Window->RunDeferredNow();
    const QString notedBefore = Window->NoteTitle();
    const auto refuse = [](const char *method) {
        BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{
                       {"path", "/v1/data/TV_DEBIT_RULES*"}, {"method", method}, {"status", 500},
                       {"body", "{\"error\":\"the rules store is down\"}"},
                       {"headers", QJsonObject{{"Connection", "close"}}}}).toJson()));
    };
    const struct
    {
        const char *Method;
        const char *Card;
        std::function<void()> Act;
    } cases[] = {
        {"DELETE", "The spelling was not removed",
         [&] {
             Cards.Answer(QStringLiteral("Remove this spelling?"), {1});
             strip->RemoveSpellingAt(0);
         }},
        {"POST", "The spelling was not added",
         [&] {
             strip->StartAdd();
             QTest::keyClicks(strip->InlineEdit()->Edit(), QStringLiteral("XFINITY"));
             QTest::keyClick(strip->InlineEdit()->Edit(), Qt::Key_Return);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Method);
        ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
        Cards.Titles.clear();
        refuse(c.Method);
        c.Act();
        EXPECT_TRUE(Cards.Titles.contains(QLatin1String(c.Card))) << Cards.Titles.join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(strip->Chips().size(), 1);
        EXPECT_EQ(strip->Chips()[0].Word, QStringLiteral("CMCST"));
        EXPECT_EQ(Window->NoteTitle(), notedBefore) << "no note of a change that was not made";
        EXPECT_TRUE(Window->NoteLogs().isEmpty()) << qPrintable(Window->NoteLogs().join(QLatin1Char('|')));
    }
}

// A double click on a field caption of the debit and deposit pages opens that field's add dialog,
// as the menu's four add items do.
TEST_F(RulesWindowTest, AFieldCaptionOpensItsAddDialogOnADoubleClick)
{
    const struct
    {
        int Page;
        const char *Caption;
        const char *Dialog;
    } cases[] = {
        {2, "Label_Vendor", "New vendor"},
        {2, "Label_Account", "New expense account"},
        {1, "Label_Customer", "New customer"},
        {1, "Label_Account2", "New income account"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Caption);
        Window->Tabs()->setCurrentIndex(c.Page);
        auto *caption = Window->findChild<QLabel *>(QLatin1String(c.Caption));
        ASSERT_NE(caption, nullptr);
        EXPECT_TRUE(caption->toolTip().startsWith(QStringLiteral("Double click to add a new ")));
        Cards.Titles.clear();
        QTest::mouseDClick(caption, Qt::LeftButton);
        EXPECT_EQ(Cards.Titles, QStringList({QLatin1String(c.Dialog)}));
    }
}

TEST_F(RulesWindowTest, ARuleOfThreeSpellingsIsDeleted)
{
    AddSpelling(QStringLiteral("CMCST"));
    AddSpelling(QStringLiteral("XFINITY"));
    Window->RunDeferredNow();
    Mark(QStringLiteral("TV_DEBIT_RULES"));
    Window->Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    Cards.Answer(QStringLiteral("Delete this rule?"), {CardResult::Yes});
    Window->DeleteRuleClick();
    EXPECT_EQ(Cards.Titles, QStringList({QStringLiteral("Delete this rule?")}));
    EXPECT_EQ(Debit().RecordCount(), 0);
    EXPECT_EQ(DataCalls(QStringLiteral("TV_DEBIT_RULES")),
              QStringList({QStringLiteral("DELETE"), QStringLiteral("DELETE"), QStringLiteral("DELETE")}));
    EXPECT_EQ(Window->NoteTitle(), QStringLiteral("Rule deleted"));
    EXPECT_EQ(Window->NoteLine(), QStringLiteral("The rule ") + QChar(1) + "COMCAST" + QChar(1) + " and its 2 other spellings are deleted.");
    ASSERT_EQ(Window->NoteLogs().size(), 1);
    EXPECT_TRUE(Window->NoteLogs()[0].contains(QStringLiteral("spellings=COMCAST, CMCST, XFINITY")));
    const QStringList deleted = HistoryActions().filter(QRegularExpression(QStringLiteral("^D ")));
    EXPECT_EQ(deleted.size(), 3) << qPrintable(HistoryActions().join('|'));

    // "Keep it" changes nothing.
    Cards.Titles.clear();
    Window->Tabs()->setCurrentIndex(1);
    const int deposits = Module->Table_Deposit_Rules->RecordCount();
    Cards.Answer(QStringLiteral("Delete every rule on this tab?"), {2});
    Window->D1Click();
    EXPECT_EQ(Module->Table_Deposit_Rules->RecordCount(), deposits);
}

// The window opened as the clients screen opens it: a rule deleted and brought back from the History
// tab is back in the Debit page's count line, and its grid keeps the column widths it had.
TEST_F(RulesWindowTest, AnUndoFromTheHistoryTabIsInTheCountAndKeepsTheGrid)
{
    ResetRuleJournalForTests();
    Window->hide();
    bool ran = false;
    QString countBefore;
    QString countAfter;
    QList<int> widthsBefore;
    QList<int> widthsAfter;
    const auto widths = [this] {
        QList<int> out;
        for (int c = 0; c < Window->Grid(2)->model()->columnCount(); ++c)
            out << Window->Grid(2)->columnWidth(c);
        return out;
    };
    QTimer::singleShot(0, Window.get(), [&] {
        ran = true;
        Window->Tabs()->setCurrentIndex(2);
        countBefore = Window->CountLabel(2)->text();
        widthsBefore = widths();
        ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
        Cards.Answer(QStringLiteral("Delete this rule?"), {CardResult::Yes});
        Window->DeleteRuleClick();
        Window->RunDeferredNow();
        ASSERT_EQ(Debit().RecordCount(), 0);
        TRulesHistoryTab *history = nullptr;
        for (int i = 0; i < Window->Tabs()->count(); ++i)
            if (auto *tab = qobject_cast<TRulesHistoryTab *>(Window->Tabs()->widget(i))) {
                history = tab;
                Window->Tabs()->setCurrentIndex(i);
            }
        ASSERT_NE(history, nullptr) << "the demo firm's service records the rule history";
        ASSERT_FALSE(history->Entries().isEmpty());
        ASSERT_EQ(history->Entries()[0].Action, QStringLiteral("D"));
        history->Grid()->setCurrentCell(0, 0);
        Cards.Answer(QStringLiteral("Undo this change?"), {1});
        history->UndoThisChange();
        Window->Tabs()->setCurrentIndex(2);
        countAfter = Window->CountLabel(2)->text();
        widthsAfter = widths();
        Window->done(0);
    });
    Window->ShowRules();
    ASSERT_TRUE(ran);
    EXPECT_EQ(Debit().RecordCount(), 1);
    EXPECT_TRUE(countBefore.startsWith(QStringLiteral("1 rule "))) << qPrintable(countBefore);
    EXPECT_EQ(countAfter, countBefore);
    EXPECT_EQ(widthsAfter, widthsBefore);

    // The review's rule check then reads the office's rule changes: the delete, undone since, does
    // not take the rule away again.
    PullRuleJournal(ClientId);
    EXPECT_EQ(Debit().RecordCount(), 1);
    ResetRuleJournalForTests();
}

// The History tab is no rule page: switching to it and back logs no failed check, and the menu's
// commands of the rule pages are off while it shows.
TEST_F(RulesWindowTest, TheHistoryTabIsATabTheWindowKnows)
{
    Window->hide();
    static QStringList logged;
    logged.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            logged << text;
    });
    bool ran = false;
    int onHistory = 0;
    int back = -1;
    QStringList onWhileHistory;
    QTimer::singleShot(0, Window.get(), [&] {
        ran = true;
        for (int i = 0; i < Window->Tabs()->count(); ++i)
            if (qobject_cast<TRulesHistoryTab *>(Window->Tabs()->widget(i))) {
                Window->Tabs()->setCurrentIndex(i);
                onHistory = Window->ActivePage();
                for (QAction *action : Window->RulesMenu()->actions())
                    if (action->data().isValid() && action->data().toInt() >= 0 && action->isEnabled())
                        onWhileHistory << action->text();
            }
        Window->Tabs()->setCurrentIndex(2);
        back = Window->ActivePage();
        Window->done(0);
    });
    Window->ShowRules();
    qInstallMessageHandler(before);
    ASSERT_TRUE(ran);
    EXPECT_EQ(onHistory, -1);
    EXPECT_EQ(back, 2);
    EXPECT_TRUE(onWhileHistory.isEmpty()) << qPrintable(onWhileHistory.join(", "));
    EXPECT_TRUE(logged.filter(QStringLiteral("failed")).isEmpty()) << qPrintable(logged.join("\n"));
}

// "+ Add a condition" on a keyword rule of three spellings, the editor answered by the hook: it
// opens on the rule with its other spellings as alternatives; saved with an amount test, the
// service holds one advanced rule in place of the three keyword rows, stored in one history
// session, and the box above the grid lists it. Deleting it from the box is told by the window's
// own note and log line.
TEST_F(RulesWindowTest, AKeywordRuleGrowsIntoAnAdvancedRule)
{
    AddSpelling(QStringLiteral("CMCST"));
    AddSpelling(QStringLiteral("XFINITY"));
    Window->RunDeferredNow();
    const QString partner = Firm.value(QStringLiteral("partner")).toString();
    const auto clientRows = [&](const QString &resource) {
        QJsonArray rows;
        for (const QJsonValue &row : FirmRows(partner, resource))
            if (row.toObject().value(QStringLiteral("CLIENT_ID")).toInteger() == ClientId)
                rows.append(row);
        return rows;
    };
    const qsizetype advBefore = clientRows(QStringLiteral("TV_ADV_RULES")).size();
    Window->Tabs()->setCurrentIndex(2);
    Window->FillAdvancedBoxes();
    TRulesAdvancedBox *box = Window->AdvancedBox(2);
    const int listedBefore = box->isHidden() ? 0 : box->List()->rowCount();

    ASSERT_TRUE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("COMCAST"), {}));
    // The demo firm has computers on an older version: the rule is saved all the same.
    Cards.Answer(QStringLiteral("Some computers still use an older Tavrel"), {1});
    QString word;
    QStringList alternatives;
    Cards.OnCard = [&](const TCardShowing &card) {
        RenderWidgetToPng(card.Window, ArtifactPng(QStringLiteral("rules"), CardPictureName(QStringLiteral("card_grow_"), card.Title)));
        if (card.Key != QLatin1String("adv_rule_editor"))
            return;
        auto *editor = static_cast<TfAdvRuleEditor *>(card.Window);
        TAdvRuleForm &form = editor->Form();
        word = form.WhenRows.value(0).Ed1;
        alternatives = form.WhenRows.value(0).Pending;
        form.SetUseTest(true);
        form.IfRows[0].Ed1 = QStringLiteral("100");
        form.ElseAccount = QStringLiteral("Utilities");
        editor->SaveClick();
    };
    Window->AddConditionClick(2);
    Cards.OnCard = {};
    EXPECT_EQ(word, QStringLiteral("COMCAST"));
    EXPECT_EQ(alternatives, (QStringList{QStringLiteral("CMCST"), QStringLiteral("XFINITY")}));

    // The service: the three keyword rows gone, one advanced rule with the words, one session.
    for (const QJsonValue &row : clientRows(QStringLiteral("TV_DEBIT_RULES")))
        EXPECT_NE(row.toObject().value(QStringLiteral("RULE_NAME")).toString(), QStringLiteral("COMCAST"));
    const QJsonArray adv = clientRows(QStringLiteral("TV_ADV_RULES"));
    ASSERT_EQ(adv.size(), advBefore + 1);
    QJsonObject grown;
    for (const QJsonValue &row : adv)
        if (row.toObject().value(QStringLiteral("KEYWORD")).toString() == QLatin1String("COMCAST"))
            grown = row.toObject();
    ASSERT_FALSE(grown.isEmpty());
    EXPECT_EQ(grown.value(QStringLiteral("SIDE")).toString(), QStringLiteral("D"));
    EXPECT_EQ(grown.value(QStringLiteral("ACCOUNT")).toString(), QStringLiteral("Utilities:Internet"));
    EXPECT_EQ(grown.value(QStringLiteral("ELSE_ACCOUNT")).toString(), QStringLiteral("Utilities"));
    for (const char *alt : {"CMCST", "XFINITY"})
        EXPECT_TRUE(grown.value(QStringLiteral("DEF")).toString().contains(QLatin1String(alt))) << alt;
    const QJsonArray applies =
        QJsonDocument::fromJson(BridgeGet(QStringLiteral("/__test/requests?path=/v1/rules/apply")).toUtf8()).array();
    ASSERT_FALSE(applies.isEmpty());
    const QString session = QJsonDocument::fromJson(applies.last().toObject().value(QStringLiteral("body")).toString().toUtf8())
                                .object()
                                .value(QStringLiteral("session"))
                                .toString();
    QString error;
    const std::optional<QJsonArray> changes = ReadRulesHistory(ClientId, session, 50, error);
    ASSERT_TRUE(changes.has_value()) << error.toStdString();
    QStringList actions;
    for (const QJsonValue &v : *changes)
        actions << v.toObject().value(QStringLiteral("ACTION")).toString();
    actions.sort();
    EXPECT_EQ(actions, (QStringList{"D", "D", "D", "I"})) << "three keyword rows removed, one advanced rule added";

    // The window: the rows gone from the page, the box listing the new rule.
    EXPECT_FALSE(Debit().Locate(QStringLiteral("WORD"), QStringLiteral("CMCST"), {}));
    ASSERT_FALSE(box->isHidden());
    EXPECT_EQ(box->List()->rowCount(), listedBefore + 1);
    int row = -1;
    for (int r = 0; r < RulesAdvancedList().Rows(2).size(); ++r)
        if (RulesAdvancedList().Rows(2)[r].ID == grown.value(QStringLiteral("ID")).toInteger())
            row = r;
    ASSERT_GE(row, 0);

    // Deleted from the box: the list's note is the window's, with its log line.
    Window->RunDeferredNow();
    Cards.Answer(QStringLiteral("Delete this advanced rule?"), {CardResult::Yes});
    SaveCardPictures(QStringLiteral("card_adv_"));
    box->SelectRow(row);
    box->DeleteClick();
    EXPECT_EQ(clientRows(QStringLiteral("TV_ADV_RULES")).size(), advBefore);
    EXPECT_EQ(Window->NoteTitle(), QStringLiteral("Rule deleted"));
    EXPECT_EQ(Window->NoteLine(), QStringLiteral("The rule ") + QChar(1) + "COMCAST" + QChar(1) + " is deleted. Tavrel does not use it now.");
    ASSERT_EQ(Window->NoteLogs().size(), 1);
    EXPECT_TRUE(Window->NoteLogs()[0].startsWith(QStringLiteral("advanced rule removed\tclient=%1; side=debit; kind=advanced; delete;")
                                                     .arg(ClientId)))
        << qPrintable(Window->NoteLogs()[0]);
    EXPECT_TRUE(Window->NoteWaiting());
    Window->RunDeferredNow();
    EXPECT_TRUE(Window->NoteLogs().isEmpty()) << "written to the rule activity log";
    EXPECT_EQ(box->isHidden() ? 0 : box->List()->rowCount(), listedBefore);
}

// A client import from the menu, its cards answered by the hook: a file of five debit rules of
// which the service refuses the third (the two saved are deleted again, the page as before, the
// card says so), then the same file again (one POST per row, the card with what was added). Each
// card is saved as a picture.
TEST_F(RulesWindowTest, AClientImportThroughItsCards)
{
    TChooser chooser;
    QTemporaryDir dir;
    chooser.Path = dir.filePath(QStringLiteral("Debit Rules (Harbor).TXT"));
    {
        QFile f(chooser.Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("WORD,ACCOUNT,VENDOR_ACCOUNT,RULE_NAME\r\n"
                "ALPHA NET,Utilities:Internet,Comcast,ALPHA\r\nBRAVO NET,Utilities:Internet,Comcast,BRAVO\r\n"
                "CHARLIE NET,Utilities:Internet,Comcast,CHARLIE\r\nDELTA NET,Utilities:Internet,Comcast,DELTA\r\n"
                "ECHO NET,Utilities:Internet,Comcast,ECHO\r\n");
    }
    SetRuleFileChooser(&chooser);
    SaveCardPictures(QStringLiteral("card_import_"));
    Cards.Answer(QStringLiteral("Import rules from a file?"), {1});
    Cards.Answer(QStringLiteral("Add 5 rules?"), {1});
    const auto importItem = [this] {
        for (QAction *action : Window->RulesMenu()->actions())
            if (action->text() == QLatin1String("Import Debit Rules for this Client"))
                return action;
        return static_cast<QAction *>(nullptr);
    };
    Window->Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(importItem() && importItem()->isEnabled());
    const int before = Debit().RecordCount();

    Mark(QStringLiteral("TV_DEBIT_RULES"));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(QJsonObject{
                   {"path", "/v1/data/TV_DEBIT_RULES"}, {"method", "POST"},
                   {"answers", QJsonArray{QJsonObject{}, QJsonObject{},
                                          QJsonObject{{"status", 500}, {"body", "{\"error\":\"the rule could not be stored\"}"},
                                                      {"headers", QJsonObject{{"Connection", "close"}}}}}}}).toJson()));
    importItem()->trigger();
    EXPECT_EQ(Cards.Titles, (QStringList{QStringLiteral("Import rules from a file?"), QStringLiteral("Add 5 rules?"),
                                         QStringLiteral("The import did not finish")}));
    EXPECT_EQ(DataCalls(QStringLiteral("TV_DEBIT_RULES")),
              (QStringList{QStringLiteral("POST"), QStringLiteral("POST"), QStringLiteral("POST"), QStringLiteral("DELETE"),
                           QStringLiteral("DELETE")}));
    EXPECT_EQ(Debit().RecordCount(), before) << "nothing of the import is left";

    Cards.Titles.clear();
    Mark(QStringLiteral("TV_DEBIT_RULES"));
    importItem()->trigger();
    EXPECT_EQ(Cards.Titles, (QStringList{QStringLiteral("Import rules from a file?"), QStringLiteral("Add 5 rules?"),
                                         QStringLiteral("Rules imported")}));
    EXPECT_EQ(DataCalls(QStringLiteral("TV_DEBIT_RULES")), QStringList(5, QStringLiteral("POST")));
    EXPECT_EQ(Debit().RecordCount(), before + 5);

    // The same file once more: every keyword is there already, nothing to add.
    Cards.Titles.clear();
    importItem()->trigger();
    EXPECT_EQ(Cards.Titles, (QStringList{QStringLiteral("Import rules from a file?"), QStringLiteral("Nothing to import")}));
    SetRuleFileChooser(nullptr);
}

// The master file from the menu, its cards answered by the hook: rows of a client of another firm
// are left out; the new rules are saved first and the client's old journal rules deleted after;
// a delete the service refuses leaves every rule in place (nothing lost) and says so.
TEST_F(RulesWindowTest, AMasterFileThroughItsCards)
{
    TChooser chooser;
    QTemporaryDir dir;
    chooser.Path = dir.filePath(QStringLiteral("General Journal Rules (Master File).TXT"));
    const auto write = [&](const QStringList &words) {
        QFile f(chooser.Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QString text = QStringLiteral("CLIENT_ID,WORD,ACCOUNT,VENDOR_ACCOUNT\r\n");
        for (const QString &word : words)
            text += QStringLiteral("%1,%2,Utilities:Internet,Comcast\r\n").arg(ClientId).arg(word);
        text += QStringLiteral("987654,FOREIGN WORD,Rent,\r\n");
        f.write(text.toUtf8());
    };
    SetRuleFileChooser(&chooser);
    SaveCardPictures(QStringLiteral("card_master_"));
    Cards.Answer(QStringLiteral("Replace journal rules from this file?"), {CardResult::Yes});
    QAction *master = nullptr;
    for (QAction *action : Window->RulesMenu()->actions())
        if (action->text() == QLatin1String("Import General Journal Rules (Master File)"))
            master = action;
    ASSERT_NE(master, nullptr);
    // The writes on the journal rules (the reads of the firm's rules left out).
    const auto writes = [this] {
        QStringList verbs = DataCalls(QStringLiteral("TV_RULES"));
        verbs.removeAll(QStringLiteral("GET"));
        return verbs;
    };
    const auto clientJournalRules = [this] {
        int n = 0;
        TMemTable cursor;
        cursor.CloneCursor(*Module->Table_All_Rules, false);
        for (cursor.First(); !cursor.Eof(); cursor.Next())
            n += cursor.FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt() == ClientId;
        return n;
    };

    // First file: two rules; whatever the client had is replaced.
    write({QStringLiteral("HARBOR ONE"), QStringLiteral("HARBOR TWO")});
    Mark(QStringLiteral("TV_RULES"));
    master->trigger();
    ASSERT_EQ(Cards.Titles, (QStringList{QStringLiteral("Replace journal rules from this file?"), QStringLiteral("Rules imported")}));
    QStringList calls = writes();
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls.mid(0, 2), QStringList(2, QStringLiteral("POST"))) << "the new rules are saved before any old one goes";
    EXPECT_EQ(calls.mid(2), QStringList(calls.size() - 2, QStringLiteral("DELETE")));
    EXPECT_EQ(clientJournalRules(), 2);

    // Second file: three rules; the service refuses the first delete of the two old ones.
    Cards.Titles.clear();
    write({QStringLiteral("HARBOR THREE"), QStringLiteral("HARBOR FOUR"), QStringLiteral("HARBOR FIVE")});
    Mark(QStringLiteral("TV_RULES"));
    BridgeCall(QStringLiteral("POST"), QStringLiteral("/__test/script"),
               QString::fromUtf8(QJsonDocument(QJsonObject{
                   {"path", "/v1/data/TV_RULES/*"}, {"method", "DELETE"},
                   {"answers", QJsonArray{QJsonObject{{"status", 500}, {"body", "{\"error\":\"the rule is locked\"}"},
                                                      {"headers", QJsonObject{{"Connection", "close"}}}}}}}).toJson()));
    master->trigger();
    ASSERT_EQ(Cards.Titles, (QStringList{QStringLiteral("Replace journal rules from this file?"), QStringLiteral("The import did not finish")}));
    calls = writes();
    EXPECT_EQ(calls.mid(0, 3), QStringList(3, QStringLiteral("POST")));
    EXPECT_TRUE(calls.mid(3).contains(QStringLiteral("DELETE")));
    EXPECT_GE(clientJournalRules(), 3) << "the new rules stay; no rule is lost";

    // "Cancel" on the question changes nothing.
    Cards.Titles.clear();
    Cards.Answer(QStringLiteral("Replace journal rules from this file?"), {CardResult::Cancel});
    Mark(QStringLiteral("TV_RULES"));
    master->trigger();
    EXPECT_TRUE(writes().isEmpty());
    SetRuleFileChooser(nullptr);
}

// The debit page's account mark follows the row while it is edited, not only once it is saved.
TEST_F(RulesWindowTest, AnAccountMarkFollowsTheRowWhileItIsEdited)
{
    AddNameToList(Module->Table_ChartofAccounts, QStringLiteral("Food"), QStringLiteral("Expense"));
    AddNameToList(Module->Table_Deposit_Accounts, QStringLiteral("Food"), QStringLiteral("Expense"));
    constexpr int kDebitAccountMark = 5;   // the sixth name box: the debit page's account
    Window->Tabs()->setCurrentIndex(2);
    Window->NewRuleClick();
    Debit().FieldByName(QStringLiteral("WORD")).SetAsString(QStringLiteral("SYSCO"));
    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Catering Supplies"));
    EXPECT_TRUE(Window->NameMarks()->Missing(kDebitAccountMark));
    EXPECT_TRUE(Window->NameMarks()->NoteText(2).startsWith(QStringLiteral("Catering Supplies is not in this client's")))
        << qPrintable(Window->NameMarks()->NoteText(2));

    Debit().FieldByName(QStringLiteral("ACCOUNT")).SetAsString(QStringLiteral("Food"));
    EXPECT_FALSE(Window->NameMarks()->Missing(kDebitAccountMark));
    EXPECT_TRUE(Window->NameMarks()->NoteText(2).isEmpty());
    Window->CancelRuleClick();
}

} // namespace
