// The send window against the cloud stand-in: picking and checking files, kinds, removing, and
// Continue's rows, checks and failures; PNGs of the window and of every card it shows.
#include "IntakeCloud.h"
#include "ProgramTimerTicks.h"

#include "activity/uActivity.h"
#include "data/uDataHooks.h"
#include "intake/uFileChecks.h"
#include "intake/uSendChecks.h"
#include "intake/uSendFileList.h"
#include "ui/uCardKit.h"
#include "ui/uCardLabels.h"
#include "ui/uCommunication.h"
#include "ui/uPickBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QHeaderView>
#include <QFileDialog>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <QTest>

#include <sys/stat.h>

namespace {

QJsonObject RowFor(const QJsonArray &rows, const QString &file)
{
    for (const QJsonValue &row : rows)
        if (row.toObject().value(QStringLiteral("PDF_FILE")).toString() == file)
            return row.toObject();
    return {};
}

QPoint ChipCentre(QListWidget *list, int row, bool kindChip)
{
    const QRect rect = list->visualItemRect(list->item(row));
    return (kindChip ? KindChipRect(rect) : PreviewChipRect(rect)).center().toPoint();
}

// The Activity window's lines that name the send window's client ("Select PDF or CSV Statements",
// "  for client: ...") are not true once the user closed the window for another screen: they go,
// the lines before them stay.
TEST_F(SendWindowTest, ClosingTheWindowTakesBackTheLinesThatNameItsClient)
{
    TfCommunication *activity = fCommunication() ? fCommunication() : CreateCommunicationWindow(false);
    activity->MemoCommunication()->clear();
    ChooseClient(QStringLiteral("Northwind Hardware"));
    Chooser.Picks = {File(QStringLiteral("march.csv"), "Date,Amount,Description\n03/01/2026,-4.50,COFFEE\n")};
    Window->bSelectClick();
    const QStringList shown = activity->MemoCommunication()->Lines();
    ASSERT_TRUE(shown.contains(QStringLiteral("  for client: Northwind Hardware"))) << shown.join(QLatin1Char('\n')).toStdString();
    CommAddLine(QStringLiteral("Kept line."));
    Window->close();
    const QStringList after = activity->MemoCommunication()->Lines();
    EXPECT_FALSE(after.contains(QStringLiteral("  for client: Northwind Hardware"))) << after.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("Select PDF or CSV Statements")));
    EXPECT_TRUE(after.contains(QStringLiteral("Kept line.")));
}

TEST_F(SendWindowTest, TheWindowShowsItsStateEmptyAndWithFiles)
{
    Module->Table_Quickbooks->Close();   // no client row to choose
    Window->RefreshState();
    RenderWidgetToPng(Window.get(), ArtifactPath(QStringLiteral("send_empty_no_client.png")));
    EXPECT_FALSE(Window->bSend->isEnabled());
    EXPECT_EQ(Window->bSend->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(Window->FEmptyHint->isVisible());
    EXPECT_EQ(Window->bSend->toolTip(), QStringLiteral("Choose the client in the list above first."));

    Chooser.Picks = {File(QStringLiteral("Chase Visa 1234^Jan-2026.pdf"), MakePdf(2)),
                     File(QStringLiteral("checking march.pdf"), MakePdf(3)),
                     File(QStringLiteral("march.csv"), "Date,Amount,Description\n03/01/2026,-4.50,COFFEE\n")};
    Window->bSelectClick();
    EXPECT_EQ(Chooser.LastOpenTitle, QStringLiteral("Select statements for   (PDF or CSV)"));
    EXPECT_TRUE(Chooser.LastOpenFolder.endsWith(QStringLiteral("/To Be Processed")));
    EXPECT_TRUE(QFileInfo(Chooser.LastOpenFolder).isDir());   // a fresh machine has no such folder yet
    EXPECT_TRUE(Window->FocusHighlightOn() || !Window->isActiveWindow());
    ASSERT_EQ(Window->ListFiles->count(), 3);
    EXPECT_FALSE(Window->bSend->isEnabled());   // no client yet
    Window->ListFiles->item(0)->setSelected(true);
    RenderWidgetToPng(Window.get(), ArtifactPath(QStringLiteral("send_files_no_client.png")));

    Module->Table_Quickbooks->Open();
    ChooseClient(QStringLiteral("Northwind Hardware"));
    EXPECT_TRUE(Window->bSend->isEnabled());
    EXPECT_EQ(Window->bSend->text(), QStringLiteral("Continue with 3 files"));
    EXPECT_EQ(Window->bSend->toolTip(), QStringLiteral("Puts these files in the Processing Center for Northwind Hardware. "
                                                       "Then click Send to Cloud there."));
    EXPECT_EQ(Window->FDestLabel->toolTip(), QStringLiteral("for Northwind Hardware  \u00B7  2 Bank, 1 Credit Card"));
    Window->ListFiles->item(1)->setSelected(true);
    Window->RefreshState();
    EXPECT_EQ(Window->R1->text(), QStringLiteral("Remove 2 files from the list"));
    EXPECT_FALSE(Window->FMenuBank->isChecked());
    EXPECT_FALSE(Window->FMenuCard->isChecked());
    EXPECT_FALSE(Window->FEmptyHint->isVisible());
    RenderWidgetToPng(Window.get(), ArtifactPath(QStringLiteral("send_files_selected.png")));
}

TEST_F(SendWindowTest, TypingInTheClientSearchIsUpperCasedAndFindsTheClient)
{
    Window->Edit_Search->setFocus();
    QTest::keyClicks(Window->Edit_Search, QStringLiteral("cedar r"));
    EXPECT_EQ(Window->Edit_Search->text(), QStringLiteral("CEDAR R"));
    EXPECT_EQ(Window->Edit_Search->cursorPosition(), 7);
    EXPECT_EQ(Window->ChosenClientName(), QStringLiteral("Cedar Ridge Dental"));
}

// A keyboard user: Enter in the search takes the found client and goes on to the files; Tab in the
// clients list leaves it and keeps the client (it never walks the list to the next client); the
// list shows whole rows.
TEST_F(SendWindowTest, TheKeyboardChoosesTheClientAndTabLeavesTheList)
{
    QApplication::setActiveWindow(Window.get());
    Window->Edit_Search->setFocus();
    QTest::keyClicks(Window->Edit_Search, QStringLiteral("harbor"));
    const QString found = Window->ChosenClientName();
    ASSERT_TRUE(found.startsWith(QStringLiteral("Harbor"))) << found.toStdString();
    QTest::keyClick(Window->Edit_Search, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Window->bSelect) << "Enter goes on to Select Statement Files";
    EXPECT_EQ(Window->ChosenClientName(), found);

    Window->Grid_Quickbooks->setFocus();
    const QString dest = Window->FDestLabel->toolTip();
    EXPECT_TRUE(dest.contains(found)) << dest.toStdString();
    QTest::keyClick(Window->Grid_Quickbooks, Qt::Key_Tab);
    EXPECT_EQ(Window->ChosenClientName(), found) << "Tab moved the chosen client";
    EXPECT_EQ(Window->FDestLabel->toolTip(), dest);
    EXPECT_NE(QApplication::focusWidget(), Window->Grid_Quickbooks) << "Tab stays in the clients list";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Window->Grid_Quickbooks);
    EXPECT_EQ(Window->ChosenClientName(), found);

    const QTableView *grid = Window->Grid_Quickbooks;
    const int row = grid->verticalHeader()->defaultSectionSize();
    EXPECT_EQ(grid->viewport()->height() % row, 0) << "a client row is cut: " << grid->viewport()->height();
    RenderWidgetToPng(Window.get(), ArtifactPath(QStringLiteral("send_keyboard_client.png")));
}

