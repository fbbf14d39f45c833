#include "uRules.h"

#include "ui/uFonts.h"
#include "ui/uKeysForWindow.h"

#include "uRuleFileExport.h"
#include "uRuleFileImportRun.h"
#include "uRulesAdvancedBox.h"
#include "uRulesAdvancedHistoryTab.h"
#include "uRulesAdvancedList.h"
#include "uRulesAdvancedLogic.h"
#include "uRulesValidateRun.h"

#include "clients/uClientRow.h"

#include "uAcctDrop.h"
#include "uRuleNameMarks.h"
#include "uRuleNames.h"
#include "uRulesGrid.h"

#include "bridge/uBridgeTable.h"
#include "data/uData.h"
#include "data/uDataHooks.h"
#include "platform/uClock.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"
#include "platform/uMemTable.h"
#include "processing/uDashboard.h"
#include "quickbooks/uAccountTypes.h"
#include "review_ui/uListLoading.h"
#include "review_ui/uReviewTransactions.h"
#include "rules/uRuleChangeLog.h"
#include "rules/uRuleFields.h"
#include "rules/uRuleSide.h"
#include "rules/uRuleWording.h"
#include "rules_ui/uRuleNote.h"
#include "rules_ui/uSpellingStrip.h"
#include "services/uMainWindow.h"
#include "ui/uAskCards.h"
#include "ui/uCardKit.h"
#include "ui/uCardVariants.h"
#include "ui/uCardWidgets.h"
#include "ui/uCommunication.h"
#include "ui/uDataBinding.h"
#include "ui/uDataSetModel.h"
#include "ui/uFlatEdit.h"
#include "ui/uVectorMarks.h"
#include "ui/uWindowTracker.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <optional>

QPointer<TfRules> fRules;

namespace {

const QString kSpellCaption = QStringLiteral("OTHER SPELLINGS OF THIS RULE");


QLabel *Caption(QWidget *parent, const QString &text, int left, int top, int width = 200)
{
    auto *label = new QLabel(text, parent);
    label->setFont(UiFont(11, true));
    label->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_SECONDARY ";"));
    label->setGeometry(left, top, width, 14);
    return label;
}

// A field caption that opens an add dialog on a double click (the debit and deposit pages' party
// and account captions).
class TCaptionDoubleClick : public QObject
{
public:
    TCaptionDoubleClick(QLabel *label, std::function<void()> run) : QObject(label), FRun(std::move(run))
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            FRun();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FRun;
};

// The add dialog behind a page's field caption: the debit page's vendor and expense account, the
// deposit page's customer and income account; none on the journal page.
struct TCaptionAdd
{
    const char *Name;   // the caption's object name
    TAddNameDialog Dialog;
    const char *Hint;
};
std::optional<TCaptionAdd> CaptionAddOf(int page, bool party)
{
    if (page == 2)
        return party ? TCaptionAdd{"Label_Vendor", TAddNameDialog::Vendor, "Double click to add a new Vendor"}
                     : TCaptionAdd{"Label_Account", TAddNameDialog::ExpenseAccount, "Double click to add a new Expense Account"};
    if (page == 1)
        return party ? TCaptionAdd{"Label_Customer", TAddNameDialog::Customer, "Double click to add a new Customer"}
                     : TCaptionAdd{"Label_Account2", TAddNameDialog::IncomeAccount, "Double click to add a new Income Account"};
    return std::nullopt;
}

QLineEdit *Edit(QWidget *parent, int left, int top, int width, int height)
{
    auto *edit = new QLineEdit(parent);
    edit->setFont(UiFont(14));
    edit->setGeometry(left, top, width, height);
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " TAVREL_HEX_EDIT_BORDER "; padding: 0 4px; background: white; }"));
    return edit;
}

QComboBox *Combo(QWidget *parent, int left, int top, int width, int height)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setFont(UiFont(14));
    box->setGeometry(left, top, width, height);
    if (QCompleter *completer = box->completer()) {
        completer->setFilterMode(Qt::MatchContains);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
    }
    return box;
}

QLabel *Link(QWidget *parent, const QString &text, int left, int top, int width, int height, int pixel, bool bold,
             const QString &colour)
{
    auto *label = new QLabel(text, parent);
    label->setFont(UiFont(pixel, bold));
    label->setStyleSheet(QStringLiteral("color: %1; text-decoration: %2;")
                             .arg(colour, bold ? QStringLiteral("none") : QStringLiteral("underline")));
    // Never narrower than its text: the font the system substitutes may be wider than the design's.
    label->setGeometry(left, top, std::max(width, label->sizeHint().width()), height);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QString FieldText(const TMemTable &table, const char *field)
{
    const TField *f = table.FindField(QString::fromLatin1(field));
    return f ? f->AsString() : QString();
}

bool Editing(const TMemTable *table)
{
    return table && table->Active() && (table->State() == dsEdit || table->State() == dsInsert);
}

// Reacts to one page table's events for the window.
} // namespace

TRulesScreenExtensions &RulesScreenExtensions()
{
    static TRulesScreenExtensions extensions;
    return extensions;
}

// The window's observer of one page's table: state changes, the start of a post and record changes.
class TfRules::TPageWatch : public IDataSetObserver
{
public:
    TPageWatch(TfRules &window, int page, TMemTable &table) : FWindow(window), FPage(page), FTable(&table)
    {
        table.AddObserver(this);
    }
    ~TPageWatch() override
    {
        if (FTable)
            FTable->RemoveObserver(this);
    }
    void DataEvent(TMemTable &, TDataEvent event, int info) override
    {
        switch (event) {
        case TDataEvent::StateChange:
            FWindow.RulesEditState(FPage);
            break;
        case TDataEvent::UpdateRecord:
            FWindow.RulesUpdateData(FPage);
            break;
        case TDataEvent::RecordChange:
        case TDataEvent::DataSetScroll:
        case TDataEvent::DataSetChange:
            FWindow.RulesDataChange(FPage, true);
            break;
        case TDataEvent::FieldChange:
            if (FTable && info >= 0 && info < FTable->FieldCount()
                && FTable->Fields(info).FieldName().compare(QLatin1String("WORD"), Qt::CaseInsensitive) == 0)
                FWindow.RulesDataChange(FPage, false);
            else
                FWindow.RulesNameChange();
            break;
        case TDataEvent::Destroying:
            FTable = nullptr;
            break;
        case TDataEvent::LayoutChange:
            break;
        }
    }

private:
    TfRules &FWindow;
    int FPage;
    TMemTable *FTable;
};

// The window whose note queue takes the advanced rules list's change notes: the last one made.
static TfRules *gAdvNoteWindow = nullptr;

TfRules::TfRules(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfRules"));
    PolishRules();
    // The advanced rules list's changes (a move, a delete) are told like the window's own: a note
    // over the active grid and their line of the rule activity log. Without the window the list
    // writes them to the log itself.
    gAdvNoteWindow = this;
    AdvChangeNoteHook() = [](const TAdvChangeNote &note) {
        if (gAdvNoteWindow)
            gAdvNoteWindow->QueueNote(note.Title, note.Line, note.Removed, note.Message, note.Facts);
    };
}

TfRules::~TfRules()
{
    if (gAdvNoteWindow == this) {
        gAdvNoteWindow = nullptr;
        AdvChangeNoteHook() = {};
    }
    for (int page = 0; page < kRulePages; ++page)
        if (TMemTable *table = PageTable(page))
            table->OnFilterRecord = nullptr;
}

// --- the look --------------------------------------------------------------------------------------

