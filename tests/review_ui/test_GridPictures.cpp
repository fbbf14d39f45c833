// Pictures of the review grid for a person to look at (build/artifacts/review/): every row colour,
// the rule tags, the account bands, the hover pill, the find bar, the line menu and the cards of
// the grid's commands.
#include "uFindBar.h"
#include "uLeaveReview.h"
#include "uLineMenu.h"
#include "uReviewGridDelegate.h"
#include "uSelectAll.h"
#include "uGridCommands.h"
#include "uTickClick.h"

#include "Artifacts.h"
#include "ReviewFixture.h"

#include "platform/uLocale.h"
#include "review/uReviewModel.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uMessageCard.h"
#include "ui/uDataSetModel.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TGridCol KindOf(int column)
{
    static const TGridCol kinds[] = {TGridCol::Tick, TGridCol::Date, TGridCol::Amount, TGridCol::Account, TGridCol::Description};
    return column >= 0 && column < 5 ? kinds[column] : TGridCol::Other;
}

struct TGridScene
{
    TModelFixture F;
    TReviewGridMaps Maps;
    TDataSetModel Data;
    QTableView View;
    TReviewGridDelegate *Delegate = nullptr;

    TGridScene()
    {
        Data.SetDataSet(F.Lines.get());
        Data.SetColumns({QStringLiteral("Send"), QStringLiteral("Date"), QStringLiteral("Total"), QStringLiteral("Account"),
                         QStringLiteral("Description")});
        View.setModel(&Data);
        View.resize(900, 420);
        View.horizontalHeader()->setStretchLastSection(true);
        View.setColumnWidth(0, 30);
        View.setColumnWidth(1, 90);
        View.setColumnWidth(2, 100);
        View.setColumnWidth(3, 220);
        View.verticalHeader()->setDefaultSectionSize(22);
        Delegate = new TReviewGridDelegate(*F.Model, Maps, &View);
        Delegate->ColumnKind = KindOf;
        View.setItemDelegate(Delegate);
    }

    void SetOrder(int recNo, int order)
    {
        F.Lines->SetRecNo(recNo);
        F.Lines->Edit();
        F.Lines->FieldByName(QStringLiteral("Order")).SetAsInteger(order);
        F.Lines->Post();
    }