// Every control of the window that the keyboard reaches shows that it has the focus: the area of
// the window around it looks different with the focus on it and with the focus elsewhere. The
// clients list and the file list among them, with files listed and without.
TEST_F(SendWindowTest, EveryControlThatTakesTheFocusShowsIt)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    QApplication::setActiveWindow(Window.get());
    const auto around = [this](QWidget *control) {
        QApplication::processEvents();
        const QRect area(control->mapTo(Window.get(), QPoint(0, 0)), control->size());
        return Window->grab(area.adjusted(-3, -3, 3, 3)).toImage();
    };
    const auto check = [&](const char *when) {
        QList<QWidget *> controls;
        for (QWidget *w : Window->findChildren<QWidget *>())
            if (w->isVisibleTo(Window.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == Window.get())
                controls << w;
        ASSERT_GE(controls.size(), 8);
        for (QWidget *control : controls) {
            QWidget *other = control == Window->BCancel ? Window->bSelect : Window->BCancel;
            other->setFocus();
            const QImage without = around(control);
            control->setFocus();
            if (QApplication::focusWidget() != control)
                continue;   // a box that hands the focus to its edit: the edit is in the list too
            const QImage with = around(control);
            // A sign that shows: pixels that change colour plainly, not a faint dotted frame.
            int plain = 0;
            for (int y = 0; y < with.height(); ++y)
                for (int x = 0; x < with.width(); ++x) {
                    const QColor a = with.pixelColor(x, y);
                    const QColor b = without.pixelColor(x, y);
                    if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 120)
                        ++plain;
                }
            EXPECT_GE(plain, 200) << when << ": no plain sign of the focus on "
                                  << (control->accessibleName().isEmpty() ? control->metaObject()->className()
                                                                          : control->accessibleName().toStdString());
        }
    };
    check("no files");
    Window->AddFiles({File(QStringLiteral("march.pdf"), MakePdf(1)), File(QStringLiteral("april.pdf"), MakePdf(1))},
                     QStringLiteral("picker"));
    check("two files");
    Window->ListFiles->setFocus();
    RenderWidgetToPng(Window.get(), ArtifactPath(QStringLiteral("send_focus_on_files.png")));
    Window->Grid_Quickbooks->setFocus();
    RenderWidgetToPng(Window.get(), ArtifactPath(QStringLiteral("send_focus_on_clients.png")));
}

// A client clicked in the list after a search clears the search text, so the search never names
// another client than the chosen one and the next opening keeps the clicked client.
TEST_F(SendWindowTest, AClientClickedAfterASearchClearsTheSearchAndStaysChosen)
{
    QApplication::setActiveWindow(Window.get());
    Window->Edit_Search->setFocus();
    QTest::keyClicks(Window->Edit_Search, QStringLiteral("harbor li"));
    ASSERT_TRUE(Window->ChosenClientName().startsWith(QStringLiteral("Harbor Li")));

    QTableView *grid = Window->Grid_Quickbooks;
    int row = -1;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 0).data().toString() == QStringLiteral("Blue Fern Cafe"))
            row = r;
    ASSERT_GE(row, 0);
    grid->scrollTo(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 0)).center());
    ASSERT_EQ(Window->ChosenClientName(), QStringLiteral("Blue Fern Cafe"));
    EXPECT_EQ(Window->Edit_Search->text(), QString()) << "the search still names another client";
    EXPECT_TRUE(Window->FDestLabel->toolTip().contains(QStringLiteral("Blue Fern Cafe")));

    Window->close();
    Window->show();
    EXPECT_EQ(Window->ChosenClientName(), QStringLiteral("Blue Fern Cafe")) << "the opening chose another client";
    EXPECT_EQ(Window->Edit_Search->text(), QString());

    // Typing again still finds by the search, and a search that finds nothing keeps what was typed.
    Window->Edit_Search->setFocus();
    QTest::keyClicks(Window->Edit_Search, QStringLiteral("cedar r"));
    EXPECT_EQ(Window->ChosenClientName(), QStringLiteral("Cedar Ridge Dental"));
    QTest::keyClicks(Window->Edit_Search, QStringLiteral("zz"));
    EXPECT_EQ(Window->Edit_Search->text(), QStringLiteral("CEDAR RZZ"));
    EXPECT_EQ(Window->ChosenClientName(), QStringLiteral("Cedar Ridge Dental"));
}

