// The destination account pick dialog, answered through the card hook: what it returns for the
// user's actions, and pictures of each mode in build/artifacts/acctpick/.
#include "Artifacts.h"

#include "quickbooks_ui/uPickDialog.h"

#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardText.h"
#include "ui/uMessageCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QStringList kCards{QStringLiteral("Chase Visa 4321"), QStringLiteral("Amex 1009"), QStringLiteral("Visa")};
const QStringList kBanks{QStringLiteral("Checking"), QStringLiteral("Savings"), QStringLiteral("Money Market 7788")};

struct TShot
{
    const char *File;
    TAcctPickMode Mode;
    QString FileAcct;
    TAcctKind Kind;
    QStringList Accounts;
    QString Current;
    QString Pending;
    QString ExistingLink;
    QString Note;
};

TEST(PickDialogPictures, EachMode)
{
    const QList<TShot> shots = {
        {"missing_closest", pmMissing, QStringLiteral("Visa ...4321"), akCreditCard, kCards, {}, {}, {}, {}},
        {"missing_gone_link", pmMissing, QStringLiteral("Ops Checking"), akBank, kBanks, {}, {}, QStringLiteral("Operating"), {}},
        {"change", pmChange, QStringLiteral("Savings"), akBank, kBanks, QStringLiteral("Savings"), {}, {}, {}},
        {"link_new", pmLink, QStringLiteral("Chase 1234 Checking"), akBank, kBanks, {}, {}, {}, {}},
        {"pending_new_name", pmMissing, QStringLiteral("Ops Card"), akCreditCard, kCards, {}, QStringLiteral("Ops Card"), {}, {}},
        {"grown", pmMissing, QStringLiteral("Visa ...4321"), akCreditCard, kCards, {}, {}, {},
         QStringLiteral("Pick the QuickBooks credit card for the lines of <b>Visa ...4321</b> in this statement. The "
                        "statement holds several accounts, and each of them gets its own destination. Lines that "
                        "belong to the other accounts are asked about after this one, one account at a time, so "
                        "nothing is posted twice.")},
    };
    for (const TShot &shot : shots) {
        int height = 0;
        SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
            EXPECT_EQ(showing.Key, QStringLiteral("acct_pick"));
            height = showing.Window->height();
            EXPECT_TRUE(RenderWidgetToPng(showing.Window, ArtifactPng(QStringLiteral("acctpick"), QLatin1String(shot.File))));
            return CardResult::Cancel;
        });
        if (!shot.Note.isEmpty())
            SetNextPickNote(shot.Note);
        TAcctPickResult result;
        EXPECT_FALSE(PickDestinationAccount(shot.Mode, shot.FileAcct, shot.Kind, shot.Accounts, result, nullptr,
                                            shot.Current, shot.Pending, {}, shot.ExistingLink));
        EXPECT_TRUE(result.Chosen.isEmpty());
        // The dialog grows by the explanation's height beyond 52 pixels.
        const QString html = shot.Note.isEmpty()
                                 ? TPickState(shot.Mode, shot.FileAcct, shot.Kind, shot.Accounts, shot.Current,
                                              shot.Pending, {}, shot.ExistingLink)
                                       .Explanation()
                                 : shot.Note;
        const int needed = HtmlTextHeight(html, -13, 436);
        const int base = shot.Mode == pmLink ? 498 : 572;
        EXPECT_EQ(height, base + (needed >= 53 ? needed - 52 : 0)) << shot.File;
        if (!shot.Note.isEmpty()) {
            EXPECT_GT(height, base) << shot.File;
        }
    }
    SetCardAnswerHook({});
}

// Runs the dialog with the hook acting on its window once it shows; the creation question answers
// `yes`.
TAcctPickResult RunPick(TAcctPickMode mode, const QString &fileAcct, const QStringList &accounts,
                    const std::function<void(QDialog *)> &act, bool yes = true, const QString &current = {})
{
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        if (showing.Key == QLatin1String("acct_create")) {
            RenderWidgetToPng(showing.Window, ArtifactPng(QStringLiteral("acctpick"), QStringLiteral("create_question")));
            return yes ? CardResult::Ok : CardResult::Cancel;
        }
        QDialog *window = showing.Window;
        QTimer::singleShot(0, window, [window, &act] {
            act(window);
            if (window->isVisible())
                QTimer::singleShot(0, window, [window] { window->done(CardResult::Cancel); });
        });
        return std::nullopt;
    });
    TAcctPickResult result;
    PickDestinationAccount(mode, fileAcct, akBank, accounts, result, nullptr, current);
    SetCardAnswerHook({});
    return result;
}

