// The grid model over a dataset, in a QTableView on the offscreen platform.
#include "ui/uDataSetModel.h"

#include <QSignalSpy>
#include <QTableView>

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

    model.SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 1), "x"));
}
