/*
 * Turns what the user does in Qt widgets into activity log entries: screens, clicks, idle spells
 * and message cards. THooks filters the application's events, sending mouse presses to TabClick
 * and releases to ControlClick, while focus changes and a timer keep the open screens and the idle
 * state current. Cards take their own path: ActTrackCardShown registers the window,
 * ActTrackCardButton notes the click that ended it, and ActTrackCardClosed logs the outcome. Both
 * paths share CardForms, which lets THooks tell a card from a screen. The event filters watch and
 * consume nothing.
 */
#include "uActivityHooks.h"

#include "activity/uActivity.h"

#include "platform/uClock.h"
#include "platform/uDesktopWindows.h"
#include "platform/uErrors.h"
#include "platform/uMainThread.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVariant>
#include <QWindow>

#include <cmath>

namespace {

constexpr int kIdleTimerMs = 5000;
// The gap between the two limits keeps the state steady: idle starts at 300 seconds and ends below
// 5, and values between them change nothing.
constexpr int kIdleAfterSeconds = 300;
constexpr int kActiveBelowSeconds = 5;

THooks *gHooks = nullptr;

// Card windows that are showing, with their card ids.
QHash<const QWidget *, QString> &CardForms()
{
    // Keyed by address, and the pointers are not followed. An entry must go when its window does,
    // or a new widget at the same address would pass for the old card.
    static QHash<const QWidget *, QString> forms;
    return forms;
}

// Clicks need the "full" level; screens and cards are logged whenever ActEnabled holds.
bool FullClicks()
{
    return ActEnabled() && ActLevel() == QLatin1String("full");
}

QString ClassNameOf(const QObject *object)
{
    QString name = QString::fromLatin1(object->metaObject()->className());
    // Drops a namespace: "ui::TfRules" gives "TfRules".
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

// The class names from the object's own class up to (not including) QWidget.
QStringList ClassChain(const QObject *object)
{
    // A plain QPushButton yields QPushButton, QAbstractButton. ControlClick searches these names
    // to recognise controls that do not derive from the usual Qt class.
    QStringList names;
    for (const QMetaObject *mo = object->metaObject(); mo && mo != &QWidget::staticMetaObject && mo != &QObject::staticMetaObject;
         mo = mo->superClass())
        names << QString::fromLatin1(mo->className());
    return names;
}

bool ChainContains(const QStringList &chain, const QString &part)
{
    for (const QString &name : chain) {
        if (name.contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool HasSignal(const QObject *object, const char *signature)
{
    // indexOfSignal wants the normalized signature, without the SIGNAL macro or extra spaces, and
    // finds inherited signals too.
    return object->metaObject()->indexOfSignal(signature) >= 0;
}

QString ComponentName(const QObject *object)
{
    return object->objectName().isEmpty() ? ClassNameOf(object) : object->objectName();
}

QString FormNameOf(const QWidget *control)
{
    const QWidget *form = control ? control->window() : nullptr;
    if (!form)
        return {};
    // A registered card is named by its id, so its clicks can be matched with its CHOICE entries;
    // other windows go by their screen name.
    const QString cardId = ActCardIdOfWindow(form);
    if (!cardId.isEmpty())
        return QStringLiteral("card ") + cardId;
    return ActScreenName(form);
}

// Windows that pass by on top of the work and would clutter the screen history. "Card" counts just
// at the end of the name, so "TfCardList" would still be a screen, and "Dock" must have its
// capital.
bool IsIgnoredScreenClass(const QString &className)
{
    if (className.contains(QLatin1String("Dock"), Qt::CaseSensitive))
        return true;
    for (const char *part : {"MessageDialog", "Wait", "Toast", "Progress", "Shadow"}) {
        if (className.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    if (className.endsWith(QLatin1String("Card"), Qt::CaseInsensitive))
        return true;
    for (const char *name : {"TfCommunication", "TfSplash", "TfTavrel"}) {
        if (className.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsEditBox(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
        || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

// A scroll area's viewport stands for the scroll area (grids, memos).
QWidget *ControlOf(QWidget *w)
{
    auto *area = w ? qobject_cast<QAbstractScrollArea *>(w->parentWidget()) : nullptr;
    if (area && area->viewport() == w)
        return area;
    return w;
}

void LogSession(const char *act, const QString &details = QString())
{
    // The last argument is a duration in milliseconds; -1 stands where none was measured, as in
    // the other calls here except those of ActTrackCardClosed.
    ActLog(QStringLiteral("SESSION"), QString::fromLatin1(act), QString(), details, QString(), -1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

QString ActKnownScreenName(const QString &className)
{
    static const QHash<QString, QString> names = [] {
        const char *table[][2] = {
            {"TfDashboard", "Processing Center"},
            {"TfReviewTransactions", "Review Transactions"},
            {"TfClients", "Clients"},
            {"TfRules", "Rules"},
            {"TfSendFiles", "Send statements"},
            {"TfAccountSettings", "Settings"},
            {"TfSettings", "Firm details"},
            {"TfWebDashboard", "Dashboard"},
            {"TfUsers", "Users and Workstations"},
            {"TfFirstAdmin", "First administrator"},
            {"TfAccountLinks", "Statement account links"},
            {"TfWhatsNew", "What's new"},
            {"TfCommunication", "Progress log"},
            {"TfSplash", "Starting"},
            {"TfMigration", "Data upgrade"},
            {"TfDKMSync", "Dokimo"},
            {"TfDKMMatchReview", "Dokimo matches"},
            {"TfDKMLinkPicker", "Dokimo link"},
            {"TfBanks", "Banks"},
            {"TfMessages", "Messages"},
            {"TfRuleFits", "Rules that fit this line"},
            {"TfQB_Setup_Instructions", "QuickBooks setup"},
            {"TfInsights", "Insights"},
            {"TfReconcile", "Local data check"},
            {"TfTavrel", "Dock"},
        };
        QHash<QString, QString> map;
        // Keys are stored in lower case and the lookup lowers its argument as well, so the case of
        // a class name does not matter. An unlisted class gives an empty string, which
        // ActScreenNameOf takes as "not known".
        for (const auto &row : table)
            map.insert(QString::fromLatin1(row[0]).toLower(), QString::fromUtf8(row[1]));
        return map;
    }();
    return names.value(className.toLower());
}

// Puts a space before an ASCII capital unless a space or another capital precedes it. "BankRules"
// becomes "Bank Rules", while "DKMSync" stays whole because each of its later capitals follows a
// capital.
QString SplitCamelCase(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool capital = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
        if (capital && i > 0) {
            const QChar before = text.at(i - 1);
            const bool beforeCapital = before >= QLatin1Char('A') && before <= QLatin1Char('Z');
            if (before != QLatin1Char(' ') && !beforeCapital)
                out += QLatin1Char(' ');
        }
        out += c;
    }
    return out;
}

QString ActScreenNameOf(const QString &className, const QString &caption)
{
    const QString known = ActKnownScreenName(className);
    if (!known.isEmpty())
        return known;
    static const QStringList plainForms{QStringLiteral("TForm"), QStringLiteral("QWidget"), QStringLiteral("QDialog"),
                                        QStringLiteral("QMainWindow")};
    // Generic classes say nothing about the screen, so the window title names it. This test has to
    // come before the prefix is cut, which would leave "orm" of "TForm".
    if (plainForms.contains(className, Qt::CaseInsensitive)) {
        const QString title = caption.trimmed();
        if (title.isEmpty() || title.compare(QLatin1String("Tavrel"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Dialog");
        return ActCut(title, 60);
    }
    // The longer prefix is tried first: "TfBankRules" must lose "Tf" and not just "T", giving
    // "Bank Rules".
    QString name = className;
    if (name.startsWith(QLatin1String("Tf"), Qt::CaseInsensitive))
        name = name.mid(2);
    else if (name.startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
        name = name.mid(1);
    return SplitCamelCase(name);
}

QString ActScreenName(const QWidget *form)
{
    if (!form)
        return {};
    return ActScreenNameOf(ClassNameOf(form), form->windowTitle());
}

QString ActCleanCaption(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            // A doubled ampersand is a literal one and a single one marks the shortcut key, so
            // "&Save && close" becomes "Save & close". Stepping i past the second sign keeps it
            // from being read as a marker.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                out += c;
                ++i;
            }
            continue;
        }
        out += c;
    }
    // The pair goes first so that a Windows line break leaves one space; replacing the line feed
    // alone would leave the carriage return behind.
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return ActCut(out.trimmed(), 80);
}

QString ActControlCaption(const QObject *control)
{
    try {
        if (!control)
            return {};
        QString text;
        if (const auto *action = qobject_cast<const QAction *>(control)) {
            text = action->text();
        } else if (const auto *box = qobject_cast<const QGroupBox *>(control)) {
            text = box->title();
        } else {
            const QVariant caption = control->property("text");
            // Reading "text" as a property serves any control that declares one, without a cast
            // for each class. A property of another type is ignored, and a window without a text
            // property falls back to its title.
            if (caption.metaType().id() == QMetaType::QString)
                text = caption.toString();
            else if (control->isWidgetType() && static_cast<const QWidget *>(control)->isWindow())
                text = static_cast<const QWidget *>(control)->windowTitle();
        }
        // Controls without text, such as icon buttons, are named by their tooltip, cut at the
        // first "|" and the first carriage return. A QAction is no widget and gets no such
        // fallback.
        if (text.trimmed().isEmpty() && control->isWidgetType()) {
            text = static_cast<const QWidget *>(control)->toolTip();
            text = text.section(QLatin1Char('|'), 0, 0);
            text = text.section(QLatin1Char('\r'), 0, 0);
        }
        return ActCleanCaption(text);
    } catch (...) {
        LogSwallowed("uActivityHooks: ActControlCaption");   // the click is logged without a caption
        return {};
    }
}

QString ActCardId(const QString &cardId, const QString &title)
{
    const QString given = cardId.trimmed();
    if (!given.isEmpty())
        return given;
    // Builds an id from the title when the caller gives none: runs of other characters turn into
    // one underscore. "Can't post: 3 lines" gives "can_t_post_3_lines". A title without ASCII
    // letters or digits ends as "card".
    QString id;
    bool pendingGap = false;
    for (const QChar c : title.trimmed().toLower()) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!keep) {
            // The gap is remembered and written when the next kept character comes, so an id
            // neither starts with an underscore nor gets one from trailing punctuation.
            pendingGap = !id.isEmpty();
            continue;
        }
        if (pendingGap)
            id += QLatin1Char('_');
        pendingGap = false;
        id += c;
    }
    // The cut at 40 can fall right after an underscore, which the loop then removes.
    id = id.left(40);
    while (id.endsWith(QLatin1Char('_')))
        id.chop(1);
    return id.isEmpty() ? QStringLiteral("card") : id;
}

// ---------------------------------------------------------------------------------------------
// The hooks

THooks::THooks()
{
    // Start from now, so the time before the first input is measured from the creation of the
    // hooks.
    FLastInput = TClock::TickCount();
    qApp->installEventFilter(this);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, &THooks::ActiveWindowChanged);
    FTimer = new TProgramTimer(this);
    FTimer->SetInterval(kIdleTimerMs);
    FTimer->OnTimer = [this] { IdleTick(); };
    FTimer->Start();
}

THooks::~THooks()
{
    // The hooks may outlive the application object, and qApp is null then.
    if (QCoreApplication::instance())
        qApp->removeEventFilter(this);
}

void THooks::ActiveWindowChanged()
{
    try {
        if (QCoreApplication::closingDown())
            return;
        if (!ActEnabled())
            return;
        // The signal carries a QWindow, but the screen list holds widgets, so the active widget
        // window is looked up here. It can be null when the focus leaves the program.
        ScreenChanged(QApplication::activeWindow());
    } catch (...) {
        LogSwallowed("uActivityHooks: ActiveWindowChanged");
    }
}

int THooks::IndexOfOpen(const QWidget *form) const
{
    for (size_t i = 0; i < FOpen.size(); ++i) {
        if (FOpen[i].Form == form)
            return static_cast<int>(i);
    }
    return -1;
}

void THooks::ScreenChanged(QWidget *form)
{
    // Sweep before the new screen is looked at, so a screen that has just closed is logged ahead
    // of the one that follows, even when form is null or ignored.
    SweepClosedScreens();
    if (!form || CardForms().contains(form))
        return;
    if (form->windowType() == Qt::Popup || form->windowType() == Qt::ToolTip)
        return;
    if (IsIgnoredScreenClass(ClassNameOf(form)))
        return;
    const QString name = ActScreenName(form);
    if (name.isEmpty())
        return;
    // Coming back to a screen already in the list makes it current without a second screen_open;
    // its opening time stays as it was.
    if (IndexOfOpen(form) >= 0) {
        FCur = form;
        ActSetCurrentScreen(name);
        return;
    }
    // Read before ActSetCurrentScreen below replaces it. After the sweep this is the screen that
    // is still open, or empty when none is.
    const QString from = ActCurrentScreen();
    FOpen.push_back(TOpenScreen{form, name, TClock::TickCount()});
    FCur = form;
    ActSetCurrentScreen(name);
    ActLog(QStringLiteral("NAV"), QStringLiteral("screen_open"), name, ActDetails("screen", name, "from", from),
           QString(), -1);
}

void THooks::SweepClosedScreens()
{
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    // Runs from the back because erase shifts the later entries down; going forward would skip the
    // one after each removed entry.
    for (auto i = static_cast<qsizetype>(FOpen.size()) - 1; i >= 0; --i) {
        const TOpenScreen &open = FOpen[static_cast<size_t>(i)];
        // A hidden window counts as closed even if its object lives on. Showing it again later is
        // a new screen_open with a new time.
        const bool stillOpen = open.Form && open.Form->isVisible() && topLevels.contains(open.Form.data());
        if (stillOpen)
            continue;
        const qint64 elapsed = TClock::TickCount() - open.T0;
        // Rounds to whole seconds: 12600 ms is logged as 13.
        const auto seconds = static_cast<qint64>(std::nearbyint(static_cast<double>(elapsed) / 1000.0));
        ActLog(QStringLiteral("NAV"), QStringLiteral("screen_close"), open.Name,
               ActDetails("screen", open.Name, "seconds_open", seconds), QString(), -1);
        FOpen.erase(FOpen.begin() + i);
    }
    // The current screen survived the sweep and stays. The null test keeps an empty pointer from
    // counting as an open screen.
    if (IndexOfOpen(FCur) >= 0 && FCur)
        return;
    if (FOpen.empty()) {
        FCur = nullptr;
        ActSetCurrentScreen(QString());
        return;
    }
    // The current screen has closed, so the most recently opened of the remaining ones takes its
    // place.
    FCur = FOpen.back().Form;
    ActSetCurrentScreen(FOpen.back().Name);
}

void THooks::IdleTick()
{
    try {
        const qint64 now = TClock::TickCount();
        const qint64 idleMs = IdleMs(now);
        const int idleSeconds = static_cast<int>(idleMs / 1000);
        ActSetIdleSeconds(idleSeconds);
        if (idleSeconds >= kIdleAfterSeconds && !FIdle) {
            FIdle = true;
            // Dated back to the last input, not to this tick. With now at 1000000 and 302000 ms
            // idle, the spell starts at 698000; if the tick at 1060000 finds the user active, 362
            // seconds are logged.
            FIdleSince = now - idleMs;
            LogSession("idle", ActDetails("idle_s", idleSeconds));
        } else if (FIdle && idleSeconds < kActiveBelowSeconds) {
            FIdle = false;
            const auto idle = static_cast<qint64>(std::nearbyint(static_cast<double>(now - FIdleSince) / 1000.0));
            LogSession("active", ActDetails("idle_s", idle));
        }
        // Closing a window does not reach the list by itself, so the timer catches screens that
        // closed without a focus change.
        if (ActEnabled())
            SweepClosedScreens();
    } catch (...) {
        LogSwallowed("uActivityHooks: IdleTick");
    }
}

// The result is held at zero or above, so IdleTick can subtract it from now without landing in the
// future.
qint64 THooks::IdleMs(qint64 now) const
{
    // Input to any program of the session counts where the desktop tells it; elsewhere only the
    // program's own input can be seen.
    if (const std::optional<qint64> session = SessionIdleMs())
        return std::max<qint64>(0, *session);
    return std::max<qint64>(0, now - FLastInput);
}

// Logs a change of the whole program, not of one window: it is minimized when at least one window
// is visible and all visible ones are minimized. With two windows up, minimizing one logs nothing.
// With no visible window it counts as not minimized.
void THooks::WindowStateChanged()
{
    bool anyVisible = false;
    bool allMinimized = true;
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        anyVisible = true;
        if (!w->isMinimized())
            allMinimized = false;
    }
    const bool minimized = anyVisible && allMinimized;
    if (minimized == FMinimized)
        return;
    // Remembered so that the state events of several windows give one entry for each change.
    FMinimized = minimized;
    LogSession(minimized ? "minimized" : "restored");
}

bool THooks::eventFilter(QObject *watched, QEvent *event)
{
    // Nothing may be thrown through Qt's event delivery, so a failure here costs a log entry and
    // the event still goes on to its receiver.
    try {
        const QEvent::Type type = event->type();
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            // Moves, keys and wheel turns come often, so they update the input time and leave
            // before any of the click work.
            FLastInput = TClock::TickCount();
            return false;
        case QEvent::Show:
            // Menus report their items through their triggered signal.
            if (auto *menu = qobject_cast<QMenu *>(watched))
                connect(menu, &QMenu::triggered, this, &THooks::MenuTriggered, Qt::UniqueConnection);
            return false;
        case QEvent::WindowStateChange:
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
                WindowStateChanged();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        // Set before the level is checked, because idle tracking needs mouse input even when
        // clicks are not logged.
        FLastInput = TClock::TickCount();
        if (!watched->isWidgetType() || !FullClicks())
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The same click travels on to the parents when a control leaves it: count it once.
        if (FLastMouseType == type && FLastMouseTime == mouse->timestamp() && FLastMouseTarget)
            return false;
        // The type is part of the comparison, so a press and its release are each handled once,
        // while the same event passed to a parent has an equal type and timestamp and is dropped.
        FLastMouseType = type;
        FLastMouseTime = mouse->timestamp();
        FLastMouseTarget = watched;
        auto *widget = static_cast<QWidget *>(watched);
        // Tabs are judged on the press, before the bar switches; other controls on the release or
        // the double click.
        if (type == QEvent::MouseButtonPress)
            TabClick(widget, event);
        else
            ControlClick(widget, type == QEvent::MouseButtonDblClick);
    } catch (...) {
        LogSwallowed("uActivityHooks: eventFilter");
    }
    return false;
}

void THooks::TabClick(QWidget *widget, QEvent *event)
{
    auto *bar = qobject_cast<QTabBar *>(widget);
    if (!bar || !bar->isEnabled())
        return;
    const QPoint point = static_cast<QMouseEvent *>(event)->position().toPoint();
    const int tab = bar->tabAt(point);
    // The filter runs ahead of the bar, so currentIndex is still the old tab. A press on that tab,
    // or beside the tabs (index -1), changes nothing and is not logged.
    if (tab < 0 || tab == bar->currentIndex())
        return;
    const QString caption = ActCut(bar->tabText(tab).remove(QLatin1Char('&')).trimmed(), 80);
    const QString form = ActScreenName(bar->window());
    auto *tabs = qobject_cast<QTabWidget *>(bar->parentWidget());
    // A bar inside a QTabWidget is reported under the name of that widget, its parent, and a
    // free-standing bar under its own.
    const QString control = ComponentName(tabs ? static_cast<QObject *>(tabs) : bar);
    ActLog(QStringLiteral("CLICK"), QStringLiteral("tab"), caption,
           ActDetails("control", control, "caption", caption, "form", form), QStringLiteral("ok"), -1);
    ActLog(QStringLiteral("NAV"), QStringLiteral("tab"), caption, ActDetails("screen", form, "tab", caption), QString(),
           -1);
}

void THooks::ControlClick(QWidget *widget, bool dbl)
{
    QWidget *control = ControlOf(widget);
    // Clicking into an edit box places the cursor and is no action worth an entry; spin boxes
    // count as edit boxes here.
    if (!control || !control->isEnabled() || IsEditBox(control))
        return;
    const QStringList chain = ClassChain(control);
    const bool isGrid = qobject_cast<QAbstractItemView *>(control) != nullptr;
    QString kind;
    QVariant checked;
    // A double click has meaning for grids alone. Their single clicks match none of the usual
    // kinds below and normally leave no entry.
    if (dbl) {
        if (!isGrid)
            return;
        kind = QStringLiteral("grid_dblclick");
    } else if (qobject_cast<QTabBar *>(control) || qobject_cast<QTabWidget *>(control)) {
        // TabClick has already logged the change on the press.
        return;
    } else if (qobject_cast<QCheckBox *>(control) || ChainContains(chain, QStringLiteral("CheckBox"))) {
        // Check boxes and radio buttons are QAbstractButtons too, so both must be tested before
        // the general button branch, which would lose their checked state.
        kind = QStringLiteral("check");
        const QVariant current = control->property("checked");
        // The release has not reached the box yet, so the property still holds the old value and
        // the new one is its opposite: a box that reads false is logged as checked true.
        if (current.isValid())
            checked = !current.toBool();
    } else if (qobject_cast<QRadioButton *>(control) || ChainContains(chain, QStringLiteral("RadioButton"))) {
        kind = QStringLiteral("check");
        // Clicking a radio button leaves it checked, whatever it was before.
        checked = true;
    } else if (qobject_cast<QAbstractButton *>(control) || ChainContains(chain, QStringLiteral("Button"))) {
        kind = QStringLiteral("button");
    } else if (ChainContains(chain, QStringLiteral("Link")) || ChainContains(chain, QStringLiteral("URL"))) {
        kind = QStringLiteral("link");
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        // A label counts as a link when it opens links itself, or when the mouse can reach links
        // and its text holds an anchor tag. Plain labels are left out.
        const bool linked = label->openExternalLinks()
            || (label->textInteractionFlags() & Qt::LinksAccessibleByMouse && label->text().contains(QLatin1String("<a ")));
        if (!linked)
            return;
        kind = QStringLiteral("link");
    } else if (!isGrid && HasSignal(control, "clicked()")) {
        // Custom controls that offer a clicked() signal are taken as links; item views are kept
        // out because a click there selects a cell.
        kind = QStringLiteral("link");
    } else {
        return;
    }

    const QString caption = ActControlCaption(control);
    const QString form = FormNameOf(control);
    const QString name = ComponentName(control);
    // An invalid QVariant means the control has no checked state, and the field is then left out
    // rather than logged as false.
    const QString details = checked.isValid()
        ? ActDetails("control", name, "caption", caption, "form", form, "checked", checked.toBool())
        : ActDetails("control", name, "caption", caption, "form", form);
    ActLog(QStringLiteral("CLICK"), kind, caption, details, QStringLiteral("ok"), -1);
}

void THooks::MenuTriggered(QAction *action)
{
    try {
        auto *menu = qobject_cast<QMenu *>(sender());
        // Qt emits triggered on the parent menus as well when an item of a sub menu is chosen.
        // Accepting just the menu that holds the action keeps it to one entry.
        if (!menu || !action || !menu->actions().contains(action) || !FullClicks())
            return;
        // The path: the captions of the sub menus leading to the item, then the item.
        QStringList path{ActControlCaption(action)};
        QMenu *root = menu;
        // Climbs from the item's menu through its parent menus and puts each caption in front,
        // giving for example "File > Export > PDF". The last menu reached is the root named in the
        // details.
        for (QMenu *level = menu; level;) {
            auto *parentMenu = qobject_cast<QMenu *>(level->parentWidget());
            if (!parentMenu)
                break;
            if (QAction *entry = level->menuAction(); entry && parentMenu->actions().contains(entry))
                path.prepend(ActControlCaption(entry));
            root = parentMenu;
            level = parentMenu;
        }
        ActLog(QStringLiteral("CLICK"), QStringLiteral("menu"), path.join(QLatin1String(" > ")),
               ActDetails("control", action->objectName(), "caption", ActControlCaption(action), "menu",
                          root->objectName()),
               QStringLiteral("ok"), -1);
    } catch (...) {
        LogSwallowed("uActivityHooks: MenuTriggered");
    }
}

void ActInstallHooks()
{
    // A second call does nothing, and without an application object there is nothing to filter.
    if (gHooks || !QCoreApplication::instance())
        return;
    try {
        gHooks = new THooks();
    } catch (...) {
        LogSwallowed("uActivityHooks: ActInstallHooks");   // the program runs untracked
        gHooks = nullptr;
    }
}

void ActHooksStop()
{
    THooks *hooks = gHooks;
    // Cleared before the delete, so ActHooks() gives null and not a dying object while the
    // destructor runs.
    gHooks = nullptr;
    delete hooks;
}

THooks *ActHooks()
{
    return gHooks;
}

// ---------------------------------------------------------------------------------------------
// Cards

TActCard::TActCard(QWidget *window, const QString &id, const QString &title, const QStringList &offered)
    : QObject(window)
    , FWindow(window)
    , FId(id)
    , FTitle(title)
    , FOffered(offered)
    , FT0(TClock::TickCount())
{
    // On the application, so the keys are seen whichever control of the card has the focus and
    // before the card's own key handling ends the window.
    if (window && QCoreApplication::instance())
        qApp->installEventFilter(this);
}

bool TActCard::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the keys of the whole application, so those for other windows are sorted out
    // here.
    if (event->type() != QEvent::KeyPress || !FWindow || !watched->isWidgetType())
        return false;
    if (static_cast<QWidget *>(watched)->window() != FWindow)
        return false;
    // Each of these keys overwrites the one before, and other keys leave it alone.
    // ActTrackCardClosed thus finds the last of them pressed in the card, which is the likely way
    // it was ended.
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FKey = QStringLiteral("enter");
        break;
    case Qt::Key_Escape:
        FKey = QStringLiteral("esc");
        break;
    case Qt::Key_Space:
        FKey = QStringLiteral("space");
        break;
    default:
        break;
    }
    return false;
}

TActCard *ActTrackCardShown(QWidget *window, const QString &cardId, const QString &title, const QString &icon,
                            const QStringList &offered)
{
    // A null result means the card is not tracked; the button and closed calls accept null, so
    // callers need no test of their own.
    if (!ActEnabled())
        return nullptr;
    try {
        QStringList kept;
        for (const QString &caption : offered) {
            // Blank captions are unused button places and would show up as empty choices.
            if (!caption.trimmed().isEmpty())
                kept << caption;
        }
        auto *card = new TActCard(window, ActCardId(cardId, title), title, kept);
        if (window) {
            CardForms().insert(window, card->Id());
            // Covers a window that is destroyed without ActTrackCardClosed. The pointer is used as
            // a key here and not followed, since the widget is already going.
            QObject::connect(window, &QObject::destroyed, [window] { CardForms().remove(window); });
        }
        ActLog(QStringLiteral("CHOICE"), QStringLiteral("card_shown"), title,
               ActDetails("card", card->Id(), "title", title, "offered", ActJsonArray(kept)), QString(), -1);
        const bool warning = icon.compare(QLatin1String("TVWARN"), Qt::CaseInsensitive) == 0
            || icon.compare(QLatin1String("TVLOCKED"), Qt::CaseInsensitive) == 0;
        // Warning and locked cards are logged a second time as errors, so trouble shown to the
        // user can be found without going through the choices.
        if (warning) {
            ActLog(QStringLiteral("ERROR"), QStringLiteral("card"), title, ActDetails("card", card->Id(), "title", title),
                   QStringLiteral("fail"), -1);
        }
        return card;
    } catch (...) {
        LogSwallowed("uActivityHooks: ActTrackCardShown");   // the card shows untracked
        return nullptr;
    }
}

void ActTrackCardButton(TActCard *card, QObject *button)
{
    if (!card || !button)
        return;
    // Other objects have no clicked signal to connect to and are passed over.
    auto *clickable = qobject_cast<QAbstractButton *>(button);
    if (!clickable)
        return;
    // The card may be freed by the time the click arrives, so the handler tests a guarded pointer
    // before touching it.
    const QPointer<TActCard> guard(card);
    // Connected after the button's own handlers and its modal result, so this runs once they have:
    // a click is the user's answer when it ended the card. A button that leaves the card open (one
    // that copies the details or opens a page) is no choice, whatever handler it has.
    QObject::connect(clickable, &QAbstractButton::clicked, card, [guard, clickable] {
        try {
            if (!guard)
                return;
            // A window that is null counts as ended, like a hidden one, and the click is kept.
            const QWidget *window = guard->Window();
            if (window && window->isVisible())
                return;
            guard->SetClicked(ActControlCaption(clickable));
        } catch (...) {
            LogSwallowed("uActivityHooks: ActTrackCardButton");
        }
    });
}

// Reads the click and the key gathered so far, so call it after the button's handlers have run; a
// click noted later would miss the entry.
void ActTrackCardClosed(TActCard *card, const QString &result)
{
    if (!card)
        return;
    try {
        if (QWidget *window = card->Window())
            CardForms().remove(window);
        const qint64 ms = TClock::TickCount() - card->T0();
        // Rounds to tenths of a second: 12345 ms gives 123.45, then 123, then 12.3.
        const double seconds = std::round(static_cast<double>(ms) / 100.0) / 10.0;
        QString chosen;
        QString how;
        // A noted click wins over a key. Space on a focused button sets both, and the caption of
        // the button says more than the key does.
        if (!card->Clicked().isEmpty()) {
            chosen = card->Clicked();
            how = QStringLiteral("click");
        } else {
            chosen = result;
            // Without click or key the window was closed some other way, which is logged as "x".
            how = card->Key().isEmpty() ? QStringLiteral("x") : card->Key();
        }
        const QString offered = ActJsonArray(card->Offered());
        // An answer needs both a choice and a known way it was given. Esc with a result is logged
        // as card_button, Esc with an empty result as card_closed.
        if (!chosen.isEmpty() && how != QLatin1String("x")) {
            ActLog(QStringLiteral("CHOICE"), QStringLiteral("card_button"), card->Title(),
                   ActDetails("card", card->Id(), "title", card->Title(), "offered", offered, "chosen", chosen, "how", how,
                              "seconds", seconds),
                   QStringLiteral("ok"), ms);
        } else {
            ActLog(QStringLiteral("CHOICE"), QStringLiteral("card_closed"), card->Title(),
                   ActDetails("card", card->Id(), "title", card->Title(), "offered", offered, "taken", result, "how", how,
                              "seconds", seconds),
                   QStringLiteral("cancel"), ms);
        }
        // A card with a window is its child and is freed with it; one without has no owner.
        // deleteLater is used because signals of the card may still be on the stack.
        if (!card->parent())
            card->deleteLater();
    } catch (...) {
        LogSwallowed("uActivityHooks: ActTrackCardClosed");
    }
}

QString ActCardIdOfWindow(const QWidget *window)
{
    // Gives an empty string for a window that is not a tracked card, which FormNameOf relies on.
    return CardForms().value(window);
}
