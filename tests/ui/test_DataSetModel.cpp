// The grid model over a dataset, in a QTableView on the offscreen platform.
#include "ui/uDataSetModel.h"

#include "QtWarnings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<TMemTable> MakeLines()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("Send", ftBoolean);
    t->AddField("Description", ftString, 255);
    t->AddField("Total", ftCurrency);
    t->AddField("Hidden", ftInteger);
    t->CreateDataSet();
    t->FieldByName("Hidden").SetVisible(false);
    t->FieldByName("Total").SetDisplayLabel("Amount");
    for (auto [send, desc, total] : {std::tuple{true, "Coffee", "-4.5"}, {false, "Salary", "2500"},
                                     {true, "Rent", "-1200"}}) {
        t->Append();
        t->FieldByName("Send").SetAsBoolean(send);
        t->FieldByName("Description").SetAsString(desc);
        t->FieldByName("Total").SetAsString(total);
        t->Post();
    }
    t->First();
    return t;
}

// The lines in a shown grid whose current row and the cursor follow each other.
struct TShownLines
{
    std::unique_ptr<TMemTable> Lines = MakeLines();
    TDataSetModel Model;
    QTableView View;
    TShownLines()
    {
        Model.SetDataSet(Lines.get());
        Model.AttachView(&View);
        View.resize(400, 200);
        View.show();
    }
};

} // namespace

TEST(DataSetModel, ShowsVisibleFieldsOfEveryRow)
{
    auto t = MakeLines();
    TDataSetModel model;
    model.SetDataSet(t.get());
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 3) << "the hidden field has no column";
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Amount");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Salary");
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), "-1,200.00");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);

    model.SetColumns({"Total", "Description"});
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Coffee");

    // Rows follow the dataset's order and filter.
    t->SetIndexFieldNames("Total");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Rent");
    t->SetFilter("Send = True");
    t->SetFiltered(true);
    EXPECT_EQ(model.rowCount(), 2);

    // The dataset going away empties the model.
    t.reset();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(DataSetModel, ViewAndCursorFollowEachOther)
{
    TShownLines shown;
    TMemTable *t = shown.Lines.get();
    TDataSetModel &model = shown.Model;
    QTableView &view = shown.View;
    EXPECT_EQ(view.currentIndex().row(), 0);

    t->Last();
    EXPECT_EQ(view.currentIndex().row(), 2) << "the view follows the cursor";

    view.setCurrentIndex(model.index(1, 1));
    EXPECT_EQ(t->RecNo(), 2) << "the cursor follows the view";
    EXPECT_EQ(t->FieldByName("Description").AsString(), "Salary");

    // An append shows a new row at the end and selects it; posting keeps it.
    t->Append();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(view.currentIndex().row(), 3);
    t->FieldByName("Description").SetAsString("Tip");
    EXPECT_EQ(model.data(model.index(3, 1)).toString(), "Tip");
    t->Post();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(view.currentIndex().row(), 3);
}

TEST(DataSetModel, ViewStopsFollowingTheCursorForAWalk)
{
    TShownLines shown;
    TMemTable *t = shown.Lines.get();
    TDataSetModel &model = shown.Model;
    QTableView &view = shown.View;
    QSignalSpy moves(&model, &TDataSetModel::currentRowChanged);
    model.SetViewFollowsCursor(false);
    for (t->First(); !t->Eof(); t->Next())
        ;
    t->SetRecNo(2);
    EXPECT_EQ(view.currentIndex().row(), 0) << "the walk moved nothing on screen";
    EXPECT_EQ(moves.count(), 0);
    // A value changed meanwhile still shows.
    t->Edit();
    t->FieldByName("Description").SetAsString("Wages");
    t->Post();
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Wages");

    model.SetViewFollowsCursor(true);
    EXPECT_EQ(view.currentIndex().row(), 1) << "back on, the view goes to the cursor once";
    EXPECT_EQ(moves.count(), 1);
    t->Last();
    EXPECT_EQ(view.currentIndex().row(), 2);
}