void TfRules::PolishRules()
{
    setWindowTitle(QStringLiteral("Transaction Rules"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    constexpr int kWidth = 1095;
    constexpr int kTabsHeight = 36 + 560;
    resize(kWidth, kTabsHeight + 96);
    BuildHeader();

    FTabs = new QTabWidget(this);
    FTabs->setGeometry(0, 96, kWidth, kTabsHeight);
    FTabs->setDocumentMode(true);
    FTabs->tabBar()->setFont(UiFont(13));
    FTabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border-top: 1px solid " TAVREL_HEX_GRID_LINE "; background: white; }"
        "QTabWidget::tab-bar { left: 20px; }"
        "QTabBar::tab { width: 200px; height: 36px; margin-right: 6px; background: " TAVREL_HEX_TAB_FILL "; color: " TAVREL_HEX_CAPTION_TEXT "; }"
        "QTabBar::tab:selected { background: white; color: " TAVREL_HEX_BRAND "; border-bottom: 3px solid " TAVREL_HEX_BRAND "; }"
        "QTabBar::tab:disabled { color: " TAVREL_HEX_DISABLED_LIGHT "; }"));

    FSearchTimer = new TProgramTimer(this);
    FSearchTimer->SetInterval(300);
    FSearchTimer->OnTimer = [this] { SearchTimerTick(); };
    FFitTimer = new TProgramTimer(this);
    FFitTimer->SetInterval(1);
    FFitTimer->OnTimer = [this] { FitTimerTick(); };
    FCarryTimer = new TProgramTimer(this);
    FCarryTimer->SetInterval(1);
    FCarryTimer->OnTimer = [this] { CarrySpellings(); };
    FNoteTimer = new TProgramTimer(this);
    FNoteTimer->SetInterval(1);
    FNoteTimer->OnTimer = [this] { ShowQueuedNote(true); };
    FFlashTimer = new TProgramTimer(this);
    FFlashTimer->SetInterval(1800);
    FFlashTimer->OnTimer = [this] { EndFlash(); };

    for (int page = 0; page < kRulePages; ++page)
        BuildRulesPage(page);

    FPopup = new QMenu(this);
    // page: the item acts on that page only and is enabled only while it is the active page (its
    // shortcut, too, so one Ctrl+N or Ctrl+D is in force at a time); -1 for the window's items.
    const auto item = [this](const QString &text, const QKeySequence &key, std::function<void()> run, int page = -1) {
        QAction *action = FPopup->addAction(text);
        action->setData(page);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setProperty("pageShortcut", key);
            addAction(action);
        }
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    };
    const QKeySequence newKey(QStringLiteral("Ctrl+N"));
    const QKeySequence deleteKey(QStringLiteral("Ctrl+D"));
    item(QStringLiteral("New General Journal Rule"), newKey, [this] { NewRuleClick(); }, 0);
    item(QStringLiteral("New Deposit Rule"), newKey, [this] { NewRuleClick(); }, 1);
    item(QStringLiteral("New Debit Rule"), newKey, [this] { NewRuleClick(); }, 2);
    item(QStringLiteral("Delete General Journal Rule"), deleteKey, [this] { DeleteRuleClick(); }, 0);
    item(QStringLiteral("Delete Deposit Rule"), deleteKey, [this] { DeleteRuleClick(); }, 1);
    item(QStringLiteral("Delete Debit Rule"), deleteKey, [this] { DeleteRuleClick(); }, 2);
    item(QStringLiteral("Delete All Rules"), {}, [this] { D1Click(); });
    item(QStringLiteral("Search Rules by Description"), QKeySequence(QStringLiteral("Ctrl+S")), [this] { S1Click(); });
    FPopup->addSeparator();
    item(QStringLiteral("Add New Vendor"), QKeySequence(QStringLiteral("Ctrl+O")), [this] { AddNameClick(TAddNameDialog::Vendor); });
    item(QStringLiteral("Add New Expense Account"), QKeySequence(QStringLiteral("Ctrl+E")),
         [this] { AddNameClick(TAddNameDialog::ExpenseAccount); });
    item(QStringLiteral("Add New Customer"), QKeySequence(QStringLiteral("Ctrl+T")), [this] { AddNameClick(TAddNameDialog::Customer); });
    item(QStringLiteral("Add New Income Account"), QKeySequence(QStringLiteral("Ctrl+I")),
         [this] { AddNameClick(TAddNameDialog::IncomeAccount); });
    FPopup->addSeparator();
    item(QStringLiteral("Update Chart of Accounts"), QKeySequence(QStringLiteral("Ctrl+U")), [] { RulesUpdateClick(); });
    item(QStringLiteral("Validate Rules"), QKeySequence(QStringLiteral("Ctrl+R")), [] { RulesValidateClick(); });
    FPopup->addSeparator();
    item(QStringLiteral("Check for Duplicate Keywords/Rules"), {}, [this] {
        if (TMemTable *table = ActiveRulesTable())
            CheckDuplicateRules(*table, ActivePage());
    });
    FPopup->addSeparator();
    item(QStringLiteral("Export General Journal Rules"), {}, [this] { ExportRules(this, TRuleFileKind::Journal); }, 0);
    item(QStringLiteral("Export General Journal Rules (Master File)"), {}, [this] { ExportRules(this, TRuleFileKind::Master); });
    item(QStringLiteral("Export Deposit Rules"), {}, [this] { ExportRules(this, TRuleFileKind::Deposit); }, 1);
    item(QStringLiteral("Export Debit Rules"), {}, [this] { ExportRules(this, TRuleFileKind::Debit); }, 2);
    const auto importPage = [this](int page) {
        TImportPage p;
        p.Page = page;
        p.Table = PageTable(page);
        p.ClearSearch = [this, page] {
            if (QLineEdit *search = SearchEdit(page); search && !search->text().isEmpty()) {
                search->clear();
                ApplySearch(page);
            }
        };
        p.Refreshed = [this, page] {
            UpdateRuleCounts();
            UpdateButtons(page);
            raise();
        };
        return p;
    };
    item(QStringLiteral("Import General Journal Rules for this Client"), {}, [this, importPage] { ImportRulesForClient(this, importPage(0)); }, 0);
    item(QStringLiteral("Import General Journal Rules (Master File)"), {}, [this, importPage] { ImportMasterFile(this, importPage(0)); });
    item(QStringLiteral("Import Deposit Rules for this Client"), {}, [this, importPage] { ImportRulesForClient(this, importPage(1)); }, 1);
    item(QStringLiteral("Import Debit Rules for this Client"), {}, [this, importPage] { ImportRulesForClient(this, importPage(2)); }, 2);
    for (int page = 0; page < kRulePages; ++page) {
        FPages[page].Grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FPages[page].Grid, &QWidget::customContextMenuRequested, this, [this, page](const QPoint &at) {
            FPopup->popup(FPages[page].Grid->viewport()->mapToGlobal(at));
        });
    }
    connect(FPopup, &QMenu::aboutToShow, this, [this] { UpdateMenuForPage(); });
    connect(FTabs, &QTabWidget::currentChanged, this, [this](int) {
        DismissRuleNote();
        UpdateMenuForPage();
    });
    UpdateMenuForPage();
    FNameMarks = new TRuleNameMarks(this);
    BindPages();
}

// The pages bound to the data module's rule tables. The window is made at start-up, which may be
// before the data module exists; then the first show binds them.
void TfRules::BindPages()
{
    if (FPagesBound || !DataModule1)
        return;
    FPagesBound = true;
    for (int page = 0; page < kRulePages; ++page)
        BindPage(page);
    AddNameMarks();
}

// The six name boxes with their lists, words and create actions.
void TfRules::AddNameMarks()
{
    TDataModule1 &dm = *DataModule1;
    const auto create = [this](TAddNameDialog dialog) {
        return [this, dialog](const QString &name) {
            FNewNamePrefill = name;
            try {
                AddNameClick(dialog);
            } catch (...) {
                FNewNamePrefill.clear();
                throw;
            }
            FNewNamePrefill.clear();
        };
    };
    const QString vendor = QStringLiteral("VENDOR_ACCOUNT");
    const QString account = QStringLiteral("ACCOUNT");
    FNameMarks->Add(0, FPages[0].Party, PageTable(0), vendor, FPages[0].None, dm.Table_Vendors, {dm.Table_Customers},
                    QStringLiteral("vendor"), QStringLiteral("vendor or customer lists"), create(TAddNameDialog::Vendor));
    FNameMarks->Add(0, FPages[0].Account, PageTable(0), account, nullptr, dm.Table_ChartofAccounts, {dm.Table_Deposit_Accounts},
                    QStringLiteral("account"), QStringLiteral("chart of accounts"), {});
    FNameMarks->Add(1, FPages[1].Party, PageTable(1), QStringLiteral("CUSTOMER_ACCOUNT"), FPages[1].None, dm.Table_Customers, {},
                    QStringLiteral("customer"), QStringLiteral("customer list"), create(TAddNameDialog::Customer));
    FNameMarks->Add(1, FPages[1].Account, PageTable(1), account, nullptr, dm.Table_Deposit_Accounts, {dm.Table_ChartofAccounts},
                    QStringLiteral("account"), QStringLiteral("chart of accounts"), create(TAddNameDialog::IncomeAccount));
    FNameMarks->Add(2, FPages[2].Party, PageTable(2), vendor, FPages[2].None, dm.Table_Vendors, {}, QStringLiteral("vendor"),
                    QStringLiteral("vendor list"), create(TAddNameDialog::Vendor));
    FNameMarks->Add(2, FPages[2].Account, PageTable(2), account, nullptr, dm.Table_ChartofAccounts, {dm.Table_Deposit_Accounts},
                    QStringLiteral("account"), QStringLiteral("chart of accounts"), create(TAddNameDialog::ExpenseAccount));
}