// The window opens centred on the screen, also after it was moved away.
TEST_F(SendWindowTest, EachOpeningCentresTheWindowOnTheScreen)
{
    const QRect area = Window->screen()->availableGeometry();
    const QSize size = Window->frameGeometry().size();
    const QPoint centred = CenteredTopLeft(size, area, std::nullopt);
    EXPECT_EQ(Window->frameGeometry().topLeft(), centred);
    Window->move(area.right() - 100, area.bottom() - 100);
    Window->close();
    Window->show();
    EXPECT_EQ(Window->frameGeometry().topLeft(), centred);
}

// The file picker the send window opens shows each statement's name whole: the name column is as
// wide as the longest name of the folder, and the dialog as wide as its columns need.
TEST_F(SendWindowTest, ThePickerShowsTheFileNamesWholeAndTheirTimesInTheProgramsForm)
{
    const QStringList names{QStringLiteral("Business Checking 2210^HarborLight-2024-06.pdf"),
                            QStringLiteral("Checking 0042^BlueFern-2024-05-two-accounts.pdf"), QStringLiteral("march.csv")};
    // Saved at 3:31:01 in the night: Qt's own column would say "26 Dec 2026 03:31:01".
    const QDateTime saved(QDate(2026, 12, 26), QTime(3, 31, 1));
    QString folder;
    for (const QString &name : names) {
        QFile file(File(name, MakePdf(1)));
        folder = QFileInfo(file).absolutePath();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(saved, QFileDevice::FileModificationTime));
    }
    // The texts the picker's rows paint in its "Date Modified" column.
    struct TPaintedTexts : QProxyStyle
    {
        QStringList Times;
        void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
        {
            if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
                element == CE_ItemViewItem && item && item->index.column() == 3)
                const_cast<TPaintedTexts *>(this)->Times << item->text;
            QProxyStyle::drawControl(element, option, painter, widget);
        }
    };
    auto *painted = new TPaintedTexts;
    QStringList times;
    SetFileChooser(nullptr);   // the program's own picker
    QStringList cut;
    QString seen;
    int polls = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *tree = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
        if (++polls > 1500) {   // the picker never showed its rows: fail rather than hang
            if (dialog)
                dialog->reject();
            return;
        }
        if (!tree || !tree->model() || tree->model()->rowCount(tree->rootIndex()) < names.size())
            return;
        const QFontMetrics metrics(tree->font());
        QStringList shortOfRoom;
        for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row) {
            const QModelIndex index = tree->model()->index(row, 0, tree->rootIndex());
            const QString name = index.data().toString();
            const int room = tree->visualRect(index).width() - tree->iconSize().width() - 8;
            if (room < metrics.horizontalAdvance(name) || tree->visualRect(index).right() > tree->viewport()->width())
                shortOfRoom << name;
        }
        // The column may still be fitted after the rows arrive: look again on the next tick.
        if (!shortOfRoom.isEmpty() && polls < 100)
            return;
        cut = shortOfRoom;
        seen = QStringLiteral("%1 rows").arg(tree->model()->rowCount(tree->rootIndex()));
        painted->setParent(tree);
        tree->setStyle(painted);
        tree->viewport()->grab();
        times = painted->Times;
        RenderWidgetToPng(dialog, ArtifactPath(QStringLiteral("send_file_picker.png")));
        dialog->reject();
    });
    poll.start();
    const QStringList picked = FileChooser().OpenStatements(Window.get(), QStringLiteral("Select statements"), folder);
    poll.stop();
    SetFileChooser(&Chooser);
    EXPECT_TRUE(picked.isEmpty());
    ASSERT_FALSE(seen.isEmpty()) << "the picker never showed the folder's files";
    EXPECT_TRUE(cut.isEmpty()) << "names cut: " << cut.join(QStringLiteral(", ")).toStdString();
    ASSERT_EQ(times.size(), names.size());
    for (const QString &time : std::as_const(times))
        EXPECT_EQ(time, QStringLiteral("12/26/2026 3:31 AM"));
}

TEST_F(SendWindowTest, KindsFollowHandThenNameThenCombo)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    Window->Combo_Statement->SetItemIndex(1);
    const QString visa = File(QStringLiteral("visa 1234.pdf"), MakePdf(1));
    const QString checking = File(QStringLiteral("checking.pdf"), MakePdf(1));
    const QString march = File(QStringLiteral("march.pdf"), MakePdf(1));
    Window->AddFiles({visa, checking, march}, QStringLiteral("picker"));
    EXPECT_TRUE(Window->IsCardFile(visa));
    EXPECT_FALSE(Window->IsCardFile(checking));
    EXPECT_TRUE(Window->IsCardFile(march));
    Window->Combo_Statement->SetItemIndex(0);
    EXPECT_TRUE(Window->IsCardFile(visa));
    EXPECT_FALSE(Window->IsCardFile(march));
    // The user steps the type with the keyboard: the files that follow it change, and the send
    // button's count of kinds with them.
    QTest::keyClick(Window->Combo_Statement, Qt::Key_Down);
    EXPECT_EQ(Window->Combo_Statement->Text(), QStringLiteral("Credit Card Statement"));
    EXPECT_TRUE(Window->IsCardFile(march));
    EXPECT_TRUE(Window->FDestLabel->toolTip().endsWith(QStringLiteral("1 Bank, 2 Credit Card"))) << Window->FDestLabel->toolTip().toStdString();
    QTest::keyClick(Window->Combo_Statement, Qt::Key_Up);
    EXPECT_FALSE(Window->IsCardFile(march));

    // A click on the kind chip flips the kind and opens no preview; a double click there neither.
    const QStringList listed = Window->ListedFiles();
    const int row = int(listed.indexOf(march));
    QTest::mouseClick(Window->ListFiles->viewport(), Qt::LeftButton, {}, ChipCentre(Window->ListFiles, row, true));
    EXPECT_TRUE(Window->IsCardFile(march));
    QTest::mouseDClick(Window->ListFiles->viewport(), Qt::LeftButton, {}, ChipCentre(Window->ListFiles, row, true));
    EXPECT_TRUE(Opened.isEmpty());
    Window->Combo_Statement->SetItemIndex(0);
    EXPECT_TRUE(Window->IsCardFile(march));   // set by hand, the combo no longer moves it

    // The preview chip opens the preview, which offscreen hands the file to its own program.
    QTest::mouseClick(Window->ListFiles->viewport(), Qt::LeftButton, {}, ChipCentre(Window->ListFiles, row, false));
    EXPECT_EQ(Opened, QStringList{march});
}