    // The grid as painted, saved under the name.
    QImage Picture(const char *name)
    {
        View.show();
        Delegate->Invalidate();
        QImage image(View.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        View.render(&image);
        const QString path = ArtifactPng(QStringLiteral("review"), QString::fromUtf8(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return image;
    }
    bool Save(const char *name) { return !Picture(name).isNull(); }
};

TEST(ReviewGridPictures, RowColoursTagsBandsAndPill)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    TGridScene s;
    FillLines(*s.F.Lines, {{"01/02/2026", "ONLINE PAYMENT - THANK YOU", "-500"},
                           {"bad", "UNREADABLE DATE", "-12"},
                           {"01/04/2026", "", "-3"},
                           {"01/05/2026", "REMEMBERED CHOICE", "-40"},
                           {"01/06/2026", "ORDINARY ODD ROW", "-9.99"},
                           {"01/07/2026", "ORDINARY EVEN ROW", "25"},
                           {"01/08/2026", "GAP LINE", "-125"},
                           {"01/09/2026", "ALREADY SENT", "-60", false},
                           {"01/10/2026", "SEARCH MATCH", "-1250"},
                           {"01/11/2026", "CURRENT MATCH", "1250"},
                           {"01/12/2026", "FLASHING LINE", "-7"},
                           {"01/13/2026", "SELECTED LINE", "-8"}});
    s.SetOrder(1, -1);
    s.SetOrder(2, 1);
    s.SetOrder(3, 2);
    s.SetOrder(4, 4);
    for (int r = 5; r <= 12; ++r)
        s.SetOrder(r, 3);
    s.F.Lines->First();
    s.F.Model->RebuildRows();
    const auto key = [&](int row) { return s.F.Model->Rows.Keys[size_t(row)]; };
    s.F.Model->GapLines.Why.insert(key(6), QStringLiteral("possible duplicate"));
    s.F.Model->Marks.InQB.insert(key(7));
    s.Delegate->MatchMark = [](int recNo) { return recNo == 9 ? 1 : recNo == 10 ? 2 : 0; };
    s.Maps.FlashKey = key(10);
    s.Maps.Sel.insert(key(11));
    EXPECT_TRUE(s.Save("grid_row_colours"));

    s.Maps = TReviewGridMaps{};
    s.Maps.RuleMulti.insert(key(4), 3);
    s.Maps.RuleCalm.insert(key(5), 2);
    s.Maps.Chosen.insert(key(8));
    s.Maps.Suggest.insert(key(9), QStringLiteral("Refunds"));
    s.Maps.CardPay.insert(key(0));
    s.Maps.RuleDoubt.insert(key(6), QStringLiteral("Two rules fit"));
    s.Delegate->MatchMark = nullptr;
    s.Delegate->HoverRow = 5;
    EXPECT_TRUE(s.Save("grid_rule_tags_and_hover_pill"));

    s.Maps = TReviewGridMaps{};
    s.F.Model->Multi.Labels = {QStringLiteral("Checking"), QStringLiteral("Savings")};
    for (int i = 0; i < 12; ++i)
        s.F.Model->Multi.AcctOf.insert(key(i), i < 6 ? 0 : 1);
    s.F.Lines->SetIndexFieldNames(s.F.Model->DefaultLineOrder());
    s.F.Model->RebuildRows();
    s.Maps.AcctTint = [](int a) { return a ? QColor(0xE8F5E9) : QColor(0xE3F2FD); };
    s.Maps.AcctInk = [](int a) { return a ? QColor(0x2E7D32) : QColor(0x1565C0); };
    s.Delegate->HoverRow = -1;
    EXPECT_TRUE(s.Save("grid_account_bands"));
    TLocaleService::Reset();
}

// A chosen account keeps its name whole where the cell has room for the name alone: the "Chosen"
// tag gives way to a check mark; a name that fits beside the word keeps it, and a name too long even
// for the check mark ends in an ellipsis before it.
TEST(ReviewGridPictures, AChosenAccountTooWideForTheTagKeepsItsName)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    TGridScene s;
    FillLines(*s.F.Lines, {{"01/02/2026", "SUPPLIER", "-500"}, {"01/03/2026", "LANDLORD", "-1200"},
                           {"01/04/2026", "WHOLESALER", "-80"}});
    const QString accounts[] = {QStringLiteral("Cost of Goods Sold"), QStringLiteral("Rent"),
                                QStringLiteral("Cost of Goods Sold:Packaging and Shipping Supplies")};
    for (int i = 0; i < 3; ++i) {
        s.F.Lines->SetRecNo(i + 1);
        s.F.Lines->Edit();
        s.F.Lines->FieldByName(QStringLiteral("Account")).SetAsString(accounts[i]);
        s.F.Lines->Post();
    }
    s.F.Lines->First();
    s.F.Model->RebuildRows();
    for (int i = 0; i < 3; ++i)
        s.Maps.Chosen.insert(s.F.Model->Rows.Keys[size_t(i)]);
    // Room for "Cost of Goods Sold" and a check mark, not for the word "Chosen" beside it.
    const int nameWidth = QFontMetrics(s.View.viewport()->font()).horizontalAdvance(accounts[0]);
    s.View.setColumnWidth(3, nameWidth + 40);
    const QImage image = s.Picture("grid_chosen_account_names");

    const QColor brand(0x002DA5);
    // True when the tag's blue is there, the given pixels left of the cell's right edge and 7 above
    // the row's middle (inside a tag, above its word and its check mark).
    const auto blueAt = [&](int row, int fromRight) {
        const QRect cell = s.View.visualRect(s.Data.index(row, 3)).translated(s.View.viewport()->pos());
        const QColor c = image.pixelColor(cell.right() + 1 - fromRight, cell.center().y() - 7);
        return qAbs(c.red() - brand.red()) + qAbs(c.green() - brand.green()) + qAbs(c.blue() - brand.blue()) < 40;
    };
    // The check mark tag (from right - 27 to right - 5) and nothing of a tag left of it, where the
    // name ends.
    EXPECT_TRUE(blueAt(0, 16)) << "the check mark tag";
    EXPECT_FALSE(blueAt(0, 32)) << "the word tag gave way to the name";
    // "Rent" fits beside the word: the whole tag, reaching left of the check mark's place.
    EXPECT_TRUE(blueAt(1, 16));
    EXPECT_TRUE(blueAt(1, 32));
    // A name too long for any tag: the check mark, the name elided before it.
    EXPECT_TRUE(blueAt(2, 16));
    EXPECT_FALSE(blueAt(2, 32));
    TLocaleService::Reset();
}

TEST(ReviewGridPictures, FindBarAndLineMenu)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    TModelFixture f;
    FillLines(*f.Lines, {{"06/01/2024", "RENT", "-1250"}, {"06/02/2024", "PAYROLL", "1250"}});
    TFindBar bar(*f.Lines);
    bar.Open();
    bar.Edit()->setText(QStringLiteral("$1,250"));
    EXPECT_EQ(bar.CountText(), QStringLiteral("1 of 2"));
    EXPECT_TRUE(RenderWidgetToPng(&bar, ArtifactPng(QStringLiteral("review"), QStringLiteral("find_bar"))));