void TfRules::BuildHeader()
{
    TCardPanel *header = BuildCardHeader(this, width(), QStringLiteral("Transaction rules"),
                                         QStringLiteral("Create and manage the rules that sort your transactions automatically"));
    // The title and subtitle keep to the left, clear of the client's name on the right.
    for (TCardLabel *label : header->findChildren<TCardLabel *>()) {
        label->SetLocation(0);
        label->resize(620, label->height());
    }
    auto *client = new TCardLabel(this);
    SetupCardLabel(client, this, width() - 628, 20, 600, 14, QStringLiteral("CLIENT"), -11, QColor(0xFF, 0xE0, 0xCB), true, false, 2);
    FHdrClient = new TCardLabel(this);
    SetupCardLabel(FHdrClient, this, width() - 628, 35, 600, 36, QString(), -26, Qt::white, false, false, 2);
    FHdrClient->SetCaptionFont(UiSemiboldFont(26));
    FHdrIcon = new QLabel(this);
    FHdrIcon->setGeometry(width() - 68, 30, 40, 40);
    FHdrIcon->setPixmap(QPixmap(QStringLiteral(":/art/TVCLIENTSICON.png")).scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    FHdrIcon->hide();
}

void TfRules::BuildRulesPage(int page)
{
    TPage &p = FPages[page];
    const TRulesPageInfo &info = RulesPageInfo(page);
    p.Widget = new QWidget;
    p.Widget->setAutoFillBackground(true);
    FTabs->addTab(p.Widget, QString::fromLatin1(info.Caption));
    QWidget *w = p.Widget;

    // Search row.
    Caption(w, QStringLiteral("SEARCH RULES"), 24, 10);
    auto *searchBox = new TFlatEdit(w);
    searchBox->setGeometry(24, 26, 420, 27);
    searchBox->setFont(UiFont(14));
    searchBox->SetTextHint(QStringLiteral("Type to filter by rule name, keyword, QB account or vendor..."));
    p.Search = searchBox->Edit();
    p.Search->setProperty("page", page);
    connect(p.Search, &QLineEdit::textChanged, this, [this, page] { SearchBoxChange(page); });
    p.Search->installEventFilter(this);
    p.Clear = Link(w, QStringLiteral("\u00D7 Clear"), 456, 31, 44, 17, 13, false, QStringLiteral(TAVREL_HEX_BRAND));
    p.Clear->setToolTip(QStringLiteral("Clear the search"));
    OnWidgetClick(p.Clear, [this, page] { ClearSearchClick(page); });
    p.Clear->hide();
    p.Count = new QLabel(w);
    p.Count->setFont(UiFont(13));
    p.Count->setGeometry(510, 31, 561, 17);
    p.Count->setStyleSheet(QStringLiteral("color: " TAVREL_HEX_SECONDARY ";"));

    // The grid.
    p.Grid = new QTableView(w);
    p.Grid->setGeometry(24, 62, 1047, 302);
    StyleRulesGrid(p.Grid);
    // The advanced rules of the side, above the grid (hidden while there are none).
    p.Adv = new TRulesAdvancedBox(page, w, p.Grid);
    p.Adv->OnChanged = [this] {
        FillAdvancedBoxes();
        UpdateRuleCounts();
    };

    // The rule's fields.
    Caption(w, QStringLiteral("KEYWORD TO MATCH"), 24, 378);
    p.Keyword = Edit(w, 24, 394, 420, 26);
    p.Keyword->setProperty("keywordPage", page);
    p.Keyword->installEventFilter(this);
    p.SpellCap = Caption(w, kSpellCaption, 464, 378, 400);
    p.CondLink = Link(w, QStringLiteral("+ Add a condition"), 900, 377, 171, 17, 12, true, QStringLiteral(TAVREL_HEX_HEADER_TOP));
    p.CondLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    p.CondLink->setToolTip(QStringLiteral("Make this rule look at more than its keyword:\nthe amount, money in or out, the "
                                          "statement account.\nFor example: over $150 to Repairs, otherwise to Fuel."));
    OnWidgetClick(p.CondLink, [this, page] { AddConditionClick(page); });
    p.CondLink->setVisible(bool(RulesScreenExtensions().AddCondition));
    Caption(w, QStringLiteral("RULE NAME"), 24, 434);
    p.RuleName = Edit(w, 24, 450, 240, 26);
    AddOnDoubleClick(page, true, Caption(w, QString::fromLatin1(info.PartyCaption), 288, 434));
    p.Party = Combo(w, 288, 450, 300, 26);
    p.None = new QCheckBox(QStringLiteral("&Not defined"), w);
    p.None->setFont(UiFont(12));
    p.None->setGeometry(496, 431, 92, 17);
    connect(p.None, &QCheckBox::toggled, this, [this, page](bool on) { FPages[page].Party->setEnabled(!on); });
    AddOnDoubleClick(page, false, Caption(w, QStringLiteral("QB ACCOUNT"), 612, 434));
    p.Account = Combo(w, 612, 450, 459, 26);
    connect(p.Keyword, &QLineEdit::editingFinished, this, [this, page] { KeywordLeft(page); });

    // The bar of buttons.
    auto *bar = new QWidget(w);
    bar->setGeometry(0, 500, 1095, 60);
    struct TBarButton
    {
        int Left, Width;
        TGlyphKind Glyph;
        const char *Caption;   // empty for a glyph-only button
        const char *Name;      // what a glyph-only button is called for assistive tools
        std::function<void()> Run;
    };
    const auto move = [this](void (TMemTable::*step)()) {
        return [this, step] {
            if (TMemTable *table = ActiveRulesTable(); table && table->Active())
                (table->*step)();
        };
    };
    const TBarButton buttons[] = {
        {24, 44, TGlyphKind::gkFirst, "", "First rule", move(&TMemTable::First)},
        {72, 44, TGlyphKind::gkPrev, "", "Previous rule", move(&TMemTable::Prior)},
        {120, 44, TGlyphKind::gkNext, "", "Next rule", move(&TMemTable::Next)},
        {168, 44, TGlyphKind::gkLast, "", "Last rule", move(&TMemTable::Last)},
        {224, 108, TGlyphKind::gkNew, "New rule", "", [this] { NewRuleClick(); }},
        {340, 104, TGlyphKind::gkDelete, "Delete", "", [this] { DeleteRuleClick(); }},
        {452, 96, TGlyphKind::gkSave, "Save", "", [this] { SaveRuleClick(); }},
        {556, 104, TGlyphKind::gkCancel, "Cancel", "", [this] { CancelRuleClick(); }},
        {668, 110, TGlyphKind::gkRefresh, "Refresh", "", [this] { RefreshRulesClick(); }},
    };
    int index = 0;
    for (const TBarButton &b : buttons) {
        const bool captioned = *b.Caption != 0;
        const bool danger = b.Glyph == TGlyphKind::gkDelete;
        const QColor fill = danger ? CardColors::Danger : CardColors::QuietButton;
        const QColor ink = danger ? QColor(Qt::white) : CardColors::StrongText;
        auto *button = new TCardButton(bar);
        SetupCardButton(button, bar, b.Left, 13, b.Width, 34, QString::fromUtf8(b.Caption), fill, ink, b.Run);
        StyleCardButton(button, fill, ink, -14);
        button->setFont(UiFont(14, false));
        button->setCursor(Qt::PointingHandCursor);
        AddButtonGlyph(button, b.Glyph, ink, !captioned);
        if (!captioned)
            button->setAccessibleName(QString::fromUtf8(b.Name));
        if (index >= 4 && index <= 7)
            p.Bar[index - 4] = button;
        ++index;
    }
    p.Apply = new TCardButton(bar);
    SetupCardButton(p.Apply, bar, 1095 - 192, 13, 168, 34, QStringLiteral("Apply Rules"), CardColors::Brand, Qt::white,
                    [this] { B_ContinueClick(); });
    StyleCardButton(p.Apply, CardColors::Brand, Qt::white, -14);
    AddButtonGlyph(p.Apply, TGlyphKind::gkApply, Qt::white, false);

    // "Copy from a client" beside Refresh, in the room left before Apply Rules; shown once the copy
    // wizard is part of the program.
    const TCopyButtonPlace place = PlaceCopyButton(668 + 110, bar->width(), p.Apply->x());
    if (place.Made) {
        p.Copy = new TCardButton(bar);
        SetupCardButton(p.Copy, bar, place.Left, 13, place.Width, 34, place.Caption, CardColors::QuietButton,
                        CardColors::StrongText, [this] { CopyRulesClick(); });
        StyleCardButton(p.Copy, CardColors::QuietButton, CardColors::StrongText, -14);
        p.Copy->setFont(UiFont(14, false));
        p.Copy->setCursor(Qt::PointingHandCursor);
        p.Copy->setToolTip(QStringLiteral("Give this client the rules of another client, with each account matched to this "
                                          "client's chart"));
        p.Copy->setVisible(bool(CopyRulesFromClientHook()));
    }
}

void TfRules::CopyRulesClick()
{
    if (!CopyRulesFromClientHook() || !DataModule1)
        return;
    TMemTable *clients = DataModule1->Table_Quickbooks;
    if (!clients || !clients->Active() || clients->IsEmpty())
        return;
    const TField *id = clients->FindField(QStringLiteral("ID"));
    const TField *name = clients->FindField(QStringLiteral("CLIENT_NAME"));
    if (!id)
        return;
    if (CopyRulesFromClientHook()(id->AsLargeInt(), name ? name->AsString().trimmed() : QString()))
        RefreshRulesClick();
}

// The grid's four columns with their titles and widths. The window is made at start-up, often
// before the rule tables have their fields, so a show sets them again while a grid has none.
void TfRules::ShowPageColumns(int page)
{
    TPage &p = FPages[page];
    if (!p.Model)
        return;
    p.Model->SetColumns({QStringLiteral("RULE_NAME"), QStringLiteral("WORD"), QStringLiteral("ACCOUNT"),
                         QString::fromLatin1(RulesPageInfo(page).PartyField)});
    for (int c = 0; c < p.Model->columnCount(); ++c)
        if (TField *f = p.Model->ColumnField(c))
            f->SetDisplayLabel(RuleColumnTitle(f->FieldName()));
    p.Grid->setColumnWidth(1, 260);
    p.Grid->setColumnWidth(2, 300);
    p.Grid->setColumnWidth(3, 220);
}

void TfRules::BindPage(int page)
{
    TPage &p = FPages[page];
    TMemTable *table = PageTable(page);
    if (!table)
        return;
    const TRulesPageInfo &info = RulesPageInfo(page);
    p.Model = new TDataSetModel(this);
    p.Model->SetDataSet(table);
    p.Model->SetReadOnly(true);
    p.Model->AttachView(p.Grid);
    TRuleCellSource source;
    source.AccountType = [this](const QString &upper) { return FGridTypes.value(upper); };
    source.SpellingCount = [this, page](int row) { return SpellingCount(page, row); };
    source.Flashing = [this, page](int row) { return RowIsFlashing(page, row); };
    p.Grid->setItemDelegate(new TRuleCellDelegate(p.Model, source, p.Grid));
    ShowPageColumns(page);

    TDataBinding::BindLineEdit(p.Keyword, *table, QStringLiteral("WORD"));
    TDataBinding::BindLineEdit(p.RuleName, *table, QStringLiteral("RULE_NAME"));
    TDataBinding::BindComboBox(p.Party, *table, QString::fromLatin1(info.PartyField));
    TDataBinding::BindCheckBox(p.None, *table, QString::fromLatin1(info.NoneFlag));
    TDataBinding::BindComboBox(p.Account, *table, QStringLiteral("ACCOUNT"));
    p.Spell = new TSpellingStrip(p.Widget);
    p.Spell->BindTo(table);
    p.Spell->setGeometry(464, 394, 607, 26);
    connect(p.Spell, &TSpellingStrip::Changed, this, [this, page] { SpellingsChanged(page); });
    p.Watch = std::make_unique<TPageWatch>(*this, page, *table);
    UpdateButtons(page);
}

TCardButton *TfRules::Button(int page, int which) const
{
    return FPages[page].Bar[which];
}

// --- pages -----------------------------------------------------------------------------------------

TMemTable *TfRules::PageTable(int page) const
{
    if (!DataModule1)
        return nullptr;
    if (page == 1)
        return DataModule1->Table_Deposit_Rules;
    if (page == 2)
        return DataModule1->Table_Debit_Rules;
    return DataModule1->Table_Rules;
}

int TfRules::PageOf(const TMemTable *table) const
{
    for (int page = 0; page < kRulePages; ++page)
        if (table && PageTable(page) == table)
            return page;
    return -1;
}

int TfRules::ActivePage() const
{
    // The tabs are the rule pages, one each in page order, and after them the History tab where
    // the service keeps the history: no rule page.
    const int page = FTabs ? FTabs->currentIndex() : -1;
    if (page >= kRulePages) {
        TAVREL_CHECK(qobject_cast<const TRulesHistoryTab *>(FTabs->widget(page)), return -1);
        return -1;
    }
    return page;
}

void TfRules::FillAdvancedBoxes()
{
    for (TPage &p : FPages)
        p.Adv->Fill();
}

void TfRules::UpdateMenuForPage()
{
    const int active = ActivePage();
    for (QAction *action : FPopup->actions()) {
        const int page = action->data().isValid() ? action->data().toInt() : -1;
        if (page < 0)
            continue;
        const bool on = page == active;
        action->setEnabled(on);
        const QKeySequence key = action->property("pageShortcut").value<QKeySequence>();
        if (!key.isEmpty())
            action->setShortcut(on ? key : QKeySequence());
    }
}

QString TfRules::ClientName() const
{
    TTVBridgeTable *clients = DataModule1 ? DataModule1->Table_Quickbooks : nullptr;
    if (!clients || !clients->Active() || clients->IsEmpty())
        return {};
    return FieldText(*clients, "CLIENT_NAME");
}

QString TfRules::ProposedNewName() const
{
    if (!FNewNamePrefill.isEmpty())
        return FNewNamePrefill;
    const int page = ActivePage();
    return page >= 0 && page < kRulePages ? FPages[page].Keyword->text() : QString();
}

void TfRules::UpdateButtons(int page)
{
    if (page < 0 || page >= kRulePages || !FPages[page].Bar[0] || !DataModule1)
        return;
    TMemTable *table = PageTable(page);
    const bool editing = Editing(table);
    TPage &p = FPages[page];
    p.Bar[2]->setEnabled(editing);
    p.Bar[3]->setEnabled(editing);
    p.Bar[0]->setEnabled(!editing);
    p.Bar[1]->setEnabled(!editing && table && table->Active() && !table->IsEmpty() && FSearchWaiting != page);
}

void TfRules::UpdateRuleCounts()
{
    for (int page = 0; page < kRulePages; ++page)
        UpdateRuleCount(page);
}

void TfRules::UpdateRuleCount(int page)
{
    TMemTable *table = PageTable(page);
    if (!table || !table->Active())
        return;
    TPage &p = FPages[page];
    // The count line keeps clear of the "× Clear" link while that shows, and of the advanced
    // rules' "+ New advanced rule" link on its right.
    const int countLeft = p.Clear->isHidden() ? 510 : std::max(510, p.Clear->geometry().right() + 10);
    int countRight = 1071;
    if (const QLabel *advLink = p.Adv->StandAloneNewLink(); advLink && !advLink->isHidden())
        countRight = std::min(countRight, advLink->mapTo(p.Widget, QPoint(0, 0)).x() - 8);
    p.Count->setGeometry(countLeft, 31, std::max(0, countRight - countLeft), 17);
    const bool searching = !p.SearchText.isEmpty();
    int total = table->RecordCount();
    int shown = total;
    if (searching) {
        const bool filtered = table->Filtered();
        TMemTable all;
        all.CloneCursor(*table, true);
        all.SetFiltered(false);
        total = all.RecordCount();
        shown = filtered ? table->RecordCount() : total;
    }
    const int advanced = searching && RulesScreenExtensions().AdvancedShownCount ? RulesScreenExtensions().AdvancedShownCount(page) : 0;
    const TCountLine line = RuleCountLine(page, searching, total, shown, advanced);
    // A line longer than its room ends in "…" and shows whole as the hint.
    const QString fits = p.Count->fontMetrics().elidedText(line.Text, Qt::ElideRight, p.Count->width());
    p.Count->setText(fits);
    p.Count->setToolTip(fits == line.Text ? QString() : line.Text);
    p.Count->setStyleSheet(QStringLiteral("color: %1;").arg(line.Colour));
}

// --- search ----------------------------------------------------------------------------------------

void TfRules::SearchBoxChange(int page)
{
    if (FSearchWaiting >= 0 && FSearchWaiting != page)
        ApplySearch(FSearchWaiting);
    FSearchWaiting = page;
    FPages[page].Bar[1]->setEnabled(false);
    FSearchTimer->Stop();
    FSearchTimer->Start();
}

void TfRules::SearchTimerTick()
{
    FSearchTimer->Stop();
    if (FSearchWaiting >= 0)
        ApplySearch(FSearchWaiting);
}

void TfRules::ClearSearchClick(int page)
{
    FPages[page].Search->clear();
    ApplySearch(page);
    FPages[page].Search->setFocus();
}

void TfRules::ApplySearch(int page)
{
    if (page < 0 || page >= kRulePages)
        return;
    if (FSearchWaiting == page)
        FSearchWaiting = -1;
    TPage &p = FPages[page];
    p.SearchText = p.Search->text().trimmed();
    p.SearchUpper = p.SearchText.toUpper();
    p.ExactText = ExactTextAfter(p.ExactText, p.SearchText);
    if (TMemTable *table = PageTable(page); table && table->Active()) {
        table->DisableControls();
        try {
            table->SetFiltered(false);
            if (!p.SearchText.isEmpty()) {
                table->OnFilterRecord = [this, page](TMemTable &row) {
                    const TPage &pg = FPages[page];
                    return RuleRowPasses(row, pg.SearchUpper, !pg.ExactText.isEmpty());
                };
                table->SetFiltered(true);
                try {
                    table->First();
                } catch (const std::exception &e) {
                    qInfo("rules search: the first row could not be shown (%s)", e.what());
                }
            } else {
                table->OnFilterRecord = nullptr;
            }
        } catch (...) {
            table->EnableControls();
            throw;
        }
        table->EnableControls();
    }
    p.Clear->setVisible(!p.SearchText.isEmpty());
    if (RulesScreenExtensions().AdvancedSearch)
        RulesScreenExtensions().AdvancedSearch(page, p.SearchText);
    p.Adv->Fill();
    UpdateRuleCount(page);
    UpdateButtons(page);
}

bool TfRules::eventFilter(QObject *watched, QEvent *event)
{
    // A keyword box entered empty while its rule is being edited takes the copied text.
    if (event->type() == QEvent::FocusIn)
        if (const QVariant page = watched->property("keywordPage"); page.isValid())
            KeywordFromClipboard(page.toInt());
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && edit->property("page").isValid() && key->matches(QKeySequence::SelectAll)) {
            edit->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfRules::S1Click()
{
    QString text;
    if (!InputCard(QStringLiteral("Search by description"), QStringLiteral("Description to find:"), text))
        return;
    for (int page = 0; page < kRulePages; ++page) {
        TMemTable *table = PageTable(page);
        if (!table || !table->Active())
            continue;
        TMemTable walk;
        walk.CloneCursor(*table, true);
        for (walk.First(); !walk.Eof(); walk.Next())
            if (FieldText(walk, "WORD").startsWith(text, Qt::CaseInsensitive)) {
                table->Locate(QStringLiteral("ID"), walk.FieldByName(QStringLiteral("ID")).AsVariant(), {});
                break;
            }
    }
}

// --- record changes, fitting, the keyword check ------------------------------------------------------

void TfRules::RulesDataChange(int page, bool recordChange)
{
    if (isVisible())
        KeywordCharacterCheck(page);
    if (!recordChange)
        return;
    if (!FCarrying) {
        if (isVisible())
            ReloadStrip(page);
        else
            FSpellStale = true;
    }
    if (isVisible()) {
        FFitTimer->Start();
        FNameMarks->Refresh(false);
    }
}

// A name or the "none" box of the row changed: its marks follow at once, before the row is saved.
void TfRules::RulesNameChange()
{
    if (isVisible())
        FNameMarks->Refresh(false);
}

void TfRules::KeywordCharacterCheck(int page)
{
    TMemTable *table = PageTable(page);
    QLineEdit *edit = FPages[page].Keyword;
    if (!table || !table->Active() || !table->FindField(QStringLiteral("WORD")))
        return;
    QString chars;
    if (FindUnprintedChars(edit->text(), chars)) {
        edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " TAVREL_HEX_EDIT_BORDER "; padding: 0 4px; background: " TAVREL_HEX_EDITED_FILL "; }"));
        edit->setToolTip(UnprintedHint(chars));
        return;
    }
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid " TAVREL_HEX_EDIT_BORDER "; padding: 0 4px; background: white; }"));
    edit->setToolTip(QString());
}

