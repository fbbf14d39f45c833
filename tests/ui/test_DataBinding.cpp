// Data-aware edits bound to dataset fields, on the offscreen platform.
#include "ui/uDataBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks how line edits, check boxes and combo boxes bound to fields of an in-memory dataset show
// its current row and write back to it. Each test gets its own two-row table, standing on Acme,
// and drives it from both sides: keys and clicks on the control, moves, posts and cancels on the
// dataset. A line edit's text reaches the field at the post, while a tick or a combo choice
// reaches it at once.
std::unique_ptr<TMemTable> MakeClients()
{
    auto t = std::make_unique<TMemTable>();
    t->AddField("ID", ftInteger);
    // The size 10 and the required flag are what the typing limit and the refused post rest on.
    t->AddField("CLIENT_NAME", ftString, 10, true);
    t->AddField("USE_QBO", ftBoolean);
    t->AddField("ACCOUNT_TYPE", ftString, 40);
    t->AddCalcField("UPPER_NAME", ftString, 10);
    t->OnCalcFields = [](TMemTable &ds) {
        ds.FieldByName("UPPER_NAME").SetAsString(ds.FieldByName("CLIENT_NAME").AsString().toUpper());
    };
    t->CreateDataSet();
    for (auto [id, name, qbo] : {std::tuple{1, "Acme", false}, {2, "Beta", true}}) {
        t->Append();
        t->FieldByName("ID").SetAsInteger(id);
        t->FieldByName("CLIENT_NAME").SetAsString(name);
        t->FieldByName("USE_QBO").SetAsBoolean(qbo);
        t->FieldByName("ACCOUNT_TYPE").SetAsString("Expense");
        t->Post();
    }
    // The appends leave the cursor on Beta; the tests expect to start on Acme.
    t->First();
    return t;
}

} // namespace

TEST(DataBinding, LineEditShowsTheCurrentRowAndWritesOnPost)
{
    auto t = MakeClients();
    QLineEdit edit;
    TDataBinding::BindLineEdit(&edit, *t, "CLIENT_NAME");
    EXPECT_EQ(edit.text(), "Acme");
    EXPECT_EQ(edit.maxLength(), 10) << "the field's size limits typing";
    t->Next();
    EXPECT_EQ(edit.text(), "Beta");

    // Typing puts the dataset in edit state; the text reaches the field when the row is posted.
    edit.show();
    edit.setFocus();
    // With the text selected, the keys replace "Beta" instead of adding to it.
    edit.selectAll();
    QTest::keyClicks(&edit, "Gamma");
    EXPECT_EQ(t->State(), dsEdit);
    EXPECT_EQ(edit.text(), "Gamma") << "entering edit state keeps the typed text";
    t->Post();
    EXPECT_EQ(t->FieldByName("CLIENT_NAME").AsString(), "Gamma");

    // A refused edit puts the stored value back.
    t->BeforeEdit = [](TMemTable &) { Abort(); };
    // Abort in BeforeEdit keeps the dataset in dsBrowse, so the X has no open edit to go to.
    QTest::keyClicks(&edit, "X");
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(edit.text(), "Gamma");

    // A refused post keeps the typed text in the open edit.
    t->BeforeEdit = nullptr;
    edit.selectAll();
    // Empties the required name; the post takes over the control's text and so throws.
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, "");
    EXPECT_THROW(t->Post(), EDatabaseError) << "CLIENT_NAME is required";
    EXPECT_EQ(t->State(), dsEdit);
    t->Cancel();
    EXPECT_EQ(edit.text(), "Gamma");
}

TEST(DataBinding, CheckAndComboWriteAtOnce)
{
    auto t = MakeClients();
    QCheckBox box;
    QComboBox combo;
    combo.addItems({"Expense", "Income", "Bank"});
    TDataBinding::BindCheckBox(&box, *t, "USE_QBO");
    TDataBinding::BindComboBox(&combo, *t, "ACCOUNT_TYPE");
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(combo.currentText(), "Expense");

    box.click();
    EXPECT_EQ(t->State(), dsEdit);
    EXPECT_TRUE(t->FieldByName("USE_QBO").AsBoolean());
    EXPECT_TRUE(box.isChecked());
    t->Cancel();
    EXPECT_FALSE(box.isChecked()) << "a cancel shows the stored value again";

    combo.setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it
    // itself.
    emit combo.activated(1);
    EXPECT_EQ(t->FieldByName("ACCOUNT_TYPE").AsString(), "Income");
    t->Post();
    t->Next();
    EXPECT_EQ(combo.currentText(), "Expense");
}

TEST(DataBinding, ReadOnlyAndMissingCases)
{
    auto t = MakeClients();
    QLineEdit calc;
    TDataBinding::BindLineEdit(&calc, *t, "UPPER_NAME");
    EXPECT_TRUE(calc.isReadOnly()) << "a calculated field cannot be typed into";
    EXPECT_EQ(calc.text(), "ACME");

    QLineEdit missing;
    EXPECT_THROW(TDataBinding::BindLineEdit(&missing, *t, "NOPE"), EDatabaseError);

    QLineEdit name;
    TDataBinding::BindLineEdit(&name, *t, "CLIENT_NAME");
    t->Close();
    EXPECT_TRUE(name.isReadOnly());
    EXPECT_EQ(name.text(), "");
    // As the first local, the dataset would otherwise outlive the edits bound to it.
    t.reset();   // the dataset going first leaves a harmless control
    EXPECT_TRUE(name.isReadOnly());
}