TEST(DataSetModel, DisabledControlsHoldBackUpdates)
{
    auto t = MakeLines();
    TDataSetModel model;
    model.SetDataSet(t.get());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    t->DisableControls();
    for (int i = 0; i < 50; ++i) {
        t->Append();
        t->FieldByName("Description").SetAsString(QStringLiteral("Row %1").arg(i));
        t->Post();
    }
    EXPECT_EQ(resets.count(), 0);
    t->EnableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 53);
}

// A walk over the rows with the controls disabled that changes nothing tells the view nothing:
// its open editor and its current cell stay.
TEST(DataSetModel, AWalkThatChangesNothingKeepsTheViewsEditor)
{
    QTableView view;
    auto t = MakeLines();
    TDataSetModel model;
    model.SetDataSet(t.get());
    model.AttachView(&view);
    view.show();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    t->SetRecNo(2);
    const QModelIndex cell = model.index(1, 1);
    view.setCurrentIndex(cell);
    view.edit(cell);
    ASSERT_NE(view.indexWidget(cell), nullptr);
    t->DisableControls();
    for (t->First(); !t->Eof(); t->Next())
        (void)t->FieldByName("Total").AsCurrency();
    t->SetRecNo(2);
    t->EnableControls();
    QApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_NE(view.indexWidget(cell), nullptr) << "the editor is still open";
    EXPECT_EQ(view.currentIndex(), cell);
}

TEST(DataSetModel, EditsWriteThroughTheDataset)
{
    auto t = MakeLines();
    TDataSetModel model;
    model.SetDataSet(t.get());
    QStringList errors;
    model.OnError = [&](const QString &m) { errors << m; };

    ASSERT_TRUE(model.setData(model.index(1, 1), "Wages"));
    EXPECT_EQ(t->State(), dsEdit) << "the row stays open until the cursor leaves it";
    EXPECT_EQ(t->RecNo(), 2);
    ASSERT_TRUE(model.setData(model.index(1, 2), "2,600.10"));
    t->First();
    EXPECT_EQ(t->State(), dsBrowse);
    t->SetRecNo(2);
    EXPECT_EQ(t->FieldByName("Description").AsString(), "Wages");
    EXPECT_EQ(t->FieldByName("Total").AsCurrency(), Currency::FromText(u"2600.10"));

    // A bad value is refused with the dataset's message; an aborted edit silently.
    EXPECT_FALSE(model.setData(model.index(0, 2), "lots"));
    EXPECT_EQ(errors.size(), 1);
    t->Cancel();
    t->BeforeEdit = [](TMemTable &) { Abort(); };
    EXPECT_FALSE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(t->FieldByName("Send").AsBoolean());

    // A value the cell already holds writes nothing: given back as shown, or as another text of
    // the same amount, the row is not put in edit and nothing is posted.
    t->BeforeEdit = nullptr;
    t->First();
    int posts = 0;
    t->BeforePost = [&posts](TMemTable &) { ++posts; };
    for (const auto &[column, text] : {std::pair{1, QStringLiteral("Wages")}, std::pair{2, QStringLiteral("2600.1")}}) {
        SCOPED_TRACE(text.toStdString());
        const QVariant same = column == 1 ? QVariant(text) : model.data(model.index(1, 2), Qt::EditRole);
        EXPECT_TRUE(model.setData(model.index(1, column), column == 1 ? same : QVariant(text)));
        EXPECT_EQ(t->State(), dsBrowse);
        t->First();
        EXPECT_EQ(posts, 0);
    }
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(t->State(), dsBrowse) << "the tick it already has";
    t->BeforePost = nullptr;

    model.SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 1), "x"));
}