void TfRules::FitTimerTick()
{
    FFitTimer->Stop();
    if (!isVisible())
        return;
    for (int page = 0; page < kRulePages; ++page) {
        TMemTable *table = PageTable(page);
        if (!table || table->ControlsDisabled())
            continue;
        QTableView *grid = FPages[page].Grid;
        const QString sig = GridFitSignature(grid->width(), grid->height(), table->Active(), table->Active() ? table->RecordCount() : 0);
        if (sig == FPages[page].FitSig)
            continue;
        FPages[page].FitSig = sig;
        FitRuleColumns(grid);
    }
}

int TfRules::SpellingCount(int page, int displayRow)
{
    TMemTable *table = PageTable(page);
    if (page < 0 || page >= kRulePages || !table)
        return 1;
    return RowSpellingCount(*table, displayRow, FPages[page].SpellCounts, FPages[page].SpellCountClient);
}

bool TfRules::RowIsFlashing(int page, int displayRow) const
{
    if (FFlashID <= 0 || page != FFlashPg || TClock::TickCount() >= FFlashUntil)
        return false;
    TMemTable *table = PageTable(page);
    const TField *id = table ? table->FindField(QStringLiteral("ID")) : nullptr;
    return id && table->DisplayValue(displayRow, id->Index()).toLongLong() == FFlashID;
}