void Key(QWidget *target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

TEST(PickDialogPictures, UserActionsGiveTheirResults)
{
    // Typing a search and pressing Enter takes the first match.
    TAcctPickResult searched = RunPick(pmMissing, QStringLiteral("Mm 7788"), kBanks, [](QDialog *w) {
        auto *search = w->findChild<QLineEdit *>(QStringLiteral("PickSearch"));
        search->setFocus();
        search->setText(QStringLiteral("sav"));
        emit search->textEdited(search->text());
        Key(search, Qt::Key_Return);
    });
    EXPECT_EQ(searched.Chosen, QStringLiteral("Savings"));
    EXPECT_TRUE(searched.Remember);   // picking proposes remembering

    // By keys alone: Tab into the list, Down to the second account, Enter takes it, as a click does.
    TAcctPickResult arrowed = RunPick(pmMissing, QStringLiteral("Mm 7788"), kBanks, [](QDialog *w) {
        auto *list = w->findChild<QListWidget *>(QStringLiteral("PickList"));
        list->setFocus(Qt::TabFocusReason);
        Key(list, Qt::Key_Down);
        Key(list, Qt::Key_Down);
        EXPECT_TRUE(w->findChild<QAbstractButton *>(QStringLiteral("PickPrimary"))->isEnabled());
        Key(list, Qt::Key_Return);
    });
    EXPECT_EQ(arrowed.Chosen, QStringLiteral("Savings"));
    EXPECT_TRUE(arrowed.Remember);

    // A new name equal to an existing account's key gives the list's spelling.
    TAcctPickResult typed = RunPick(pmMissing, QStringLiteral("Chk"), kBanks, [](QDialog *w) {
        auto *name = w->findChild<QLineEdit *>(QStringLiteral("PickNewName"));
        name->setFocus();
        name->setText(QStringLiteral("checking"));
        emit name->textEdited(name->text());
        RenderWidgetToPng(w, ArtifactPng(QStringLiteral("acctpick"), QStringLiteral("new_name")));
        Key(name, Qt::Key_Return);
    });
    EXPECT_EQ(typed.Chosen, QStringLiteral("Checking"));
    EXPECT_FALSE(typed.CreateNew);

    // "Go back" on the creation question keeps the dialog open (then it is cancelled).
    TAcctPickResult back = RunPick(
        pmMissing, QStringLiteral("Brand New"), kBanks,
        [](QDialog *w) { Key(w->findChild<QLineEdit *>(QStringLiteral("PickNewName")), Qt::Key_Return); }, false);
    EXPECT_TRUE(back.Chosen.isEmpty());

    // In change mode the current account cannot be taken again: Enter does nothing.
    TAcctPickResult same = RunPick(
        pmChange, QStringLiteral("Savings"), kBanks,
        [](QDialog *w) { Key(w->findChild<QListWidget *>(QStringLiteral("PickList")), Qt::Key_Return); }, true,
        QStringLiteral("Savings"));
    EXPECT_TRUE(same.Chosen.isEmpty());
}


// The keyboard alone, as a user meets the dialog: it opens with the focus in the search box, and the
// arrows pressed there (sent to whatever has the focus) move the choice in the list while the focus
// stays in the box, so typing goes on; Enter takes the row the arrows reached.
TEST(PickDialogPictures, ArrowsInTheSearchBoxMoveTheChoice)
{
    QString second, focusAtStart, focusAfterArrows;
    bool keptInFront = false;
    int afterDown = -2, afterUp = -2, afterTyping = -2;
    TAcctPickResult arrowed = RunPick(pmMissing, QStringLiteral("Ops account"), kBanks, [&](QDialog *w) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("PickList"));
        const auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
        focusAtStart = focused();
        const auto *keeper = w->findChild<TFrontShowFix *>();
        keptInFront = keeper && keeper->Beat() && keeper->Beat()->isActive();
        EXPECT_EQ(list->currentRow(), -1);   // no closest match: nothing chosen yet
        Key(QApplication::focusWidget(), Qt::Key_Down);
        Key(QApplication::focusWidget(), Qt::Key_Down);
        afterDown = list->currentRow();
        Key(QApplication::focusWidget(), Qt::Key_Up);
        afterUp = list->currentRow();
        Key(QApplication::focusWidget(), Qt::Key_Down);
        second = list->item(1) ? list->item(1)->text() : QString();
        focusAfterArrows = focused();
        EXPECT_TRUE(w->findChild<QAbstractButton *>(QStringLiteral("PickPrimary"))->isEnabled());
        Key(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(focusAtStart, QStringLiteral("PickSearch"));
    EXPECT_TRUE(keptInFront) << "the card is kept in front and given the keyboard as every card is";
    EXPECT_EQ(afterDown, 1);
    EXPECT_EQ(afterUp, 0);
    EXPECT_EQ(focusAfterArrows, QStringLiteral("PickSearch"));
    EXPECT_FALSE(second.isEmpty());
    EXPECT_EQ(arrowed.Chosen, second);
    EXPECT_TRUE(arrowed.Remember);   // picking proposes remembering, as a click does

    // Typed letters filter the list and select its first row; the arrows then step within the hits.
    TAcctPickResult filtered = RunPick(pmMissing, QStringLiteral("Ops account"),
                                       {QStringLiteral("Checking"), QStringLiteral("Savings"), QStringLiteral("Tax Savings"),
                                        QStringLiteral("Payroll")},
                                       [&](QDialog *w) {
                                           EXPECT_TRUE(QTest::qWaitForWindowActive(w));
                                           QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("sav"));
                                           Key(QApplication::focusWidget(), Qt::Key_Down);
                                           afterTyping = w->findChild<QListWidget *>(QStringLiteral("PickList"))->currentRow();
                                           Key(QApplication::focusWidget(), Qt::Key_Enter);
                                       });
    EXPECT_EQ(afterTyping, 1);
    EXPECT_EQ(filtered.Chosen, QStringLiteral("Tax Savings"));
}

// A long statement name (the demo's two-account file): every text that cannot hold it whole ends in
// an ellipsis, and of the two choices exactly one is checked however the user moves between them
// (they sit in two panels, which once left both checked).
TEST(PickDialogPictures, LongNamesAndOneChoiceChecked)
{
    const QString name = QStringLiteral("BlueFern-2024-05-two-accounts Checking ending 0042");
    const QStringList accounts{QStringLiteral("Checking"), QStringLiteral("Cost of Goods Sold:Food and Beverage Supplies"),
                               QStringLiteral("Savings")};
    int checkedAfterNew = -1, checkedAfterSearch = -1;
    RunPick(pmMissing, name, accounts, [&](QDialog *w) {
        const auto checked = [w] {
            int n = 0;
            for (QAbstractButton *radio : w->findChildren<QAbstractButton *>())
                if (radio->inherits("QRadioButton") && radio->isChecked())
                    ++n;
            return n;
        };
        auto *fresh = w->findChild<QLineEdit *>(QStringLiteral("PickNewName"));
        fresh->setFocus();
        fresh->setText(QStringLiteral("Checking ending 0042"));
        emit fresh->textEdited(fresh->text());
        checkedAfterNew = checked();
        auto *search = w->findChild<QLineEdit *>(QStringLiteral("PickSearch"));
        search->setFocus();
        search->setText(QStringLiteral("cost"));
        emit search->textEdited(search->text());
        checkedAfterSearch = checked();
        RenderWidgetToPng(w, ArtifactPng(QStringLiteral("acctpick"), QStringLiteral("long_names")));
        auto *remember = w->findChild<QCheckBox *>(QStringLiteral("PickRemember"));
        EXPECT_TRUE(remember->text().endsWith(QChar(0x201D))) << remember->text().toStdString();
        EXPECT_TRUE(remember->text().contains(QChar(0x2026))) << remember->text().toStdString();
        EXPECT_LE(QFontMetrics(remember->font()).horizontalAdvance(remember->text()), remember->width());
        EXPECT_TRUE(remember->toolTip().startsWith(QStringLiteral("Remember this for statements named")));
    });
    EXPECT_EQ(checkedAfterNew, 1);
    EXPECT_EQ(checkedAfterSearch, 1);
}

} // namespace