// The road of a typed cell: an editor opened on a cell, text typed and Enter, or Tab. The commit
// puts the row in edit and writes the field; the view keeps its editor until it closes it itself, so
// the view keeps the keyboard and its current cell, and Qt has nothing to warn about.
TEST(DataSetModel, ATypedCellCommitsWithoutLosingTheViewsPlace)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto lines = MakeLines();
    TDataSetModel model;
    model.SetDataSet(lines.get());
    auto *view = new QTableView(&window);
    layout->addWidget(view);
    layout->addWidget(new QPushButton(QStringLiteral("Next control"), &window));
    model.AttachView(view);
    window.resize(500, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    TQtWarnings warnings;
    const struct
    {
        const char *Name;
        Qt::Key End;
        int Column;
        const char *Typed;
        const char *Stored;
        int ColumnAfter;   // Tab goes on to the next cell (with its editor open: Esc closes it)
    } cases[] = {{"Enter on a description", Qt::Key_Return, 1, "Wages", "Wages", 1},
                 {"Enter on an amount", Qt::Key_Return, 2, "2600.10", "2600.1", 2},
                 {"Tab on a description", Qt::Key_Tab, 1, "Pay", "Pay", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QModelIndex cell = model.index(1, c.Column);
        view->setFocus();
        view->setCurrentIndex(cell);
        view->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << "an editor has the keyboard";
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromLatin1(c.Typed));
        QTest::keyClick(editor, c.End);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->indexWidget(cell); }, 5000)) << "the editor closed";
        EXPECT_EQ(lines->State(), dsEdit) << "the row stays open until the cursor leaves it";
        EXPECT_EQ(lines->FieldByName(model.ColumnField(c.Column)->FieldName()).AsString(), QString::fromLatin1(c.Stored));
        EXPECT_EQ(view->currentIndex().row(), 1);
        EXPECT_EQ(view->currentIndex().column(), c.ColumnAfter);
        if (QWidget *next = view->indexWidget(view->currentIndex()))
            QTest::keyClick(next, Qt::Key_Escape);
        EXPECT_EQ(QApplication::focusWidget(), view) << "the view keeps the keyboard";
        EXPECT_TRUE(warnings.Texts.isEmpty()) << warnings.Texts.join(QStringLiteral(" | ")).toStdString();
        warnings.Texts.clear();
    }
    lines->Post();
}

// A post moves the edited row to its place in the order; the view is told the move, not everything
// again: its current cell, an open editor and any index it holds stay on their rows, so a click on
// another line right after an edit (which posts it) lands on that line and cell. A change of the
// rows themselves still tells everything again, and the view keeps its current column over it.
TEST(DataSetModel, APostMovesItsRowAndTheViewsIndexesStayOnTheirRows)
{
    TShownLines shown;
    TMemTable *t = shown.Lines.get();
    TDataSetModel &model = shown.Model;
    QTableView &view = shown.View;
    t->SetIndexFieldNames(QStringLiteral("Total"));   // Rent -1200, Coffee -4.5, Salary 2500
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const auto textAt = [&](int row) { return model.data(model.index(row, 1)).toString(); };
    ASSERT_EQ(textAt(0), QStringLiteral("Rent"));

    // Rent (row 0) edited to come last; the current cell moves to Salary's amount, which posts it.
    view.setCurrentIndex(model.index(0, 2));
    ASSERT_TRUE(model.setData(model.index(0, 2), QStringLiteral("3000")));
    const QPersistentModelIndex coffee = model.index(1, 1);
    const QPersistentModelIndex rent = model.index(0, 1);
    view.setCurrentIndex(model.index(2, 2));
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(resets.count(), 0) << "a post is no reset";
    EXPECT_EQ(textAt(2), QStringLiteral("Rent")) << "the posted row went to its place";
    EXPECT_EQ(t->FieldByName(QStringLiteral("Description")).AsString(), QStringLiteral("Salary")) << "the clicked line";
    EXPECT_EQ(view.currentIndex(), model.index(1, 2)) << "the view is on the clicked line's cell";
    EXPECT_EQ(coffee.row(), 0);
    EXPECT_EQ(rent.row(), 2);

    // An edit cancelled keeps every row where it was.
    ASSERT_TRUE(model.setData(model.index(1, 1), QStringLiteral("Wages")));
    t->Cancel();
    EXPECT_EQ(textAt(1), QStringLiteral("Salary"));
    EXPECT_EQ(view.currentIndex(), model.index(1, 2));
    EXPECT_EQ(resets.count(), 0);

    // A filter changes the rows: everything again, on the same column.
    t->SetFilter(QStringLiteral("Send = True"));
    t->SetFiltered(true);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(view.currentIndex().column(), 2) << "the current column stays over a reset";
}
