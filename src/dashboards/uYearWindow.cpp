/*
 * Runs the modal year window from choosing its client to handing over to the send screen.
 * ShowYearView picks a client, builds the window and blocks until it closes. Inside, a change of
 * client, year or month status, a refresh, a timer tick and newly arrived data all take one path:
 * NewSnapshot rebuilds the grid's data, then Relayout sizes the window and places the buttons. The
 * fetches only start work; their results come back through YearViewDataArrived, which finds the
 * window by the shared gOpen pointer. The snapshot must come before the layout, because the
 * account count and the selection decide the height and the visible buttons.
 */
#include "uYearWindow.h"

#include "uMonthStatusDlg.h"
#include "uYearFetch.h"
#include "uYearMemory.h"
#include "uYearSnapshot.h"
#include "uYearView.h"

#include "activity/uActivity.h"
#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "rules_screen/uRuleFileImport.h"
#include "services/uMainWindow.h"
#include "services/uShutdown.h"
#include "ui/uCardKit.h"
#include "ui/uCardTestHook.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uFonts.h"
#include "ui/uPickBox.h"
#include "ui/uWaitCursor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The view starts right below the header band, so this height is both its top edge and a part of
// the window height worked out in Relayout.
constexpr int kBandH = 96;
constexpr int kTimerMs = 15000;

// A guarded pointer: it turns null by itself when the window is destroyed, so callers test it
// instead of tracking the window's lifetime.
QPointer<TfYearGrid> gOpen;
// The client shown when the window last closed, used when ShowYearView is called without one. 0
// means none yet; only positive ids are stored.
qint64 gLastClient = 0;

// The window's calendar icon, in white on the band.
class TYGIcon : public QWidget
{
public:
    explicit TYGIcon(QWidget *parent)
        : QWidget(parent)
    {
        // Mouse events pass through the icon to the band beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(Qt::white, 2.4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 9, 38, 34), 6, 6);
        p.drawLine(QPointF(15, 5), QPointF(15, 12));
        p.drawLine(QPointF(33, 5), QPointF(33, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 10, 36, 7));
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 4; ++column) {
                // Seven day tiles are white and one is amber: row 1, column 2, drawn at x = 10 +
                // 15 = 25 and y = 22 + 8.5 = 30.5.
                p.setBrush(row == 1 && column == 2 ? QColor(0xFF, 0xD6, 0x78) : QColor(Qt::white));
                p.drawRect(QRectF(10 + 7.5 * column, 22 + 8.5 * row, 5.5, 5.5));
            }
    }
};

// A failure while logging is never the user's problem (ActLog never raises).
void LogUsage(const QString &cat, const QString &act, const QString &target, const QString &details,
              const QString &result)
{
    ActLog(cat, act, target, details, result, -1);
}

// Null as long as there is no data module. ClientsScreenClient and OpenSendFor test for that;
// FillClients passes the pointer to CloneRows and tests the copy it gets back.
TMemTable *ClientsTable()
{
    return DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
}

}   // namespace

// --- the year arrow ----------------------------------------------------------------------------

TYGArrow::TYGArrow(QWidget *parent, int dir)
    : TCardButton(parent)
    , FDir(dir)
{
}