// The type for new files moves exactly the listed files that follow it (no type set by hand, none
// in the name), the highlighted one among them, and says so: type_default counts the files and
// those that follow; type_set counts the files it set and those whose type it changed. Neither
// event carries a duration.
TEST_F(SendWindowTest, TheTypeEventsCountTheFilesTheyMove)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    const QString checking = File(QStringLiteral("Checking 0042^BlueFern-2024-03.pdf"), MakePdf(1));
    const QString visa = File(QStringLiteral("visa 1234.pdf"), MakePdf(1));
    const QString february = File(QStringLiteral("BlueFern-2024-02.pdf"), MakePdf(1));
    const QString march = File(QStringLiteral("march.pdf"), MakePdf(1));
    Window->AddFiles({checking, visa, february, march}, QStringLiteral("picker"));
    const auto events = [] {
        std::vector<TActRec> taken;
        int dropped = 0;
        const std::lock_guard<std::mutex> lock(ActQueueLock());
        ActTakeQueueLocked(taken, dropped);
        std::vector<TActRec> kinds;
        for (const TActRec &e : taken)
            if (e.Act == QLatin1String("type_default") || e.Act == QLatin1String("type_set"))
                kinds.push_back(e);
        return kinds;
    };
    const auto details = [](const TActRec &e) { return QJsonDocument::fromJson(e.Details.toUtf8()).object(); };
    events();

    // The highlighted file is set by hand to a card; the combo then moves only march.pdf.
    Window->ListFiles->setCurrentRow(int(Window->ListedFiles().indexOf(february)));
    const int row = int(Window->ListedFiles().indexOf(february));
    QTest::mouseClick(Window->ListFiles->viewport(), Qt::LeftButton, {}, ChipCentre(Window->ListFiles, row, true));
    QApplication::setActiveWindow(Window.get());
    Window->Combo_Statement->setFocus();
    QTest::keyClick(Window->Combo_Statement, Qt::Key_Down);
    ASSERT_EQ(Window->Combo_Statement->Text(), QStringLiteral("Credit Card Statement"));
    EXPECT_FALSE(Window->IsCardFile(checking));
    EXPECT_TRUE(Window->IsCardFile(visa));
    EXPECT_TRUE(Window->IsCardFile(february));
    EXPECT_TRUE(Window->IsCardFile(march));
    QTest::keyClick(Window->Combo_Statement, Qt::Key_Up);
    EXPECT_TRUE(Window->IsCardFile(february)) << "set by hand, the combo no longer moves it";
    EXPECT_FALSE(Window->IsCardFile(march));

    const std::vector<TActRec> logged = events();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].Act, QStringLiteral("type_set"));
    EXPECT_EQ(details(logged[0]).value("type").toString(), QStringLiteral("card"));
    EXPECT_EQ(details(logged[0]).value("files").toInt(), 1);
    EXPECT_EQ(details(logged[0]).value("changed").toInt(), 1);
    EXPECT_EQ(details(logged[0]).value("how").toString(), QStringLiteral("chip"));
    for (size_t i : {size_t(1), size_t(2)}) {
        EXPECT_EQ(logged[i].Act, QStringLiteral("type_default"));
        EXPECT_EQ(details(logged[i]).value("files").toInt(), 4);
        EXPECT_EQ(details(logged[i]).value("following").toInt(), 1) << "march.pdf alone follows the combo";
    }
    EXPECT_EQ(details(logged[1]).value("type").toString(), QStringLiteral("card"));
    EXPECT_EQ(details(logged[2]).value("type").toString(), QStringLiteral("bank"));
    for (const TActRec &e : logged) {
        EXPECT_EQ(e.Cat, QStringLiteral("STATEMENT"));
        EXPECT_EQ(e.Target, QStringLiteral("Blue Fern Cafe"));
        EXPECT_EQ(e.Result, QStringLiteral("ok"));
        EXPECT_EQ(e.Ms, -1) << e.Act.toStdString() << " carries no duration";
    }
}