QString TfRules::SpellCaption(int page) const
{
    return FPages[page].SpellCap->text();
}

void TfRules::ReloadStrip(int page)
{
    FPages[page].SpellCap->setText(kSpellCaption);
    if (FPages[page].Spell)
        FPages[page].Spell->Reload();
}

void TfRules::SpellingsChanged(int page)
{
    TPage &p = FPages[page];
    if (!p.Spell)
        return;
    TSpellingStrip &strip = *p.Spell;
    const int change = int(strip.LastChange);
    const QString word = strip.LastWord;
    const int count = strip.LastCount;
    strip.LastChange = TSpellingChange::PendingWords;
    TMemTable *table = PageTable(page);
    try {
        if (table && table->Active() && !table->IsEmpty()) {
            const TRuleFields f(*table);
            const QString keyword = f.Word.AsString().trimmed();
            QString name = f.RuleName.AsString().trimmed();
            if (name.isEmpty())
                name = keyword;
            if (const std::optional<TSpellingNote> note = SpellingChangeNote(change, word, name, count)) {
                const qint64 id = f.Id.AsLargeInt();
                const QString account = f.Account.AsString().trimmed();
                const QString facts = RuleLogPrefix(page, f.ClientId.AsLargeInt(), ClientName())
                                      + SpellingChangeFacts(id, keyword, word, count, account);
                FFlashPg = page;
                FFlashID = id;
                QueueNote(note->Title, note->Line, note->Removed, note->Message, facts);
            }
        }
    } catch (const std::exception &e) {
        qInfo("rules window: the spellings change was not noted: %s", e.what());
    }
    p.SpellCounts.clear();
    p.SpellCap->setText(kSpellCaption);
    UpdateRuleCounts();
    p.Grid->viewport()->update();
}

// --- edits -------------------------------------------------------------------------------------------

void TfRules::RulesEditState(int page)
{
    UpdateButtons(page);
    TPage &p = FPages[page];
    if (FCarrying) {
        p.UserEdit = false;
        return;
    }
    TMemTable *table = PageTable(page);
    if (!table || !table->Active())
        return;
    switch (table->State()) {
    case dsBrowse:
        if (p.EditKey.Valid) {
            // The saved (or cancelled) row moves between its keys; anything else counts again.
            if (!MoveSpellingCount(p.SpellCounts, p.SpellCountClient, p.EditKey, CurrentRuleKey(*table)))
                p.SpellCounts.clear();
            p.CarryKey = p.EditKey;
            p.EditKey = TRuleKey{};
            FCarryTimer->Start();
        } else {
            p.SpellCounts.clear();
        }
        break;
    case dsEdit:
        p.EditKey = CurrentRuleKey(*table);
        p.UserEdit = isVisible() && bool(table->AfterEdit);
        break;
    case dsInsert:
        p.EditKey = TRuleKey{};
        p.UserEdit = isVisible() && bool(table->BeforeInsert) && bool(table->AfterPost);
        break;
    case dsInactive:
    case dsCalcFields:
        break;
    }
    if (isVisible())
        ReloadStrip(page);
}

void TfRules::RulesUpdateData(int page)
{
    TMemTable *table = PageTable(page);
    if (!Editing(table))
        return;
    TPage &p = FPages[page];
    p.PostT0 = TClock::TickCount();
    p.WasNew = table->State() == dsInsert;
    p.Old = TRuleValues{};
    if (table->State() != dsEdit)
        return;
    const auto old = [table](const char *field) {
        const TField *f = table->FindField(QString::fromLatin1(field));
        return f ? f->OldValue().toString() : QString();
    };
    p.Old.Word = old("WORD");
    p.Old.Account = old("ACCOUNT");
    p.Old.Party = old(RulesPageInfo(page).PartyField);
    p.Old.Name = old("RULE_NAME");
}

void TfRules::NewRuleClick()
{
    const int page = ActivePage();
    TMemTable *table = ActiveRulesTable();
    if (!table || !table->Active())
        return;
    table->Insert();   // at the cursor, as the list's insert button does
    FPages[page].Keyword->setFocus();
    KeywordFromClipboard(page);
}

void TfRules::KeywordFromClipboard(int page)
{
    TMemTable *table = PageTable(page);
    if (!Editing(table) || !KeywordEdit(page)->text().isEmpty())
        return;
    const QString copied = QApplication::clipboard()->text().trimmed();
    if (!copied.isEmpty())
        table->FieldByName(QStringLiteral("WORD")).SetAsString(copied.left(80));
}

void TfRules::SaveRuleClick()
{
    TMemTable *table = ActiveRulesTable();
    if (!Editing(table))
        return;
    try {
        table->Post();
    } catch (const EAbort &) {
        return;   // the check told the user
    }
    UpdateRuleCounts();
}

void TfRules::CancelRuleClick()
{
    TMemTable *table = ActiveRulesTable();
    if (Editing(table))
        table->Cancel();
}

void TfRules::RefreshRulesClick()
{
    if (auto *table = dynamic_cast<TTVBridgeTable *>(ActiveRulesTable()))
        table->Refresh();
    UpdateRuleCounts();
}

void TfRules::KeywordLeft(int page)
{
    if (page == 1 || !DataModule1)
        return;
    TMemTable *table = PageTable(page);
    if (!Editing(table) || !PartyFillAllowed(*table))
        return;
    const QString listed = ListedName(DataModule1->Table_Vendors, FPages[page].Keyword->text());
    if (listed.isEmpty())
        return;
    table->FieldByName(QStringLiteral("EMPTY_VENDOR_ACC")).SetAsBoolean(false);
    table->FieldByName(QStringLiteral("VENDOR_ACCOUNT")).SetAsString(listed);
}

void TfRules::AddOnDoubleClick(int page, bool party, QLabel *caption)
{
    const std::optional<TCaptionAdd> add = CaptionAddOf(page, party);
    if (!add)
        return;
    caption->setObjectName(QLatin1String(add->Name));
    caption->setToolTip(QLatin1String(add->Hint));
    const TAddNameDialog dialog = add->Dialog;
    new TCaptionDoubleClick(caption, [this, dialog] { AddNameClick(dialog); });
}

void TfRules::AddNameClick(TAddNameDialog kind)
{
    RunAddNameDialog(kind, ProposedNewName());
    QApplication::setActiveWindow(this);
    raise();
}

void TfRules::AddConditionClick(int page)
{
    const auto &grow = RulesScreenExtensions().AddCondition;
    TMemTable *table = PageTable(page);
    if (!grow || !table)
        return;
    if (!table->Active() || table->IsEmpty()) {
        if (!NoteNow(int(TRuleNoteKind::nkInfo), QStringLiteral("Choose a rule first"),
                     QStringLiteral("Click the rule in the list. Then click + Add a condition.")))
            InformCard(QStringLiteral("Choose a rule first"), QString(),
                       QStringLiteral("Click the rule in the list, then \"+ Add a condition\"."), QStringLiteral("Got it"),
                       QStringLiteral("TVRULES"));
        return;
    }
    if (!grow(page, *table))
        return;
    // The keyword rule's rows are now the advanced rule shown in the box above the grid.
    ReloadStrip(page);
    SpellingsChanged(page);
    FillAdvancedBoxes();
}