// The base class paints the button first and the chevron goes on top. FDir mirrors the shape: with
// +1 the tip lies 2.5 px right of the centre, with -1 the same distance left of it.
void TYGArrow::paintEvent(QPaintEvent *event)
{
    TCardButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The pen follows the enabled state, which PlaceControls sets from the years the grid can
    // still reach.
    QPen pen(isEnabled() ? CaptionColor() : CardColors::DisabledText, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = QRectF(rect()).center();
    const qreal d = FDir;
    QPainterPath chevron;
    chevron.moveTo(c.x() - 2.5 * d, c.y() - 5.5);
    chevron.lineTo(c.x() + 2.5 * d, c.y());
    chevron.lineTo(c.x() - 2.5 * d, c.y() + 5.5);
    p.drawPath(chevron);
}

// --- the window --------------------------------------------------------------------------------

TfYearGrid::TfYearGrid(QWidget *parent)
    : QDialog(parent)
{
    BuildWindow();
}

TfYearGrid::~TfYearGrid() = default;

// Creates every control once. Positions given as 0 here are provisional: PlaceControls sets them
// from the grid's geometry, and Relayout replaces the starting height of 640.
void TfYearGrid::BuildWindow()
{
    setObjectName(QStringLiteral("fYearView"));
    setWindowTitle(QStringLiteral("  Year view"));
    setFont(UiFont(13));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CardColors::PanelBack);
    setPalette(palette);
    resize(yg::kWidth, 640);

    FBand = BuildCardHeader(this, yg::kWidth, QStringLiteral("Year view"),
                            QStringLiteral("Every bank and credit card account, month by month"));
    FIcon = new TYGIcon(FBand);
    FIcon->move(28, 24);

    FView = new TYGView(this);
    FView->setGeometry(0, kBandH, yg::kWidth, 640 - kBandH);
    // PlaceControls touches all the buttons, so nothing may change the selection before the rest
    // of this method has created them.
    FView->OnSelect = [this] { PlaceControls(); };
    FView->OnUserSelect = [this] {
        Usage(QStringLiteral("CLICK"), QStringLiteral("year_view_cell"), FView->Grid().SelectedText(),
              QStringLiteral("ok"));
    };

    FClientBox = new TPickBox(FView);
    FClientBox->setObjectName(QStringLiteral("YearClient"));
    FClientBox->setGeometry(24, 16, 360, 32);
    FClientBox->SetTextHint(QStringLiteral("Choose a client"));
    FClientBox->SetSearchHint(QStringLiteral("Type part of the client's name"));
    connect(FClientBox, &TPickBox::Picked, this, [this] { ClientPicked(); });

    BPrev = new TYGArrow(FView, -1);
    BPrev->setToolTip(QStringLiteral("The year before (Page Up)"));
    FYearBox = new TPickBox(FView);
    FYearBox->setObjectName(QStringLiteral("YearBox"));
    FYearBox->SetSearchable(false);
    FYearBox->SetDropMinWidth(230);
    FYearBox->SetTextHint(QStringLiteral("Year"));
    connect(FYearBox, &TPickBox::Picked, this, [this] {
        bool ok = false;
        // When the text is not a number, the year already shown is passed on, so GoYear ends up
        // just writing that year back into the box.
        const int year = FYearBox->Value().trimmed().toInt(&ok);
        GoYear(ok ? year : FView->Grid().Year());
    });
    BNext = new TYGArrow(FView, +1);
    BNext->setToolTip(QStringLiteral("The year after (Page Down)"));
    connect(BPrev, &QAbstractButton::clicked, this, [this] { GoYear(FView->Grid().Year() - 1); });
    connect(BNext, &QAbstractButton::clicked, this, [this] { GoYear(FView->Grid().Year() + 1); });

    BRefresh = SetupCardButton(new TCardButton, FView, 1020, 16, 104, 32, QStringLiteral("Refresh"), CardColors::SecondaryButton,
                               CardColors::Text, [this] { RefreshClick(); });
    StyleCardButton(BRefresh, CardColors::SecondaryButton, CardColors::Text, 13);
    BRefresh->setToolTip(QStringLiteral("Check again what was already sent to QuickBooks"));
    BSend = SetupCardButton(new TCardButton, FView, 0, 0, 196, 36, QStringLiteral("Send statements"), CardColors::Brand,
                            Qt::white, [this] { SendClick(); });
    StyleCardButton(BSend, CardColors::Brand, Qt::white, 14);
    BSend->setToolTip(QStringLiteral("Open Send Bank Statements for this client"));
    BStatus = SetupCardButton(new TCardButton, FView, 0, 0, 176, 36, QStringLiteral("Set a status"), CardColors::SecondaryButton,
                              CardColors::Text, [this] { StatusClick(); });
    StyleCardButton(BStatus, CardColors::SecondaryButton, CardColors::Text, 14);
    BStatus->setToolTip(QStringLiteral("Tell everyone at the firm why this month has no statement"));
    // Hidden until PlaceControls finds that the selected cell takes a status.
    BStatus->hide();
    BClose = SetupCardButton(new TCardButton, FView, 1014, 0, 110, 36, QStringLiteral("Close"), CardColors::SecondaryButton, CardColors::Text,
                             [this] { reject(); });
    StyleCardButton(BClose, CardColors::SecondaryButton, CardColors::Text, 14);
    for (TYGArrow *arrow : {BPrev, BNext}) {
        // With no caption, the chevron painted by TYGArrow is all that shows on the button.
        arrow->setText(QString());
        StyleCardButton(arrow, CardColors::SecondaryButton, CardColors::Text, 14);
    }
    // Without a focus policy a click on a button leaves the keyboard focus where it was, so
    // keyboard work in the grid can go on after it.
    for (TCardButton *button : {static_cast<TCardButton *>(BPrev), static_cast<TCardButton *>(BNext), BRefresh,
                                BSend, BStatus, BClose})
        button->setFocusPolicy(Qt::NoFocus);

    // Only set up here, with a tick every 15 seconds; ShowYearView enables it after the first
    // snapshot is in place.
    FTimer = new TProgramTimer(this);
    FTimer->SetInterval(kTimerMs);
    FTimer->OnTimer = [this] { TimerTick(); };
}