TEST_F(SendWindowTest, AddFilesPutsEachBadFileOnItsCardAndListsTheRest)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    const QString fifo = Files.filePath(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString bigCsv = Files.filePath(QStringLiteral("big.csv"));
    WriteBigCsv(bigCsv, 60LL * 1000 * 1000);
    const QStringList picks = {
        File(QStringLiteral("good.pdf"), MakePdf(2)),
        File(QStringLiteral("truncated.pdf"), MakePdf(2).left(300)),
        File(QStringLiteral("empty.pdf"), QByteArray()),
        File(QStringLiteral("locked.pdf"), LockedPdfFixture()),
        File(QStringLiteral("letter.pdf"), QByteArray("PK\x03\x04[Content_Types].xml word/document.xml") + QByteArray(500, 'w')),
        File(QStringLiteral("statement.csv"), MakeBinaryPdf()),
        fifo,
        File(QStringLiteral("huge.pdf"), MakePdfOfSize(MaxPdfBytes + 1)),
        File(QStringLiteral("limit.pdf"), MakePdfOfSize(MaxPdfBytes)),
        bigCsv,
        File(QStringLiteral("nothing.csv"), "Date,Amount,Description\n,,\n"),
        File(QStringLiteral("bank-export.csv"), "Posted,Amount,Memo\n1/2/2026,5,X\n"),
    };
    Answers = {true, true, true, false};   // the off-template question: "Get the template"
    Chooser.SavePath = Files.filePath(QStringLiteral("Tavrel CSV template.csv"));
    Chooser.Picks = picks;
    Window->bSelectClick();

    EXPECT_EQ(CardTitles(), (QStringList{QStringLiteral("This file is a bit too big"), QStringLiteral("These files can't be read"),
                                         QStringLiteral("This CSV has no transactions"),
                                         QStringLiteral("This CSV does not follow the Tavrel template"),
                                         QStringLiteral("CSV template saved")}));
    QStringList names;
    for (const QString &f : Window->ListedFiles())
        names << QFileInfo(f).fileName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("big.csv"), QStringLiteral("good.pdf"), QStringLiteral("limit.pdf")}));
    QFile saved(Chooser.SavePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("Date,Amount,Description\r\n09/01/2026,2500.00,DEPOSIT HARBOR STREET BAKERY\r\n"));

    // Picking the same files again adds nothing; "Send anyway" adds the off-template file.
    Cards.clear();
    Answers = {true, true, true, true};
    Window->AddFiles(picks, QStringLiteral("drop"));
    EXPECT_EQ(Window->ListFiles->count(), 4);
}

TEST_F(SendWindowTest, ATemplateThatCannotBeWrittenGetsTheNotSavedCard)
{
    // A plain file where the folder should be: the template has nowhere to go.
    const QString notAFolder = File(QStringLiteral("not-a-folder"), "x");
    Chooser.SavePath = notAFolder + QStringLiteral("/Tavrel CSV template.csv");
    EXPECT_FALSE(Window->SaveCsvTemplate());
    EXPECT_EQ(CardTitles(), QStringList{QStringLiteral("The template was not saved")});
    EXPECT_FALSE(QFileInfo::exists(Chooser.SavePath));
}

// A CSV file above its limit gets the too-big card in its own wording; a link out of the user's own
// files gets its card naming where it leads; a link to a file of the user's own is listed.
TEST_F(SendWindowTest, ACsvAboveTheLimitAndALinkOutOfTheUsersFilesGetTheirCards)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    TLinkPlaces places;
    ASSERT_TRUE(places.Home.isValid());
    const QString system = Files.filePath(QStringLiteral("statement.csv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), system));
    const QString own = Files.filePath(QStringLiteral("april.csv"));
    const QString ownTarget = places.OwnFile(QStringLiteral("april.csv"), "Date,Amount,Description\n04/02/2026,-5.00,TEA\n");
    ASSERT_TRUE(QFile::link(ownTarget, own));
    const QString big = WriteCsvOfSize(Files.filePath(QStringLiteral("year.csv")), MaxCsvBytes + 1);
    Window->AddFiles({system, own, big}, QStringLiteral("picker"));

    EXPECT_EQ(CardTitles(), (QStringList{QStringLiteral("This file is a bit too big"), QStringLiteral("This link leads out of your files")}));
    ASSERT_EQ(Cards.size(), 2u);
    EXPECT_TRUE(Cards[0].Texts.contains(QStringLiteral("CSV files up to 100 MB can be processed"))) << Cards[0].Texts.toStdString();
    EXPECT_TRUE(Cards[0].Texts.contains(QStringLiteral("year.csv  (100 MB)"))) << Cards[0].Texts.toStdString();
    EXPECT_TRUE(Cards[1].Texts.contains(QStringLiteral("statement.csv  (a link to /etc/passwd)"))) << Cards[1].Texts.toStdString();
    EXPECT_EQ(Window->ListedFiles(), QStringList{ownTarget});   // listed as the file it leads to
}

TEST_F(SendWindowTest, EveryCardWordingIsShown)
{
    // One-file wordings of the add cards and the drop refusal, for the PNGs.
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    Window->AddFiles({File(QStringLiteral("a.pdf"), "junk"), File(QStringLiteral("b.csv"), "Date,Amount,Description\n"),
                      File(QStringLiteral("c.pdf"), MakePdfOfSize(MaxPdfBytes + 1))},
                     QStringLiteral("picker"));
    Window->AddFiles({File(QStringLiteral("d.csv"), "x\n1\n"), File(QStringLiteral("e.csv"), "y\n2\n")}, QStringLiteral("picker"));
    ASSERT_TRUE(QDir(Files.path()).mkdir(QStringLiteral("Statements")));
    Window->DropFiles({File(QStringLiteral("notes.docx"), "x"), Files.filePath(QStringLiteral("Statements"))});
    EXPECT_EQ(CardTitles(), (QStringList{QStringLiteral("This file is a bit too big"), QStringLiteral("This file can't be read"),
                                         QStringLiteral("This CSV has no transactions"),
                                         QStringLiteral("This CSV does not follow the Tavrel template"),
                                         QStringLiteral("Only PDF and CSV files can be added")}));
    EXPECT_EQ(Cards.back().Key, QStringLiteral("send_drop_not_statement"));
}

TEST_F(SendWindowTest, EveryManyFileWordingIsShown)
{
    // The wordings for several files at once, for the PNGs: other clients, one other client, files
    // waiting in Tavrel and files that were sent.
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    const QStringList ours = {File(QStringLiteral("Blue Fern January.pdf"), MakePdf(1)),
                              File(QStringLiteral("Blue Fern February.pdf"), MakePdf(1))};
    Window->AddFiles(ours, QStringLiteral("picker"));
    Window->bSendClick();
    ASSERT_EQ(ServiceQueueRows().size(), 2);

    const auto again = [this](const QStringList &files, std::deque<bool> answers) {
        Window->show();
        ChooseClient(QStringLiteral("Blue Fern Cafe"));
        Cards.clear();
        Window->AddFiles(files, QStringLiteral("picker"));
        Answers = std::move(answers);
        Window->bSendClick();
        return CardTitles();
    };
    EXPECT_EQ(again({File(QStringLiteral("Cedar Ridge Dental may.pdf"), MakePdf(1)),
                     File(QStringLiteral("Northwind Hardware may.pdf"), MakePdf(1)), ours[0], ours[1]},
                    {true, false}),
              (QStringList{QStringLiteral("These files may belong to other clients"),
                           QStringLiteral("These files are already in Tavrel"), QStringLiteral("Send these statements?")}));
    EXPECT_EQ(again({File(QStringLiteral("Cedar Ridge Dental june.pdf"), MakePdf(1)),
                     File(QStringLiteral("Cedar Ridge Dental july.pdf"), MakePdf(1))},
                    {false}),
              QStringList{QStringLiteral("These files may belong to another client")});
    Window->RemoveFiles(Window->ListedFiles());

    TTVBridgeTable *queue = Module->Table_Send2Server_NoFilter;   // unfiltered: marked rows stay in the walk
    queue->Refresh();
    for (queue->First(); !queue->Eof(); queue->Next()) {
        if (!ours.contains(queue->FieldByName(QStringLiteral("PDF_FILE")).AsString()))
            continue;
        queue->Edit();
        queue->FieldByName(QStringLiteral("SENT")).SetAsBoolean(true);
        queue->Post();
    }
    Module->Table_Send2Server->Refresh();
    EXPECT_EQ(again(ours, {false}), QStringList{QStringLiteral("These files were already sent")});
}

TEST_F(SendWindowTest, RemovingFilesAsksAndTheLastOneFocusesSelect)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    const QString a = File(QStringLiteral("a.pdf"), MakePdf(1));
    const QString b = File(QStringLiteral("b.pdf"), MakePdf(1));
    Window->AddFiles({a, b}, QStringLiteral("picker"));
    Window->ListFiles->item(0)->setSelected(true);
    Answers = {false};
    Window->bRemoveClick();
    EXPECT_EQ(Window->ListFiles->count(), 2);
    Window->ListFiles->selectAll();
    Window->bRemoveClick();
    EXPECT_EQ(CardTitles(), (QStringList{QStringLiteral("Remove this file from the list?"),
                                         QStringLiteral("Remove 2 files from the list?")}));
    EXPECT_EQ(Window->ListFiles->count(), 0);
    EXPECT_TRUE(Window->FEmptyHint->isVisible());
    if (Window->isActiveWindow()) {
        EXPECT_EQ(QApplication::focusWidget(), Window->bSelect);
    }
}