void TfRules::FocusKeywordEdit(TMemTable &table)
{
    const int page = PageOf(&table);
    if (page < 0 || !isVisible())
        return;
    (page == 0 ? FPages[page].RuleName : FPages[page].Keyword)->setFocus();
}

bool TfRules::NoteFromEdit(TMemTable &table, int kind, const QString &title, const QString &line)
{
    const int page = PageOf(&table);
    if (page < 0 || !FPages[page].UserEdit || table.ControlsDisabled())
        return false;
    return NoteNow(kind, title, line);
}

bool TfRules::NoteKeywordClash(TMemTable &table, const QString &word, const QString &otherAccount, const QString &other)
{
    return NoteFromEdit(table, int(TRuleNoteKind::nkWarning), QStringLiteral("Keyword already used"),
                        KeywordClashLine(word, other, otherAccount));
}

bool TfRules::WindowActiveForNotes() const
{
    QWidget *active = QApplication::activeWindow();
    return !active || active == this || !active->isModal();
}

QWidget *TfRules::NoteAnchor(QPoint &offset) const
{
    const int page = ActivePage();
    if (page < 0 || !FPages[page].Grid->isVisible())
        return nullptr;
    QTableView *grid = FPages[page].Grid;
    // A floating note stands at the grid's right, just below its column headers, which stay in
    // sight; with the search box showing it keeps to the right of the box.
    const QHeaderView *header = grid->horizontalHeader();
    offset = QPoint(0, grid->frameWidth() + (header && header->isVisible() ? header->height() : 0) + 4);
    if (FPages[page].Search->isVisible()) {
        const QWidget *box = FPages[page].Search->parentWidget();   // the flat box around the search edit
        offset.setX(box->mapTo(grid->parentWidget(), QPoint(box->width() + 60, 0)).x() - grid->x());
    }
    return grid;
}

bool TfRules::NoteNow(int kind, const QString &title, const QString &line)
{
    // The screen's active form: the active window, or the one last active while the program is in
    // the background (a card over the window, then, keeps the note from showing beside it).
    QWidget *active = QApplication::activeWindow();
    if (!active) {
        const QList<QWidget *> windows = TWindowTracker::Instance().WindowsByActivation();
        active = windows.isEmpty() ? nullptr : windows.first();
    }
    if (!isVisible() || active != this)
        return false;
    const auto noteKind = static_cast<TRuleNoteKind>(qBound(0, kind, 4));
    QPoint offset;
    if (QWidget *grid = NoteAnchor(offset)) {
        ShowRuleNote(grid, title, line, noteKind, offset.y(), offset.x(), false);
        return true;
    }
    const QRect area(mapToGlobal(QPoint(24, 0)), mapToGlobal(QPoint(width() - 24, height() - 80)));
    ShowFormRuleNote(const_cast<TfRules *>(this), area, area, title, line, noteKind);
    return true;
}

void TfRules::CheckNamesBeforePost(TMemTable &table)
{
    const int page = PageOf(&table);
    if (page < 0)
        return;
    TPage &p = FPages[page];
    p.NamesPending.clear();
    if (!p.UserEdit || !isVisible() || table.ControlsDisabled())
        return;
    try {
        const TRuleFields f(table);
        const int clientId = int(f.ClientId.AsLargeInt());
        if (!ClientListsLoaded(clientId))
            return;
        const bool isNew = table.State() == dsInsert;
        const auto changed = [isNew](const TField &field) {
            return isNew || field.OldValue().toString().trimmed() != field.AsString().trimmed();
        };
        const TRuleSide side = page == 1 ? TRuleSide::rsDeposit : page == 2 ? TRuleSide::rsDebit : TRuleSide::rsJournal;
        const TRuleNameKind accountKind = SideAccountKind(side);
        const TRuleNameKind partyKind = SidePartyKind(side);
        const bool partyOn = f.EmptyParty.IsNull() || !f.EmptyParty.AsBoolean();
        TRuleNameList names;
        if (changed(f.Account))
            AddRuleName(names, f.Account.AsString(), accountKind);
        if (partyOn && changed(f.Party))
            AddRuleName(names, f.Party.AsString(), partyKind);
        if (names.isEmpty())
            return;
        if (CheckRuleNamesNow(clientId, ClientName(), QStringLiteral("rules_window"), names, false) == rncCreate)
            p.NamesPending = names;
        const QString account = f.Account.AsString();
        const QString resolvedAccount = ResolveRuleName(names, account, accountKind);
        if (!account.trimmed().isEmpty() && resolvedAccount != account)
            f.Account.SetAsString(resolvedAccount);
        const QString party = f.Party.AsString();
        const QString resolvedParty = ResolveRuleName(names, party, partyKind);
        if (!party.trimmed().isEmpty() && resolvedParty != party)
            f.Party.SetAsString(resolvedParty);
    } catch (const std::exception &e) {
        qWarning("rules window: the names check before saving failed: %s", e.what());
    }
}

void TfRules::RulePosted(TMemTable &table)
{
    const int page = PageOf(&table);
    if (page < 0 || !FPages[page].UserEdit)
        return;
    TPage &p = FPages[page];
    p.UserEdit = false;
    if (!p.NamesPending.isEmpty()) {
        FNamesQueue += p.NamesPending;
        p.NamesPending.clear();
        FNoteTimer->Start();
    }
    if (table.ControlsDisabled())
        return;
    try {
        const TRuleFields f(table);
        TRuleValues now;
        now.Word = f.Word.AsString().trimmed();
        now.Account = f.Account.AsString().trimmed();
        now.Name = f.RuleName.AsString().trimmed();
        now.Party = !f.EmptyParty.IsNull() && f.EmptyParty.AsBoolean() ? QString() : f.Party.AsString().trimmed();
        const qint64 clientId = f.ClientId.AsLargeInt();
        const qint64 id = f.Id.AsLargeInt();
        const qint64 ms = p.PostT0 > 0 ? TClock::TickCount() - p.PostT0 : 0;
        p.PostT0 = 0;
        const TSavedRuleNote note = SavedRuleNote(page, p.WasNew, p.Old, now);
        const QString facts = RuleLogPrefix(page, clientId, ClientName()) + SavedRuleFacts(page, p.WasNew, id, now, note.Changed, ms);
        FFlashPg = page;
        FFlashID = id;
        QueueNote(note.Title, note.Line, false, note.Message, facts);
    } catch (const std::exception &e) {
        qWarning("rules window: the saved rule was not noted: %s", e.what());
    }
}

void TfRules::RuleCancelled(TMemTable &table)
{
    const int page = PageOf(&table);
    if (page < 0)
        return;
    FPages[page].UserEdit = false;
    FPages[page].NamesPending.clear();
}

void TfRules::QueueNote(const QString &title, const QString &line, bool removed, const QString &msg, const QString &facts)
{
    if (!FNoteTimer)
        return;
    FNoteTitle = title;
    FNoteLine = line;
    FNoteRemoved = removed;
    FNoteShow = true;
    if (!msg.isEmpty())
        FNoteLogs << msg + QLatin1Char('\t') + QString(facts).replace(QLatin1Char('\t'), QLatin1Char(' '));
    FNoteTimer->Start();
}

void TfRules::ShowQueuedNote(bool show)
{
    FNoteTimer->Stop();
    const qint64 flashId = FFlashID;
    FFlashID = 0;
    if (!FNamesQueue.isEmpty()) {
        TRuleNameList names = FNamesQueue;
        FNamesQueue.clear();
        try {
            if (CreateMissingNames(names, QStringLiteral("rules_window")) && FNoteShow)
                FNoteTitle += QStringLiteral("  \u00B7  added to QuickBooks");
            FNameMarks->Refresh(false);
        } catch (const std::exception &e) {
            qWarning("rules window: the queued names were not created: %s", e.what());
        }
    }
    for (const QString &log : std::as_const(FNoteLogs)) {
        const qsizetype tab = log.indexOf(QLatin1Char('\t'));
        if (tab >= 0)
            LogRuleChange(QStringLiteral("INFO"), log.left(tab), log.mid(tab + 1));
    }
    FNoteLogs.clear();
    if (!FNoteShow)
        return;
    FNoteShow = false;
    if (!show || !isVisible() || !WindowActiveForNotes())
        return;
    QPoint offset;
    QWidget *grid = NoteAnchor(offset);
    if (grid) {
        QTableView *view = FPages[ActivePage()].Grid;
        TMemTable *table = ActiveRulesTable();
        const int visibleRows = view->viewport()->height() / qMax(1, view->verticalHeader()->defaultSectionSize());
        const int row = table ? table->DisplayRow() : -1;
        const int bottomRow = view->rowAt(view->viewport()->height() - 1);
        if (table && table->State() == dsBrowse && visibleRows >= 4 && row >= 0 && bottomRow >= 0 && row >= bottomRow - 1) {
            table->MoveBy(2);
            table->MoveBy(-2);
        }
        const int rowBottom = row >= 0 ? view->rowViewportPosition(row) + view->rowHeight(row) : 0;
        const bool floating = rowBottom < view->viewport()->height() - 58;
        ShowRuleNote(grid, FNoteTitle, FNoteLine, FNoteRemoved ? TRuleNoteKind::nkRemoved : TRuleNoteKind::nkDone, offset.y(),
                     offset.x(), floating);
    } else {
        const QRect area(mapToGlobal(QPoint(24, 0)), mapToGlobal(QPoint(width() - 24, height() - 80)));
        ShowRuleChangeNote(this, area, area, FNoteTitle, FNoteLine, FNoteRemoved);
    }
    FFlashID = flashId;
    if (FFlashID > 0 && grid) {
        FFlashUntil = TClock::TickCount() + 1800;
        FFlashTimer->Stop();
        FFlashTimer->Start();
        grid->update();
        FPages[ActivePage()].Grid->viewport()->update();
    }
}