void TfYearGrid::Usage(const QString &cat, const QString &act, const QString &target, const QString &result,
                       const QList<QPair<QString, QVariant>> &more)
{
    TActPairs pairs{{QStringLiteral("control"), QStringLiteral("year_view")},
                    {QStringLiteral("client"), QVariant::fromValue(FClientId)}};
    pairs.append(more);
    LogUsage(cat, act, target, ActDetailsOf(pairs), result);
}

// Fills the client box and FClientIds side by side: entry i of the box belongs to id i of the
// list. ClientPicked relies on this, so both must be filled from the same sorted list.
void TfYearGrid::FillClients()
{
    QList<QPair<QString, qint64>> clients;
    try {
        // Walks a copy, so that the clients table keeps its current row, which ClientsScreenClient
        // reads.
        const std::unique_ptr<TMemTable> rows = CloneRows(ClientsTable());
        if (rows) {
            const TField *id = rows->FindField(QStringLiteral("ID"));
            const TField *name = rows->FindField(QStringLiteral("Client_Name"));
            for (; !rows->Eof(); rows->Next()) {
                const qint64 clientId = FieldInt(id);
                const QString clientName = FieldText(name);
                // Rows without a positive id or without a name cannot be picked and are left out.
                if (clientId > 0 && !clientName.isEmpty())
                    clients.append({clientName, clientId});
            }
        }
    } catch (const std::exception &e) {
        qWarning("Year view: the clients could not be read: %s", e.what());
        // A failure halfway leaves an empty list rather than a partial one; the window still
        // opens.
        clients.clear();
    }
    // The sort ignores case and is stable, so clients with equal names stay in table order.
    std::stable_sort(clients.begin(), clients.end(), [](const auto &a, const auto &b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    QList<TPickEntry> entries;
    FClientIds.clear();
    for (const auto &client : std::as_const(clients)) {
        TPickEntry entry;
        entry.Name = client.first;
        entries.append(entry);
        FClientIds.append(client.second);
    }
    FClientBox->SetItems(entries);
}

void TfYearGrid::NewSnapshot(bool keepPlace)
{
    // Keeping the place means keeping the year: a timer tick while 2023 is shown rebuilds 2023,
    // while a newly chosen client starts at the current year. A grid that has no year yet also
    // gets the current one.
    const int year = keepPlace && FView->Grid().Year() > 0 ? FView->Grid().Year() : QDate::currentDate().year();
    FView->SetSnapshot(BuildYearSnapshot(FClientId, year), keepPlace);
}

void TfYearGrid::ShowClient(qint64 clientId, bool keepPlace)
{
    // Set first, because NewSnapshot builds the data for this field and not for a parameter.
    FClientId = clientId;
    StartYearFetch(false);
    StartLegacyFetch(clientId, false);
    NewSnapshot(keepPlace);
    const QString name = FView->Grid().Snap().ClientName;
    if (!name.isEmpty())
        FClientBox->SetValue(name, false);
    setWindowTitle(name.isEmpty() ? QStringLiteral("  Year view") : QStringLiteral("  Year view  ·  ") + name);
    Relayout(false);
}

void TfYearGrid::FillYears()
{
    // Relayout also runs on every timer tick, and replacing the items would disturb a list the
    // user has open. The next layout after it closes brings it up to date.
    if (FYearBox->IsOpen())
        return;
    const TYGGrid &grid = FView->Grid();
    QList<TPickEntry> entries;
    // Runs from the newest year down; the test for a positive year keeps a grid without years from
    // adding entries.
    for (int year = grid.MaxYear(); year >= grid.MinYear() && year > 0; --year) {
        TPickEntry entry;
        entry.Name = QString::number(year);
        // The negated year ranks newer years lower, -2025 before -2024, in line with the order of
        // this loop.
        entry.Rank = -year;
        if (year == grid.MaxYear()) {
            entry.Info = QStringLiteral("This year");
        } else {
            const int count = grid.YearCount(year);
            entry.Info = count == 0 ? QStringLiteral("No statements")
                                    : CountText(count, QStringLiteral("statement"), QStringLiteral("statements"));
        }
        entries.append(entry);
    }
    FYearBox->SetItems(entries);
    FYearBox->SetValue(QString::number(grid.Year()), false);
}

// Fits the window to the grid's current content. It needs a fresh snapshot, since the account
// count limits the rows. With keepTop the top edge stays put, apart from the limits of the work
// area.
void TfYearGrid::Relayout(bool keepTop)
{
    FillYears();
    const QRect area = OwnerWorkArea(this);
    // 526 px are set aside for everything but the rows, and each row counts 44. A work area 768 px
    // high gives 242 / 44 = 5 rows; one of 1040 px gives 11, cut to 8.
    int rows = std::clamp((area.height() - 526) / 44, 3, 8);
    // Fewer accounts than rows shrink the grid, even below the minimum of 3; with no accounts at
    // all, 2 rows remain.
    const int accounts = FView->Grid().Accounts();
    if (accounts == 0)
        rows = 2;
    else if (accounts < rows)
        rows = accounts;
    // Must come before NeededHeight, which answers for the row count the grid holds.
    FView->SetVisRows(rows);
    const int viewH = FView->Grid().NeededHeight();
    FView->setGeometry(0, kBandH, yg::kWidth, viewH);
    const int wanted = viewH + kBandH;
    // Taken before setFixedSize, like the frame below, because the resize overwrites the old
    // height. Growing from 640 to 700 gives 60, which moves the top up by 30.
    const int change = wanted - height();
    const QRect before = frameGeometry();
    setFixedSize(yg::kWidth, wanted);
    if (change != 0 && isVisible()) {
        // The same left edge; the top moves by half the change unless asked to stay, then the
        // window is kept inside the work area, its top edge winning.
        QRect frame(before.left(), keepTop ? before.top() : before.top() - change / 2, before.width(),
                    before.height() + change);
        if (frame.bottom() > area.bottom())
            frame.moveBottom(area.bottom());
        if (frame.top() < area.top())
            frame.moveTop(area.top());
        move(frame.topLeft());
    }
    PlaceControls();
    FView->Invalidate();
}

// Places the controls and shows or hides those that depend on the selection. It runs after each
// layout and each selection change, and uses only what the grid holds now.
void TfYearGrid::PlaceControls()
{
    const TYGGrid &grid = FView->Grid();
    BPrev->setGeometry(400, 16, 36, 32);
    FYearBox->setGeometry(442, 16, 116, 32);
    BNext->setGeometry(564, 16, 36, 32);
    BPrev->setEnabled(grid.CanEarlier());
    BNext->setEnabled(grid.CanLater());
    BRefresh->setGeometry(1020, 16, 104, 32);
    const QRect detail = grid.DetailRect();
    // QRect::right() is the last pixel inside the rectangle, so one is added to get the true edge.
    const int right = detail.right() + 1;
    const int centreTop = detail.top() + (detail.height() - 36) / 2;
    const bool send = FView->WantsSend();
    BSend->setGeometry(right - 216, centreTop, 196, 36);
    BSend->setVisible(send);
    const bool status = grid.WantsStatus();
    BStatus->setText(grid.StatusCaption());
    // Beside Send the status button starts at right - 404 and ends at right - 228, 12 px before
    // Send. Alone it takes the outer place and ends 20 px from the edge, as Send does.
    BStatus->setGeometry(send ? right - 216 - 188 : right - 196, centreTop, 176, 36);
    BStatus->setVisible(status);
    BClose->setGeometry(1014, grid.FooterTop(), 110, 36);
    FPlacedFooter = grid.FooterTop();
}

void TfYearGrid::ClientPicked()
{
    const int index = FClientBox->IndexOfName(FClientBox->Value());
    // A name that is not in the list, or the client already shown, changes nothing and is not
    // logged.
    if (index < 0 || index >= FClientIds.size() || FClientIds.at(index) == FClientId)
        return;
    ShowClient(FClientIds.at(index), false);
    // Logged after ShowClient, so the record carries the id of the new client.
    Usage(QStringLiteral("CLICK"), QStringLiteral("year_view_client"), FClientBox->Value(), QStringLiteral("ok"));
}

// The grid decides which year it takes, so the code compares the year before and after instead of
// trusting the request. If it stays the same, there is no new snapshot and no log entry.
void TfYearGrid::GoYear(int year)
{
    const int before = FView->Grid().Year();
    FView->SetYear(year);
    if (FView->Grid().Year() != before) {
        NewSnapshot(true);
        // The top edge stays in place, so the year arrows do not move away from the cursor while
        // the user steps through years.
        Relayout(true);
    }
    // Done even when the year did not change, because the box may still show the text that was
    // asked for.
    FYearBox->SetValue(QString::number(FView->Grid().Year()), false);
    PlaceControls();
    if (FView->Grid().Year() != before)
        Usage(QStringLiteral("CLICK"), QStringLiteral("year_view_year"), QString::number(FView->Grid().Year()),
              QStringLiteral("ok"));
}

// Returns true when the key was used up; otherwise keyPressEvent hands it to QDialog.
bool TfYearGrid::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (key != Qt::Key_PageUp && key != Qt::Key_PageDown)
        return false;
    // While one of the lists is open, the page keys do not change the year.
    if (FClientBox->IsOpen() || FYearBox->IsOpen())
        return false;
    GoYear(FView->Grid().Year() + (key == Qt::Key_PageUp ? -1 : 1));
    return true;
}

void TfYearGrid::keyPressEvent(QKeyEvent *event)
{
    if (FormKeyDown(event->key())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfYearGrid::RefreshClick()
{
    StartYearFetch(true);
    StartLegacyFetch(FClientId, true);
    NewSnapshot(true);
    Relayout(false);
}

// Only notes the wish and closes the window. ShowYearView reads the flag after the modal loop and
// opens the send screen once this window is gone.
void TfYearGrid::SendClick()
{
    if (FClientId <= 0)
        return;
    Usage(QStringLiteral("CLICK"), QStringLiteral("year_view_send"), FView->Grid().Snap().ClientName,
          QStringLiteral("ok"), {{QStringLiteral("cell"), FView->Grid().SelectedText()}});
    FSendRequested = true;
    accept();
}

// Asks for a status and note, saves them on the server and only then shows them. A cancel, an
// unchanged answer or a failed save leaves the grid as it was.
void TfYearGrid::StatusClick()
{
    const TYGGrid &grid = FView->Grid();
    int acct = -1;
    int monthNo = -1;
    if (FClientId <= 0 || !grid.SelectedMonth(acct, monthNo))
        return;
    TMonthMark old;
    const bool hadOwn = grid.OwnMark(acct, monthNo, old);
    const int oldStatus = hadOwn ? old.Status : 0;
    const QString oldNote = hadOwn ? old.Note : QString();
    // A copy, not a reference: the dialog and the save run before its last use, and a new snapshot
    // would replace the grid's accounts.
    const TYGAccount account = grid.Snap().Accounts.at(acct);
    const QString clientName = grid.Snap().ClientName;
    const QString month = MonthLongText(monthNo);
    const QString target = account.Name + QLatin1Char(' ') + MonthShortText(monthNo);

    QString note = oldNote;
    int status = oldStatus;
    if (!AskMonthStatus(clientName, account.Name, month, note, status)) {
        Usage(QStringLiteral("CLICK"), QStringLiteral("year_view_status"), target, QStringLiteral("cancel"));
        return;
    }
    // A note belongs to a status. If a month without a mark gets a note but status 0, the note is
    // dropped here, the next test finds no change and nothing is saved.
    if (status == 0)
        note.clear();
    if (status == oldStatus && note == oldNote)
        return;

    TMonthMark mark;
    mark.ClientId = FClientId;
    mark.Account = account.Name;
    mark.IsCC = account.IsCC;
    mark.MonthNo = monthNo;
    mark.Status = status;
    mark.Note = note;
    mark.SetBy = CurrentYearUser();
    if (DataModule1)
        mark.SetByWs = DataModule1->Workstation.trimmed();
    TMonthMark saved;
    QString error;
    bool ok = false;
    {
        // The inner block ends the wait cursor before a failure message can open.
        TWaitCursor hourglass;
        ok = SaveMonthMark(mark, saved, error);
    }
    if (!ok) {
        Usage(QStringLiteral("CHANGE"), QStringLiteral("year_view_status"), target, QStringLiteral("fail"),
              {{QStringLiteral("new"), MonthStatusCode(status)}, {QStringLiteral("error"), error}});
        InformCard(QStringLiteral("The status was not saved"), clientName,
                   QStringLiteral("Tavrel could not reach the server just now, so the status for %1 was not saved."
                                  "\r\n\r\nCheck the internet connection and try again.")
                       .arg(month),
                   QStringLiteral("Got it"), QStringLiteral("TVWARN"), {}, QStringLiteral("year_view_status_failed"));
        return;
    }
    // The saved mark joins the shared lists before NewSnapshot, so the grid can show it without
    // waiting for another fetch.
    TYearLists &lists = YearLists();
    lists.MonthMarks.append(saved);
    lists.MarksLoaded = true;
    Usage(QStringLiteral("CHANGE"), QStringLiteral("year_view_status"), target, QStringLiteral("ok"),
          {{QStringLiteral("account"), account.Name},
           {QStringLiteral("month"), month},
           {QStringLiteral("old"), MonthStatusCode(oldStatus)},
           {QStringLiteral("new"), MonthStatusCode(status)},
           {QStringLiteral("note"), note}});
    NewSnapshot(true);
    Relayout(false);
}

// Rebuilds from the data at hand and starts no fetch. Errors are logged and stop here, so one bad
// tick does not interrupt the user and the next one tries again.
void TfYearGrid::TimerTick()
{
    if (YearShutdown() || !isVisible())
        return;
    try {
        NewSnapshot(true);
        Relayout(false);
    } catch (const std::exception &e) {
        qWarning("Year view: the refresh tick failed: %s", e.what());
    }
}

void TfYearGrid::DataArrived()
{
    NewSnapshot(true);
    Relayout(false);
}

// --- the module --------------------------------------------------------------------------------

TfYearGrid *OpenYearGrid()
{
    return gOpen.data();
}

qint64 LastYearClient()
{
    return gLastClient;
}

void ResetYearViewForTests()
{
    gLastClient = 0;
}

// Finds the client with the most recent row in the year memory. Answers 0 when no row has both a
// client and a usable date, or when the memory cannot be read.
qint64 LatestMemoryClient()
{
    try {
        MemLoad();
        qint64 best = 0;
        QDateTime bestAt;
        for (const TYGMemRow &row : std::as_const(YearMemory().Rows)) {
            if (row.ClientId <= 0)
                continue;
            // The later of the posting time and the day the row was seen.
            QDateTime at = row.Sent;
            const QDateTime seen = row.Seen.isValid() ? QDateTime(row.Seen, QTime(0, 0), Qt::UTC) : QDateTime();
            // The seen day counts from midnight UTC. A row sent on 5 March at 14:00 UTC and seen
            // that day keeps 14:00; seen on 6 March, it counts as 6 March 00:00.
            if (!at.isValid() || (seen.isValid() && seen > at))
                at = seen;
            // On equal times the earlier row in the list wins.
            if (at.isValid() && (!bestAt.isValid() || at > bestAt)) {
                bestAt = at;
                best = row.ClientId;
            }
        }
        return best;
    } catch (const std::exception &e) {
        qWarning("Year view: the year memory could not be read: %s", e.what());
        return 0;
    }
}

namespace {

// The client of the clients table's current row; -1 when that row is a new client not saved yet.
qint64 ClientsScreenClient()
{
    try {
        TMemTable *table = ClientsTable();
        if (!table || !table->Active())
            return 0;
        // Tested before IsEmpty, so a new client is reported as -1 whatever the table says about
        // its rows.
        if (table->State() == dsInsert)
            return -1;
        if (table->IsEmpty())
            return 0;
        return std::max<qint64>(0, RowInt(*table, QStringLiteral("ID")));
    } catch (const std::exception &e) {
        qWarning("Year view: the clients table could not be read: %s", e.what());
        return 0;
    }
}

}   // namespace

// Blocks until the window closes. The client is the one asked for, else the last one shown, else
// the latest in the year memory, else the current row of the clients table.
void ShowYearView(qint64 clientId, bool stayOnTop)
{
    if (!DataModule1)
        return;
    qint64 client = clientId > 0 ? clientId : gLastClient;
    if (client <= 0)
        client = LatestMemoryClient();
    // If the clients table also answers 0, the window opens without a client and the user picks
    // one in the box. Only -1, an unsaved client, stops the opening.
    if (client <= 0) {
        client = ClientsScreenClient();
        if (client < 0) {
            InformCard(QStringLiteral("Save the client first"), QStringLiteral("The year view needs a saved client"),
                       QStringLiteral("The year view shows the statements Tavrel has for a client.\r\n\r\nSave this "
                                      "new client first, then open its year view."),
                       QStringLiteral("OK"), QStringLiteral("TVINFO"), {}, QStringLiteral("year_view_save_client"));
            return;
        }
    }

    // Guarded because the window has a parent, which may destroy it during the modal loop.
    QPointer<TfYearGrid> window = new TfYearGrid(QApplication::activeWindow());
    // The box needs its entries before ShowClient puts the client's name in it.
    window->FillClients();
    StartYearFetch(true);
    window->ShowClient(client, false);
    window->Timer()->SetEnabled(true);
    // Set before the window is shown, since changing a window flag hides a visible widget.
    if (stayOnTop)
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    CenterFormIn(window, OwnerWorkArea(window));

    gOpen = window;
    struct TClearOpen
    {
        // Runs on every way out, an exception included, so that arriving data is no longer sent to
        // this window.
        ~TClearOpen() { gOpen = nullptr; }
    } clearOpen;
    QuietFocusHelpers();
    ParentToTopForm(window);
    ExecCard(window, QStringLiteral("year_view"), QStringLiteral("Year view"));
    if (!window)
        return;
    // Both answers are read before the window is deleted; the send screen opens only after that.
    const bool send = window->SendRequested();
    const qint64 shown = window->ClientId();
    if (shown > 0)
        gLastClient = shown;
    delete window.data();
    if (send && shown > 0)
        OpenSendFor(shown);
}

void OpenSendFor(qint64 clientId)
{
    TAVREL_CHECK(clientId > 0, return);   // the window sends only for a client it shows
    // A table that cannot move to the client raises here: the send screen must not open on another
    // client. That error, and one of the send screen itself, go on to the program's handler.
    TMemTable *table = ClientsTable();
    if (table && table->Active() && table->State() == dsBrowse && RowInt(*table, QStringLiteral("ID")) != clientId)
        table->Locate(QStringLiteral("ID"), QVariant::fromValue(clientId));
    // Queued, so the send screen opens after the current call has unwound. The program may have
    // begun to close by then, hence the tests inside the queued call.
    QueueOnMainThread(nullptr, [] {
        if (ApplicationTerminating() || !MainWindowWidget())
            return;
        MainWindowDockClick(DockSendFiles);
    });
}

// The entry point for finished fetches. It does nothing when no window is open, and it logs errors
// so that they do not reach the caller.
void YearViewDataArrived()
{
    if (YearShutdown() || !gOpen)
        return;
    try {
        gOpen->DataArrived();
    } catch (const std::exception &e) {
        qWarning("Year view: new data could not be shown: %s", e.what());
    }
}

void YearViewLegacyArrived(qint64 clientId)
{
    // Data for a client the user has since left is not shown; it would only cause a needless
    // rebuild.
    if (gOpen && gOpen->ClientId() == clientId)
        YearViewDataArrived();
}

void YearViewCleanUp()
{
    YearModuleEnd();
    TYearLists &lists = YearLists();
    lists.DashRows.clear();
    lists.AccountLinks.clear();
    lists.WithdrawnRows.clear();
    lists.MonthMarks.clear();
    lists.LegacyRows.clear();
    lists.LegacyAsked.clear();
    // What the memory learned since the watch's last save is written before it goes.
    MemSave();
    TYearMemory &memory = YearMemory();
    // These resets must follow MemSave, since clearing the rows or the path earlier would take
    // away what it has to write.
    memory.Loaded = false;
    memory.Dirty = false;
    memory.Rows.clear();
    memory.CsvPeriods.clear();
    memory.Path.clear();
}
