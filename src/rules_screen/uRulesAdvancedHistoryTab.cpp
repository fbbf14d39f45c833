/*
 * Shows the change history of one client in a grid and turns the selected row into an undo request
 * to the service. Fill reads the entries and keeps them in FEntries in the order of the grid rows,
 * so both undo methods find their entry by the row number. An undo asks on a card, sends the
 * request, repeats it while the user wants another try, and ends in Reload, which refreshes the
 * owner's lists before the history is read again. AttachRulesHistoryTab puts the tab into the
 * window and fills it when it becomes the current one.
 */
#include "uRulesAdvancedHistoryTab.h"

#include "ui/uFonts.h"

#include "clients/uClientRow.h"
#include "quickbooks/uAccountTypes.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleService.h"
#include "rules/uRuleSessions.h"
#include "rules/uRulesFeatures.h"
#include "rules_ui/uRuleServiceCards.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

namespace {

const char *const kHeaders[] = {"When", "Who", "What", "Rule", "Account"};
// One width for each header, in the same order. The last is only a starting value, because the
// stretched last section gives the Account column whatever the other four leave.
const int kWidths[] = {140, 150, 140, 330, 263};

// The top of 0 is provisional: resizeEvent moves the button below the grid.
TCardButton *Button(QWidget *parent, const QString &caption, int left, int width)
{
    auto *button = new TCardButton(parent);
    button->setText(caption);
    button->setFont(UiFont(14));
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(left, 0, width, 34);
    button->SetColors(CardColors::HeaderTop, Qt::white);
    button->setAccessibleName(caption);
    return button;
}

} // namespace

TRulesHistoryTab::TRulesHistoryTab(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    FCaption = new QLabel(QStringLiteral("EVERY CHANGE TO THIS CLIENT'S RULES, FROM EVERY COMPUTER, NEWEST FIRST"), this);
    FCaption->setFont(UiFont(11, true));
    FCaption->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_SECONDARY ";"));
    FCaption->setGeometry(24, 10, 700, 14);
    FInfo = new QLabel(this);
    FInfo->setFont(UiFont(12));
    FInfo->setGeometry(24, 28, 1047, 18);
    // Only the text for an unreachable server carries a link, and the flag ties the click to that
    // state.
    connect(FInfo, &QLabel::linkActivated, this, [this](const QString &) {
        if (FUnreachable)
            OpenStatusPage();
    });
    FGrid = new QTableWidget(1, 5, this);
    FGrid->setGeometry(24, 54, 1047, 360);
    FGrid->setFont(UiFont(12));
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setWordWrap(false);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(26);
    QStringList headers;
    for (const char *h : kHeaders)
        headers << QString::fromLatin1(h);
    FGrid->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < 5; ++c)
        FGrid->setColumnWidth(c, kWidths[c]);
    FGrid->horizontalHeader()->setStretchLastSection(true);
    FUndoOne = Button(this, QStringLiteral("\u21B6  Undo this change"), 24, 190);
    FUndoSession = Button(this, QStringLiteral("\u21B6  Undo its whole session"), 226, 240);
    FRefresh = Button(this, QStringLiteral("\u21BB  Refresh"), 951, 120);
    connect(FUndoOne, &QAbstractButton::clicked, this, &TRulesHistoryTab::UndoThisChange);
    connect(FUndoSession, &QAbstractButton::clicked, this, &TRulesHistoryTab::UndoWholeSession);
    // FClientID is read at the click, not at the connect, so Refresh follows the client of the
    // latest Fill.
    connect(FRefresh, &QAbstractButton::clicked, this, [this] { Fill(FClientID); });
    resize(1095, 480);
}

void TRulesHistoryTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Below this height the grid and the buttons keep their last places, as the subtraction below
    // would leave the grid too low or even negative.
    if (height() < 200)
        return;
    // The width stays fixed and only the height follows the tab. At a height of 480 the grid gets
    // 364, its bottom() is 54 + 364 - 1 = 417, and the buttons start at 430; with their 34 pixels
    // they leave 16 free underneath.
    FGrid->setGeometry(24, 54, FGrid->width(), height() - 116);
    const int buttonsTop = FGrid->geometry().bottom() + 13;
    for (TCardButton *b : {FUndoOne, FUndoSession, FRefresh})
        b->move(b->x(), buttonsTop);
}