    QMenu menu;
    TLineMenuCommands commands;
    for (const char *c : {"C3Click", "QuickRule1Click", "SelectAll1Click", "DeselectAll1Click", "C1Click", "C2Click", "G1Click",
                          "C5Click", "ExcelClick", "C4Click"})
        commands.insert(QLatin1String(c), [] {});
    BuildLineMenu(menu, commands);
    AdjustLineMenu(menu, true, true, false);
    EXPECT_EQ(LineMenuAction(menu, QStringLiteral("QuickRule1Click"))->text(), QStringLiteral("Edit rule"));
    EXPECT_FALSE(LineMenuAction(menu, QStringLiteral("D1Click"))->isVisible());   // command not landed: hidden
    EXPECT_FALSE(LineMenuAction(menu, QStringLiteral("E1Click"))->isVisible());   // hidden item
    menu.adjustSize();
    EXPECT_TRUE(RenderWidgetToPng(&menu, ArtifactPng(QStringLiteral("review"), QStringLiteral("line_menu"))));
    TLocaleService::Reset();
}

TEST(ReviewGridPictures, CardsOfTheCommands)
{
    int n = 0;
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        RenderWidgetToPng(showing.Window, ArtifactPng(QStringLiteral("review"), QStringLiteral("card_%1").arg(++n)));
        return CardResult::Cancel;
    });
    ConfirmCard(QStringLiteral("Select every transaction?"), QStringLiteral("Some may already be in QuickBooks"),
                SelectAllQuestionBody(2), QStringLiteral("Select all"), QStringLiteral("Cancel"), QStringLiteral("TVWARN"));
    ConfirmCard(QStringLiteral("Untick every transaction?"), QStringLiteral("Nothing from this statement would go to QuickBooks"),
                DeselectAllQuestionBody(5), QStringLiteral("Untick all"), QStringLiteral("Cancel"), QStringLiteral("TVWARN"));
    EXPECT_FALSE(KeepPendingAndQuit(true, nullptr));   // "Stay here"
    SetCardAnswerHook({});
    EXPECT_EQ(n, 3);
}