void TfRules::EndFlash()
{
    FFlashTimer->Stop();
    FFlashID = 0;
    FFlashUntil = 0;
    for (const TPage &p : FPages)
        p.Grid->viewport()->update();
}

void TfRules::CarrySpellings()
{
    FCarryTimer->Stop();
    for (int page = 0; page < kRulePages; ++page) {
        TPage &p = FPages[page];
        const TRuleKey key = p.CarryKey;
        p.CarryKey = TRuleKey{};
        TMemTable *table = PageTable(page);
        if (!key.Valid || !table || !table->Active() || table->State() != dsBrowse)
            continue;
        int count = 0;
        FCarrying = true;
        try {
            count = CarryRuleEdit(*table, key);
        } catch (const std::exception &e) {
            FCarrying = false;
            qWarning("rules window: the edit was not carried to the other spellings: %s", e.what());
            if (!NoteNow(int(TRuleNoteKind::nkWarning), QStringLiteral("Other spellings not changed"),
                         QStringLiteral("The rule is saved. But its other spellings still have the old values. Change them the "
                                        "same way.")))
                InformCard(QStringLiteral("The other spellings were not updated"), QString(),
                           QStringLiteral("The rule was saved, but its other spellings still have the old values: they now "
                                          "show as rules of their own.\r\n\r\nChange them the same way to bring them back to "
                                          "this rule."),
                           QStringLiteral("Got it"), QStringLiteral("TVRULES"));
            continue;
        }
        FCarrying = false;
        if (count > 0) {
            if (!MoveSpellingCount(p.SpellCounts, p.SpellCountClient, key, CurrentRuleKey(*table), count))
                p.SpellCounts.clear();
            ReloadStrip(page);
            p.SpellCap->setText(CarriedCaption(count));
        }
    }
}

void TfRules::RunDeferredNow()
{
    if (FCarryTimer->Enabled())
        CarrySpellings();
    if (FNoteTimer->Enabled())
        ShowQueuedNote(true);
    if (FSearchTimer->Enabled())
        SearchTimerTick();
    if (FFitTimer->Enabled())
        FitTimerTick();
}

// --- deleting --------------------------------------------------------------------------------------------

// Deletes one row of a rule table by its ID, also when the search hides it.
static void DeleteRuleRow(TMemTable &table, qint64 id)
{
    if (table.Locate(QStringLiteral("ID"), id, {})) {
        table.Delete();
        return;
    }
    const bool filtered = table.Filtered();
    table.SetFiltered(false);
    if (table.Locate(QStringLiteral("ID"), id, {}))
        table.Delete();
    table.SetFiltered(filtered);
}

void TfRules::DeleteRuleClick()
{
    const int page = ActivePage();
    TMemTable *table = ActiveRulesTable();
    if (!table || !table->Active() || table->IsEmpty() || Editing(table))
        return;
    // The spellings are read from the table in memory; a failure there stops the delete before the
    // question, rather than delete the row alone and leave its spellings as rules of their own.
    QList<TRuleSpelling> spellings;
    if (table->State() == dsBrowse)
        spellings = SameRuleSpellings(*table);
    QStringList words;
    for (const TRuleSpelling &s : std::as_const(spellings))
        words << s.Word;
    const QString ruleName = FieldText(*table, "RULE_NAME");
    if (!ConfirmCard(QStringLiteral("Delete this rule?"), ruleName, DeleteRuleBody(words.size() > 1 ? words : QStringList()),
                     QStringLiteral("Delete rule"), QStringLiteral("Keep it"), QString(), QString(), this,
                     QStringLiteral("rules_delete")))
        return;
    const qint64 t0 = TClock::TickCount();
    const QString keyword = FieldText(*table, "WORD").trimmed().toUpper();
    const qint64 id = table->FieldByName(QStringLiteral("ID")).AsLargeInt();
    QString facts;
    try {
        const QString partyField = QString::fromLatin1(RulesPageInfo(page).PartyField);
        facts = RuleLogPrefix(page, table->FieldByName(QStringLiteral("CLIENT_ID")).AsLargeInt(), ClientName())
                + DeletedRuleFacts(id, spellings.size() > 1 ? spellings : QList<TRuleSpelling>(), keyword,
                                   FieldText(*table, "ACCOUNT").trimmed(),
                                   table->FieldByName(partyField).AsString().trimmed());
    } catch (const std::exception &e) {
        qInfo("rules window: the facts of a deletion are incomplete (%s)", e.what());
        facts.clear();
    }
    // Every row of the rule goes, the current one last (a clone finds them whatever the search).
    for (const TRuleSpelling &s : std::as_const(spellings))
        if (s.Id != id)
            DeleteRuleRow(*table, s.Id);
    DeleteRuleRow(*table, id);
    FPages[page].SpellCounts.clear();
    FPages[page].Grid->viewport()->update();
    UpdateRuleCounts();
    if (keyword.isEmpty())
        return;
    const int count = qMax(1, int(spellings.size()));
    QueueNote(QStringLiteral("Rule deleted"), DeletedRuleLine(keyword, count), true, QStringLiteral("rule removed"),
              facts + QStringLiteral("; ms=%1").arg(TClock::TickCount() - t0));
}

void TfRules::D1Click()
{
    const int page = ActivePage();
    TMemTable *table = ActiveRulesTable();
    if (!table || !table->Active())
        return;
    if (!ConfirmCard(QStringLiteral("Delete every rule on this tab?"), ClientName(),
                     QStringLiteral("Every rule on the current tab will be permanently removed for this client.\r\n\r\nThis "
                                    "cannot be undone."),
                     QStringLiteral("Delete all rules"), QStringLiteral("Keep my rules"), QString(), QString(), this,
                     QStringLiteral("rules_delete_all")))
        return;
    const qint64 t0 = TClock::TickCount();
    const int count = table->RecordCount();
    const QString client = ClientName();
    table->First();
    for (int i = 0; i < count && !table->IsEmpty(); ++i)
        table->Delete();
    FPages[page].SpellCounts.clear();
    if (count <= 0)
        return;
    UpdateRuleCounts();
    TTVBridgeTable *clients = DataModule1->Table_Quickbooks;
    const qint64 clientId = clients->Active() && !clients->IsEmpty() ? clients->FieldByName(QStringLiteral("ID")).AsLargeInt() : 0;
    QueueNote(QStringLiteral("Rules deleted"), DeletedAllLine(count, client), true, QStringLiteral("rules removed"),
              RuleLogPrefix(page, clientId, client)
                  + QStringLiteral("kind=keyword; delete_all; count=%1; where=rules_window; ms=%2").arg(count).arg(TClock::TickCount() - t0));
}

// --- showing and closing ----------------------------------------------------------------------------------

void TfRules::PrepareFix(int page, const QString &search)
{
    FFixPage = page >= 0 && page <= 2 ? page + 1 : 0;
    FFixSearch = search;
}

void TfRules::ShowRules(QWidget *owner)
{
    if (owner && owner != parentWidget()) {
        const Qt::WindowFlags flags = windowFlags();
        setParent(owner, flags);
    }
    FClosing = false;
    BindPages();
    // The advanced rules of the client and, where the service records it, the History tab.
    RulesAdvancedList().Reload(ClientRowId());
    FillAdvancedBoxes();
    if (TRulesHistoryTab *history = AttachRulesHistoryTab(FTabs))
        history->OnReload = [this] {
            // An undo can bring back or take away keyword rules too: the counts and marks follow.
            RulesAdvancedList().Reload(ClientRowId());
            FillAdvancedBoxes();
            UpdateRuleCounts();
            FNameMarks->Refresh(false);
            FFitTimer->Start();
        };
    setModal(true);
    exec();
}

void TfRules::FillCombos()
{
    if (!DataModule1)
        return;
    const auto names = [](TMemTable *list) {
        QStringList out;
        if (!list || !list->Active())
            return out;
        TMemTable walk;
        walk.CloneCursor(*list);
        for (walk.First(); !walk.Eof(); walk.Next())
            out << FieldText(walk, "Account_Name");
        return out;
    };
    const QStringList vendors = names(DataModule1->Table_Vendors);
    const QStringList customers = names(DataModule1->Table_Customers);
    const QStringList chart = names(DataModule1->Table_ChartofAccounts);
    const QStringList deposit = names(DataModule1->Table_Deposit_Accounts);
    const QStringList lists[kRulePages][2] = {{vendors, chart}, {customers, deposit}, {vendors, chart}};
    for (int page = 0; page < kRulePages; ++page) {
        TPage &p = FPages[page];
        for (int which = 0; which < 2; ++which) {
            QComboBox *box = which == 0 ? p.Party : p.Account;
            const QString text = box->currentText();
            const QSignalBlocker block(box);
            box->clear();
            box->addItems(lists[page][which]);
            box->setCurrentText(text);
        }
    }
}