// The text format is set outright in both branches. An error text may hold characters that
// QLabel's automatic detection would take for markup, so it is shown as plain text, and the link
// branch escapes its text before putting it into the anchor.
void TRulesHistoryTab::SetInfo(const QString &text, const QString &colour, bool link)
{
    FInfo->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (link) {
        FInfo->setTextFormat(Qt::RichText);
        FInfo->setText(QStringLiteral("<a href=\"status\" style=\"color:" TAVREL_HEX_HEADER_TOP "; text-decoration: underline;\">%1</a>")
                           .arg(text.toHtmlEscaped()));
    } else {
        FInfo->setTextFormat(Qt::PlainText);
        FInfo->setText(text);
    }
    FInfo->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

void TRulesHistoryTab::Fill(qint64 clientId)
{
    FClientID = clientId;
    // Everything old goes before the read, so a failed read leaves one blank row and no entry that
    // an undo could pick up.
    FEntries.clear();
    FGrid->clearContents();
    FGrid->setRowCount(1);
    FTypes = ChartAccountTypeMap();
    QString error;
    const std::optional<QJsonArray> rows = ReadRulesHistory(clientId, QString(), 400, error);
    // No value means that the read failed; an empty array is a good answer for a client without
    // recorded changes and is handled further down.
    if (!rows) {
        FUnreachable = LastServerCallUnreachable();
        if (FUnreachable)
            SetInfo(QStringLiteral("Tavrel could not reach its server. Click here to check the service status, then Refresh."),
                    QStringLiteral(TAVREL_HEX_HEADER_TOP), true);
        else
            SetInfo(QStringLiteral("The history could not be read: ") + error, QStringLiteral(TAVREL_HEX_TEXT));
        return;
    }
    FUnreachable = false;
    for (const QJsonValue &v : *rows)
        if (v.isObject())
            FEntries << HistoryEntryFromJson(v.toObject());
    if (FEntries.isEmpty()) {
        SetInfo(HistoryInfoLine(0), QStringLiteral(TAVREL_HEX_TEXT));
        return;
    }
    // The note of the last undo takes the place of the count for one fill. A read that fails or
    // brings no entries returns before this point, so the note then waits for a later fill.
    if (!FSuccessNote.isEmpty()) {
        SetInfo(FSuccessNote, QStringLiteral(TAVREL_HEX_SUCCESS_NOTE));
        FSuccessNote.clear();
    } else {
        SetInfo(HistoryInfoLine(static_cast<int>(rows->size())), QStringLiteral(TAVREL_HEX_TEXT));
    }
    FGrid->setRowCount(static_cast<int>(FEntries.size()));
    for (int r = 0; r < FEntries.size(); ++r) {
        const QStringList cells = HistoryRowCells(FEntries[r]);
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Word wrap is off and long texts are cut in the cell, so the tooltip carries the
            // whole text.
            item->setToolTip(cells[c]);
            FGrid->setItem(r, c, item);
        }
    }
}

// The size test matters as well as the -1 for no current row: an empty history still shows one
// blank row, and selecting that row must not give an entry.
int TRulesHistoryTab::SelectedEntry() const
{
    const int row = FGrid->currentRow();
    return row >= 0 && row < FEntries.size() ? row : -1;
}

void TRulesHistoryTab::Reload()
{
    // The owner's lists come first, so they already show the rules after the undo when the history
    // is read again.
    if (OnReload)
        OnReload();
    Fill(FClientID);
}

void TRulesHistoryTab::UndoThisChange()
{
    const int at = SelectedEntry();
    if (at < 0)
        return;
    // A copy, because Fill clears FEntries and the entry is still needed after the card and the
    // service call.
    const THistoryEntry entry = FEntries[at];
    const QString will = HistoryWillText(entry, FTypes);
    if (!AskCard(QStringLiteral("Undo this change?"), QStringLiteral("This is what goes back"),
                 QStringLiteral("The rule goes back to the way it was before this change.\r\nIf someone changed it again since, "
                                "Tavrel leaves it as it is and tells you."),
                 QStringLiteral("Undo"), QStringLiteral("Cancel"), QStringLiteral("TVRULES"), MarkedTextToHtml(will)))
        return;
    QJsonObject answer;
    QString error;
    // The loop ends when the service has answered or when the user gives up on the failure card.
    // Giving up leaves the grid and the note untouched.
    while (!UndoRulesOnServer(QString(), {entry.ID}, answer, error)) {
        if (!ReportServerFailure(QStringLiteral("while undoing the change"), QStringLiteral("Nothing was undone"), error))
            return;
    }
    if (answer.value(QStringLiteral("undone")).toInt() != 0) {
        // Set before Reload, because the Fill inside it shows the note.
        FSuccessNote = HistorySuccessLine(HistoryUndoText(entry, true, FTypes));
        LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rule change undone"),
                      QStringLiteral("client=%1; kind=history; undo_one; history=%2; rule=%3; where=rules_window")
                          .arg(FClientID)
                          .arg(entry.ID)
                          .arg(HistoryRowCells(entry).value(3)));
    } else {
        // first() of an empty array is an undefined value and not an object, so an answer without
        // a skipped entry falls back to "changed since".
        const QJsonValue first = answer.value(QStringLiteral("skipped")).toArray().first();
        const QString why = first.isObject() ? first.toObject().value(QStringLiteral("why")).toString() : QStringLiteral("changed since");
        InformCard(QStringLiteral("This change was not undone"), QStringLiteral("The rule is left as it is now"),
                   HistorySkippedOneText(why), QStringLiteral("OK"), QStringLiteral("TVRULES"), MarkedTextToHtml(will));
    }
    Reload();
}