// Every card the grid's commands and its tick click show, each once, named after its title: first
// every command answered "cancel" (its question), then answered "go ahead" with a year that does
// not fit (the cards that follow). Keeping the statement pending and the find cards are answered
// only "cancel"; the order commands show no card.
TEST(ReviewGridPictures, EveryCardOfTheGridCommands)
{
    TLocaleService::PinForTests(TPinnedLocale::US);
    QTemporaryDir dir;
    QSet<QString> seen;
    bool answerYes = false;
    SetCardAnswerHook([&](const TCardShowing &showing) -> std::optional<int> {
        QString name = showing.Title.toLower();
        for (QChar &c : name)
            if (!c.isLetterOrNumber())
                c = QLatin1Char('_');
        name = QStringLiteral("card_") + name.split(QLatin1Char('_'), Qt::SkipEmptyParts).join(QLatin1Char('_'));
        if (!seen.contains(name)) {
            seen.insert(name);
            EXPECT_TRUE(RenderWidgetToPng(showing.Window, ArtifactPng(QStringLiteral("review"), name)));
        }
        if (QLineEdit *edit = showing.Window->findChild<QLineEdit *>()) {
            edit->setText(QStringLiteral("2023"));
            return answerYes ? CardResult::Ok : CardResult::Cancel;
        }
        return answerYes ? CardResult::Ok : CardResult::Cancel;
    });
    for (const bool yes : {false, true}) {
        answerYes = yes;
        for (const char *command : {"I1Click", "D1Click", "CreditCardPaymentClick", "C1Click", "C2Click", "G1Click",
                                    "DeleteCheckswithNoNumbers1Click", "D3Click", "I2Click", "C5Click",
                                    "ChangetheYearofALLtransactions1Click", "SelectAll1Click", "DeselectAll1Click", "S1Click",
                                    "S2Click", "S3Click", "ExcelClick", "M1Click", "C4Click"}) {
            const QLatin1String name(command);
            if (yes && name == QLatin1String("C4Click"))
                continue;   // "Keep pending and quit" would end this process
            if (yes && name.startsWith(QLatin1String("S")))
                continue;   // a find card with no match stays open until it is cancelled
            SCOPED_TRACE(command);
            TModelFixture f;
            FillLines(*f.Lines, {{"02/29/2024", "CHECK", "-12.00"}, {"03/01/2024", "Deposit ", "40.00"},
                                 {"03/02/2024", "PAYROLL", "1250.00", false}});
            f.Lines->Last();   // the payroll line was unticked at the opening
            QString unticked = QStringLiteral("\n") + TReviewModel::LineKey(*f.Lines) + QStringLiteral("\n");
            f.Lines->First();
            TGridCommandContext ctx;
            ctx.Model = f.Model.get();
            ctx.OpenedUnticked = &unticked;
            ctx.Recalculate = [] {};
            ctx.KeepPlace = [] {};
            ctx.CloseFindBar = [] {};
            ctx.ClientName = [] { return QStringLiteral("Harbor Dental"); };
            ctx.AccountName = [] { return QStringLiteral("Checking"); };
            ctx.Destination = [] { return QStringLiteral("Checking"); };
            ctx.PeriodFrom = [] { return QStringLiteral("02/01/2024"); };
            ctx.PeriodTo = [] { return QStringLiteral("03/31/2024"); };
            ctx.ExportColumns = [] {
                return std::vector<TExportColumn>{{QStringLiteral("Description"), QStringLiteral("Description"), 200, {}}};
            };
            ctx.ReverseAllSigns = [] {};
            ctx.CardPayRemove = [] {};
            ctx.CardPaymentRemoved = [] { return false; };
            ctx.GotoFirstFound = [](int, const QString &) {};
            ctx.AskExportFile = [&dir](const QString &) { return dir.filePath(QStringLiteral("lines.xlsx")); };
            const TLineMenuCommands commands = GridCommands(ctx);
            if (const auto fn = commands.value(QLatin1String(command)))
                fn();
        }
    }
    // The tick question of a line unticked at the opening.
    {
        TModelFixture f;
        FillLines(*f.Lines, {{"03/02/2024", "PAYROLL", "1250.00", false}});
        f.Lines->First();
        QString unticked = QStringLiteral("\n") + TReviewModel::LineKey(*f.Lines) + QStringLiteral("\n");
        answerYes = false;
        EXPECT_FALSE(ToggleCurrentTick(*f.Model, unticked, nullptr));
    }
    SetCardAnswerHook({});
    for (const char *title : {"card_tick_this_transaction", "card_delete_this_transaction", "card_select_every_transaction",
                              "card_the_dates_were_not_changed", "card_export_complete"})
        EXPECT_TRUE(seen.contains(QLatin1String(title))) << title;
    TLocaleService::Reset();
}

} // namespace