TEST_F(SendWindowTest, ContinueQueuesOneRowPerFileWithTheFieldsOfTheQueue)
{
    ChooseClient(QStringLiteral("Cedar Ridge Dental"));
    const qint64 clientId = Window->ChosenClientId();
    const QString chase = File(QStringLiteral("Chase 4417^Jan-2026.pdf"), MakePdf(1));
    const QString carets = File(QStringLiteral("A^B^C.pdf"), MakePdf(1));
    const QString csv = File(QStringLiteral("Statement.csv"), "Date,Amount,Description\n1/2/2026,1,X\n");
    const QString visa = File(QStringLiteral("amex.pdf"), MakePdf(1));
    Window->AddFiles({chase, carets, csv, visa}, QStringLiteral("picker"));
    int queuedShown = -1;
    bool csvShown = false;
    ProcessingCenterLink().ShowQueued = [&](int queued, bool hasCsv) {
        queuedShown = queued;
        csvShown = hasCsv;
    };
    Window->bSendClick();
    ProcessingCenterLink().ShowQueued = {};
    ASSERT_EQ(CardTitles(), QStringList{QStringLiteral("Send these statements?")});
    EXPECT_EQ(Window->ListFiles->count(), 0);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(queuedShown, 4);
    EXPECT_TRUE(csvShown);

    const QJsonArray rows = ServiceQueueRows();
    ASSERT_EQ(rows.size(), 4);
    const struct { QString file; const char *account; bool card; } expected[] = {
        {chase, "Chase 4417", false}, {carets, "A^B", false}, {csv, "Statement", false}, {visa, "amex", true}};
    QSet<QString> tails;
    const QRegularExpression idForm(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d--\\d\\d-\\d\\d-\\d\\d-\\d\\d\\d--[^a-z]*--%1--ID--[0-9a-zA-Z]{20}$")
                                        .arg(QRegularExpression::escape(Firm.value(QStringLiteral("partner")).toString())));
    for (const auto &e : expected) {
        const QJsonObject row = RowFor(rows, e.file);
        ASSERT_FALSE(row.isEmpty()) << e.file.toStdString();
        EXPECT_EQ(row.value(QStringLiteral("ACCOUNT_NAME")).toString(), QString::fromLatin1(e.account));
        EXPECT_EQ(row.value(QStringLiteral("CREDITCARD")).toBool(), e.card);
        EXPECT_EQ(row.value(QStringLiteral("SENT")), QJsonValue(false));
        EXPECT_EQ(row.value(QStringLiteral("CLIENT_ID")).toString(), QString::number(clientId));
        EXPECT_EQ(row.value(QStringLiteral("WORKSTATION")).toString(), QStringLiteral("1"));
        EXPECT_EQ(row.value(QStringLiteral("REGISTRATION_ID")).toString(), Firm.value(QStringLiteral("partner")).toString());
        const QString id = row.value(QStringLiteral("UNIQUE_ID")).toString();
        EXPECT_TRUE(idForm.match(id).hasMatch()) << id.toStdString();
        QDateTime stamp;
        EXPECT_TRUE(ParseTaskStamp(id, stamp));
        tails.insert(id.right(20));
    }
    EXPECT_EQ(tails.size(), 4);
    EXPECT_EQ(Module->Table_Send2Server->RecordCount(), 4);
}