void TRulesHistoryTab::UndoWholeSession()
{
    const int at = SelectedEntry();
    if (at < 0)
        return;
    const QString session = FEntries[at].SessionID;
    // Without a session ID there is nothing that ties this change to others, so the user is
    // pointed to the single undo.
    if (session.isEmpty()) {
        InformCard(QStringLiteral("This change has no session"), QString(),
                   QStringLiteral("It was made one rule at a time (on a computer with an older Tavrel, or in the Rules window).")
                       + QStringLiteral("\r\n\r\nUse \"Undo this change\" instead."),
                   QStringLiteral("OK"), QStringLiteral("TVRULES"));
        return;
    }
    QString error;
    QList<THistoryEntry> pending;
    // The session is read anew instead of being collected from FEntries, because the grid stops at
    // 400 entries and a session may reach beyond them. If this read fails, pending stays empty and
    // the question is asked without a list of changes.
    if (const std::optional<QJsonArray> rows = ReadRulesHistory(FClientID, session, 2000, error)) {
        // Walks the answer from its end: entries listed as 1, 2, 3 reach pending as 3, 2, 1, the
        // order HistorySessionResult is given. Entries already undone are left out.
        for (qsizetype i = rows->size() - 1; i >= 0; --i) {
            const QJsonValue v = rows->at(i);
            if (!v.isObject())
                continue;
            const THistoryEntry e = HistoryEntryFromJson(v.toObject());
            if (e.UndoneBy.isEmpty())
                pending << e;
        }
    }
    QStringList will;
    for (const THistoryEntry &e : pending)
        will << HistoryWillText(e, FTypes);
    if (!AskCard(QStringLiteral("Undo the whole session?"), HistorySessionQuestionSubtitle(static_cast<int>(pending.size())),
                 QStringLiteral("Every change of that session goes back the way it was before.\r\nA rule that was changed again "
                                "since then is left as it is."),
                 QStringLiteral("Undo the session"), QStringLiteral("Cancel"), QStringLiteral("TVHISTORY"),
                 MarkedTextToHtml(will.join(QLatin1Char('\n')))))
        return;
    QJsonObject answer;
    // The request names the session and no single IDs, so it does not depend on what pending
    // holds.
    while (!UndoRulesOnServer(session, {}, answer, error)) {
        if (!ReportServerFailure(QStringLiteral("while undoing the session"), QStringLiteral("Nothing was undone"), error))
            return;
    }
    const int undone = answer.value(QStringLiteral("undone")).toInt();
    const QJsonArray skippedList = answer.value(QStringLiteral("skipped")).toArray();
    QHash<std::int64_t, QString> skipped;
    for (const QJsonValue &v : skippedList) {
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QStringLiteral("history"));
        // An entry without a numeric ID goes under -1. Two such entries share that one key while
        // skippedList still counts 2, which is why the count is passed on separately from the
        // hash.
        skipped.insert(id.isDouble() ? id.toInteger() : -1, o.value(QStringLiteral("why")).toString());
    }
    LogRuleChange(QStringLiteral("INFO"), QStringLiteral("rule session undone"),
                  QStringLiteral("client=%1; kind=history; undo_session; session=%2; undone=%3; skipped=%4; where=rules_window")
                      .arg(FClientID)
                      .arg(session)
                      .arg(undone)
                      .arg(skippedList.size()));
    const THistorySessionResult result =
        HistorySessionResult(pending, undone, skipped, static_cast<int>(skippedList.size()), FTypes);
    InformCard(result.Title, result.Subtitle, result.Text, QStringLiteral("OK"), QStringLiteral("TVHISTORY"),
               MarkedTextToHtml(result.Details));
    Reload();
}

TRulesHistoryTab *AttachRulesHistoryTab(QTabWidget *tabs)
{
    if (!tabs)
        return nullptr;
    // A second call finds the tab that is already there and returns it, so the window never gets
    // two from this function.
    for (int i = 0; i < tabs->count(); ++i)
        if (auto *existing = qobject_cast<TRulesHistoryTab *>(tabs->widget(i)))
            return existing;
    const TRulesFeatures features = GetRulesFeatures(false);
    // Both are needed: the service must offer the history and also record it.
    if (!features.History || !features.HistoryRecording)
        return nullptr;
    auto *tab = new TRulesHistoryTab(tabs);
    tabs->addTab(tab, QStringLiteral("History"));
    // Comparing the widget instead of a stored index keeps this right when tabs are added or
    // moved. The client is looked up at each switch, so the tab follows a change of client, and
    // the tab as context object ends the connection when it is destroyed.
    QObject::connect(tabs, &QTabWidget::currentChanged, tab, [tabs, tab](int index) {
        if (tabs->widget(index) == tab)
            tab->Fill(ClientRowId());
    });
    return tab;
}