void TfRules::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfRules::FormShow()
{
    for (int page = 0; page < kRulePages; ++page) {
        if (FPages[page].Model && FPages[page].Model->columnCount() == 0)
            ShowPageColumns(page);
        KeywordCharacterCheck(page);
    }
    if (FSpellStale) {
        FSpellStale = false;
        for (int page = 0; page < kRulePages; ++page)
            ReloadStrip(page);
    }
    // The account types of the grids and the pick lists.
    FGridTypes = ChartAccountTypeMap();
    FillCombos();
    if (!FTypesShown && DataModule1) {
        TDataModule1 &dm = *DataModule1;
        TMemTable *partyLists[kRulePages] = {dm.Table_Vendors, dm.Table_Customers, dm.Table_Vendors};
        TMemTable *accountLists[kRulePages] = {dm.Table_ChartofAccounts, dm.Table_Deposit_Accounts, dm.Table_ChartofAccounts};
        for (int page = 0; page < kRulePages; ++page) {
            new TAcctDrop(FPages[page].Account, page, false, accountLists[page], PageTable(page), QStringLiteral("ACCOUNT"));
            new TAcctDrop(FPages[page].Party, page, true, partyLists[page], PageTable(page),
                          QString::fromLatin1(RulesPageInfo(page).PartyField));
        }
    }
    FTypesShown = true;
    for (int page = 0; page < kRulePages; ++page) {
        UpdateButtons(page);
        UpdateRuleCount(page);
        FitRuleColumns(FPages[page].Grid);
    }
    if (DataHooks().SendActivityWindowBack)
        DataHooks().SendActivityWindowBack();
    if (!DataModule1)
        return;

    // The header.
    const QString client = ClientName();
    FHdrClient->SetCaption(client);
    FHdrClient->setToolTip(QStringLiteral("General Journal Rules: %1\rDeposit Rules: %2\rDebit Rules: %3")
                               .arg(PageTable(0)->RecordCount())
                               .arg(PageTable(1)->RecordCount())
                               .arg(PageTable(2)->RecordCount()));
    const int nameWidth = QFontMetrics(UiSemiboldFont(26)).horizontalAdvance(client);
    FHdrIcon->move(width() - nameWidth - 100, 33);
    FHdrIcon->setVisible(!client.isEmpty());
    for (TPage &p : FPages)
        p.Party->setEnabled(!p.None->isChecked());

    // The pages the client's posting uses.
    TTVBridgeTable *clients = DataModule1->Table_Quickbooks;
    const TField *journalFlag = clients->Active() && !clients->IsEmpty() ? clients->FindField(QStringLiteral("GENERAL_JOURNAL")) : nullptr;
    const bool journal = journalFlag && !journalFlag->IsNull() && journalFlag->AsBoolean();
    QTabBar *bar = FTabs->tabBar();
    if (journal) {
        bar->setTabEnabled(1, false);
        bar->setTabEnabled(2, false);
        bar->setTabToolTip(1, QStringLiteral("This client posts general journal entries, so deposit rules do not apply. Untick "
                                             "\"Use general journal entries\" in the Clients window to use them."));
        bar->setTabToolTip(2, QStringLiteral("This client posts general journal entries, so debit rules do not apply. Untick "
                                             "\"Use general journal entries\" in the Clients window to use them."));
        bar->setTabEnabled(0, true);
        bar->setTabToolTip(0, QString());
        FTabs->setCurrentIndex(0);
    } else {
        bar->setTabEnabled(0, false);
        bar->setTabToolTip(0, QStringLiteral("This client posts deposits and debits, not journal entries. Tick \"Use general "
                                             "journal entries\" in the Clients window to use journal rules."));
        bar->setTabEnabled(1, true);
        bar->setTabEnabled(2, true);
        bar->setTabToolTip(1, QString());
        bar->setTabToolTip(2, QString());
        TMemTable *lines = DataModule1->Table_Client_Transactions;
        bool deposit = false;
        if (lines && lines->Active() && !lines->IsEmpty() && lines->FindField(QStringLiteral("Total"))) {
            const bool card = !fDashboard || fDashboard->Posting.Statement.CreditCard != QLatin1String("No");
            deposit = RuleSideOfLine(false, card, FieldText(*lines, "Description"),
                                     lines->FieldByName(QStringLiteral("Total")).AsCurrency())
                      == TRuleSide::rsDeposit;
        }
        FTabs->setCurrentIndex(deposit ? 1 : 2);
    }

    // The rule the review asked for, else the first rows.
    for (int page = 0; page < kRulePages; ++page) {
        TMemTable *table = PageTable(page);
        if (!table || !table->Active())
            continue;
        if (!FSearchRule.isEmpty()) {
            table->Locate(QStringLiteral("ID"), FSearchRule, loCaseInsensitive);
            continue;
        }
        table->Next();
        table->First();
    }

    // The fix of a rule problem found before sending.
    if (FFixPage > 0) {
        const int page = FFixPage - 1;
        if (bar->isTabEnabled(page)) {
            FTabs->setCurrentIndex(page);
            FPages[page].ExactText = FFixSearch.trimmed();
            const QSignalBlocker block(FPages[page].Search);
            FPages[page].Search->setText(FFixSearch);
            ApplySearch(page);
        }
        FFixPage = 0;
        FFixSearch.clear();
    }
    FNameMarks->Refresh(true);
    FFitTimer->Start();
}

void TfRules::done(int result)
{
    if (!FClosing) {
        FClosing = true;
        FormClose();
    }
    QDialog::done(result);
}

void TfRules::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
}

void TfRules::FormClose()
{
    DismissRuleNote();
    if (FNoteTimer->Enabled())
        ShowQueuedNote(false);
    for (int page = 0; page < kRulePages; ++page) {
        TPage &p = FPages[page];
        p.Adv->Restore();
        p.SearchText.clear();
        p.ExactText.clear();
        const QSignalBlocker block(p.Search);
        p.Search->clear();
        p.Clear->hide();
        if (TMemTable *table = PageTable(page)) {
            try {
                table->SetFiltered(false);
                table->OnFilterRecord = nullptr;
            } catch (const std::exception &e) {
                qInfo("rules window: a filter stayed on (%s)", e.what());
            }
        }
    }
    FSearchTimer->Stop();
    FSearchWaiting = -1;
    FSearchRule.clear();
    const bool reviewShows = fReviewTransactions && fReviewTransactions->isVisible();
    if (reviewShows && DataHooks().SendActivityWindowBack)
        DataHooks().SendActivityWindowBack();
    else if (!reviewShows && DataHooks().ShowActivityWindow)
        DataHooks().ShowActivityWindow();
    CommAddLine(QString());
    if (!DataModule1)
        return;
    const QList<TMemTable *> datasets{PageTable(0),
                                      PageTable(1),
                                      PageTable(2),
                                      DataModule1->Table_Quickbooks,
                                      DataModule1->Table_ChartofAccounts,
                                      DataModule1->Table_All_Rules,
                                      DataModule1->Table_Vendors,
                                      DataModule1->Table_Customers,
                                      DataModule1->Table_Deposit_Accounts};
    for (TMemTable *t : datasets)
        t->DisableControls();
    try {
        for (int page = 0; page < kRulePages; ++page)
            if (Editing(PageTable(page)))
                PageTable(page)->Cancel();
        // Also when the review is not on the screen (the window was opened from the clients):
        // its lines then carry the rules as they are now when it comes back.
        if (fReviewTransactions)
            fReviewTransactions->B_Check_RulesClick();
    } catch (...) {
        for (TMemTable *t : datasets)
            t->EnableControls();
        throw;
    }
    for (TMemTable *t : datasets)
        t->EnableControls();
    CommAddLine(ClientName());
    DataProcessMessages();
}

void TfRules::B_ContinueClick()
{
    for (int page = 0; page < kRulePages; ++page) {
        TMemTable *table = PageTable(page);
        if (!Editing(table))
            continue;
        try {
            table->Post();
        } catch (const EAbort &) {
            // the check showed its note or card; the row's changes are cancelled below
        }
    }
    for (int page = 0; page < kRulePages; ++page)
        if (Editing(PageTable(page)))
            PageTable(page)->Cancel();
    accept();
    BringProgramToFront();
}

QString RuleLineClipText(const QString &description, Currency total)
{
    return description + QStringLiteral(" | Amount: ") + FormatMoney(total.RoundTo(2));
}

void ShowRulesFromReview(TfReviewTransactions &review)
{
    // The line goes on the clipboard, ready to paste into a rule's words.
    if (TMemTable *lines = review.Tables().Lines; lines && lines->Active() && !lines->IsEmpty()) {
        const TField *desc = lines->FindField(QStringLiteral("Description"));
        const TField *total = lines->FindField(QStringLiteral("Total"));
        if (desc && total)
            QGuiApplication::clipboard()->setText(RuleLineClipText(desc->AsString(), total->AsCurrency()));
    }
    // The keys typed on as the rules window comes up (after the client's lists are read) go to it.
    TfRules *rules = CreateRules();
    TKeysForWindow keys(*rules);
    if (!ReadListsForRulesWindow(review))
        return;
    rules->SetSearchRule(review.Search_Rule);
    rules->ShowRules(&review);
    // Back in the review: the main window behind it, and the rules as they are now on its lines.
    if (review.Host())
        TfReviewTransactions::SendFormToBack(review.Host()->MainWindow());
    review.BringToFront();
    review.B_Check_RulesClick();
}

TfRules *CreateRules()
{
    if (!fRules)
        fRules = new TfRules(nullptr);
    return fRules;
}