// After queueing, the Processing Center comes to the front and its Send button is pointed out:
// on, off, on, off, on with the window to the front again, off (one step a program-timer tick of
// 250 ms), the button focused at each step. The files have no row in the list before they go up:
// the Activity window says they wait in Statements Queued and names the button that sends them.
TEST_F(SendWindowTest, ContinuePointsOutTheProcessingCentersSendButton)
{
    TfCommunication *activity = fCommunication() ? fCommunication() : CreateCommunicationWindow(false);
    TSendButtonWatch watch;
    ChooseClient(QStringLiteral("Cedar Ridge Dental"));
    Window->AddFiles({File(QStringLiteral("checking.pdf"), MakePdf(1)), File(QStringLiteral("savings.pdf"), MakePdf(1))},
                     QStringLiteral("picker"));
    Window->bSendClick();
    EXPECT_EQ(ServiceQueueRows().size(), 2);
    EXPECT_EQ(activity->MemoCommunication()->Lines(),
              QStringList{QStringLiteral("2 statements wait in Statements Queued. Click Send to Cloud (Continue) in the "
                                         "Processing Center to send them to the Tavrel cloud.")});
    EXPECT_EQ(watch.Fronts, 1);
    EXPECT_EQ(watch.Flashes, QList<bool>{true});
    QPointer<TProgramTimer> flash = Window->findChild<TProgramTimer *>(QStringLiteral("ProcessingCenterSendFlash"));
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->Interval(), 250);
    for (int tick = 0; tick < 12 && flash && flash->Enabled(); ++tick)
        ASSERT_TRUE(TickProgramTimer(flash));
    EXPECT_EQ(watch.Flashes, (QList<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(watch.Focuses, 6);
    EXPECT_EQ(watch.Fronts, 2);
}

TEST_F(SendWindowTest, ContinueWithNothingOrNoClient)
{
    Module->Table_Quickbooks->Close();
    Window->bSendClick();
    EXPECT_EQ(CardTitles(), QStringList{QStringLiteral("Nothing to send")});
    EXPECT_EQ(ServiceQueueRows().size(), 0);
    Window->AddFiles({File(QStringLiteral("a.pdf"), MakePdf(1))}, QStringLiteral("picker"));
    EXPECT_FALSE(Window->bSend->isEnabled());
}

TEST_F(SendWindowTest, AlreadyQueuedAndWrongClientFilesAreCaughtFromTheServiceRows)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    const QString waiting = File(QStringLiteral("Blue Fern March.pdf"), MakePdf(1));
    const QString other = File(QStringLiteral("Cedar Ridge Dental april.pdf"), MakePdf(1));
    Window->AddFiles({waiting}, QStringLiteral("picker"));
    Window->bSendClick();   // queued: the file now waits in the Processing Center
    ASSERT_EQ(ServiceQueueRows().size(), 1);
    Window->show();
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    Cards.clear();

    Window->AddFiles({waiting, other}, QStringLiteral("picker"));
    Answers = {false};   // wrong client: Go back
    Window->bSendClick();
    EXPECT_EQ(CardTitles(), QStringList{QStringLiteral("This file may belong to another client")});
    EXPECT_EQ(Window->ListFiles->count(), 2);

    Answers = {true, false};   // send anyway, then remove the waiting file
    Cards.clear();
    Window->bSendClick();
    EXPECT_EQ(CardTitles(), (QStringList{QStringLiteral("This file may belong to another client"),
                                         QStringLiteral("This file is already waiting to be sent"),
                                         QStringLiteral("Send these statements?")}));
    const QJsonArray rows = ServiceQueueRows();
    EXPECT_EQ(rows.size(), 2);
    EXPECT_FALSE(RowFor(rows, other).isEmpty());
}

// Files of two clients in one list: two picked for Blue Fern Cafe, then Cedar Ridge Dental chosen
// and its file dropped in. Each file keeps the client it was added for: Continue asks before any
// of them goes under another client, Go back queues nothing, and each client's files are sent
// under that client.
TEST_F(SendWindowTest, FilesOfTwoClientsInOneListAreCaughtBeforeAnythingIsQueued)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    const qint64 blueFern = Window->ChosenClientId();
    const QStringList blue = {File(QStringLiteral("january.pdf"), MakePdf(1)), File(QStringLiteral("february.pdf"), MakePdf(1))};
    Chooser.Picks = blue;
    Window->bSelectClick();
    ChooseClient(QStringLiteral("Cedar Ridge Dental"));
    const qint64 cedar = Window->ChosenClientId();
    const QString dental = File(QStringLiteral("march.pdf"), MakePdf(1));
    Window->DropFiles({dental});
    ASSERT_EQ(Window->ListFiles->count(), 3);

    Answers = {false};   // Go back
    Window->bSendClick();
    ASSERT_EQ(CardTitles(), QStringList{QStringLiteral("These files may belong to another client")});
    const QString texts = Cards.back().Texts;
    EXPECT_TRUE(texts.contains(QStringLiteral("You added the files for Blue Fern Cafe, but the client you chose is Cedar Ridge Dental.")))
        << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("january.pdf  \u00B7  added for Blue Fern Cafe"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("february.pdf  \u00B7  added for Blue Fern Cafe")));
    EXPECT_FALSE(texts.contains(QStringLiteral("march.pdf")));
    EXPECT_EQ(ServiceQueueRows().size(), 0) << "Go back queues nothing";
    EXPECT_EQ(Window->ListFiles->count(), 3);
    EXPECT_EQ(QApplication::focusWidget() == Window->Edit_Search, Window->isActiveWindow());

    // Back to Blue Fern Cafe: now the dropped file is the one for another client.
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    Cards.clear();
    Answers = {false};
    Window->bSendClick();
    ASSERT_EQ(CardTitles(), QStringList{QStringLiteral("This file may belong to another client")});
    EXPECT_TRUE(Cards.back().Texts.contains(QStringLiteral("Added for:  Cedar Ridge Dental"))) << Cards.back().Texts.toStdString();
    EXPECT_EQ(ServiceQueueRows().size(), 0);

    // Each client's files under that client: no question.
    Window->RemoveFiles({dental});
    Cards.clear();
    Window->bSendClick();
    EXPECT_EQ(CardTitles(), QStringList{QStringLiteral("Send these statements?")});
    Window->show();
    ChooseClient(QStringLiteral("Cedar Ridge Dental"));
    Window->DropFiles({dental});
    Cards.clear();
    Window->bSendClick();
    EXPECT_EQ(CardTitles(), QStringList{QStringLiteral("Send these statements?")});
    const QJsonArray rows = ServiceQueueRows();
    ASSERT_EQ(rows.size(), 3);
    for (const QString &file : blue)
        EXPECT_EQ(RowFor(rows, file).value(QStringLiteral("CLIENT_ID")).toString(), QString::number(blueFern));
    EXPECT_EQ(RowFor(rows, dental).value(QStringLiteral("CLIENT_ID")).toString(), QString::number(cedar));
}

TEST_F(SendWindowTest, APostFailingMidListKeepsEarlierRowsAndTheList)
{
    ChooseClient(QStringLiteral("Blue Fern Cafe"));
    const QStringList files = {File(QStringLiteral("1.pdf"), MakePdf(1)), File(QStringLiteral("2.pdf"), MakePdf(1)),
                               File(QStringLiteral("3.pdf"), MakePdf(1))};
    Window->AddFiles(files, QStringLiteral("picker"));
    Script(QJsonObject{{"path", "/v1/data/TV_SEND_QUEUE"}, {"method", "POST"},
                       {"answers", QJsonArray{QJsonObject{}, QJsonObject{{"status", 400}, {"body", "{\"error\":\"refused\"}"}}}}});
    std::exception_ptr raised;
    DataHooks().AppException = [&raised](std::exception_ptr e) { raised = e; };
    QMetaObject::invokeMethod(Window->bSend, "click");
    DataHooks().AppException = {};
    EXPECT_TRUE(raised);
    EXPECT_EQ(ServiceQueueRows().size(), 1);
    EXPECT_EQ(Window->ListedFiles(), files);
    EXPECT_TRUE(Window->isEnabled());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_NE(Module->Table_Send2Server->State(), dsInsert);
}

TEST_F(SendWindowTest, RequeueTaskQueuesTheSameFileAgainOrRefuses)
{
    ChooseClient(QStringLiteral("Northwind Hardware"));
    const QString file = File(QStringLiteral("Harbor 1^Feb.pdf"), MakePdf(1));
    Window->AddFiles({file}, QStringLiteral("picker"));
    Window->bSendClick();
    Module->Table_Send2Server_NoFilter->Refresh();
    const QString oldId = RowFor(ServiceQueueRows(), file).value(QStringLiteral("UNIQUE_ID")).toString();

    QString newId, requeued;
    ASSERT_TRUE(RequeueTask(oldId, newId, requeued));
    EXPECT_EQ(requeued, file);
    EXPECT_NE(newId, oldId);
    const QJsonArray rows = ServiceQueueRows();
    ASSERT_EQ(rows.size(), 2);
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("UNIQUE_ID")).toString() != newId)
            continue;
        EXPECT_EQ(row.value(QStringLiteral("ACCOUNT_NAME")).toString(), QStringLiteral("Harbor 1"));
        EXPECT_EQ(row.value(QStringLiteral("SENT")), QJsonValue(false));
    }

    EXPECT_FALSE(RequeueTask(QStringLiteral("01-01-26--00-00-00-000--X--Y--ID--nothere"), newId, requeued));
    EXPECT_TRUE(newId.isEmpty());
    QFile::remove(file);
    EXPECT_FALSE(RequeueTask(oldId, newId, requeued));
    EXPECT_EQ(ServiceQueueRows().size(), 2);
}

TEST_F(SendWindowTest, PrepareResendListsTheFileOrAsksToPickItAgain)
{
    Window->hide();
    const QString file = File(QStringLiteral("again.pdf"), MakePdf(1));
    const qint64 cedar = [this] {
        Module->Table_Quickbooks->Locate(QStringLiteral("CLIENT_NAME"), QStringLiteral("Cedar Ridge Dental"));
        return Module->Table_Quickbooks->FieldByName(QStringLiteral("ID")).AsLargeInt();
    }();
    Module->Table_Quickbooks->First();
    Window->PrepareResend(cedar, true, file);
    EXPECT_EQ(Window->ChosenClientName(), QStringLiteral("Cedar Ridge Dental"));
    EXPECT_EQ(Window->ListedFiles(), QStringList{file});
    EXPECT_TRUE(Window->IsCardFile(file));
    EXPECT_EQ(Window->Combo_Statement->ItemIndex(), 1);
    Window->bSendClick();
    Window->PrepareResend(cedar, true, file);
    Cards.clear();
    Window->bSendClick();   // the file sent again is exempt from the already-sent card
    EXPECT_EQ(CardTitles(), QStringList{QStringLiteral("Send these statements?")});

    Window->PrepareResend(cedar, false, Files.filePath(QStringLiteral("moved.pdf")));
    EXPECT_EQ(Window->ListFiles->count(), 0);
    EXPECT_EQ(Cards.back().Title, QStringLiteral("Pick the file again"));
}

} // namespace
