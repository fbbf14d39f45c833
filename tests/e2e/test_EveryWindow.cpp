// Every window of the program, opened as the program opens it: its own wiring and its own start
// against the cloud stand-in's demo firm, then every screen the dock and the menus open. Each menu
// item, button and action in them must have a handler; a control that a user can click and that
// does nothing is a part the program never reaches.
#include "ProgramJourney.h"

#include "shell/uDock.h"
#include "shell/uMain.h"

#include "ui/uCardTestHook.h"


#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// QObject::receivers is protected; this reads it for any object (the call changes nothing).
struct SignalProbe : QObject
{
    static int Receivers(const QObject *object, const char *signal)
    {
        return static_cast<const SignalProbe *>(object)->receivers(signal);
    }
    static bool Connected(const QObject *object, const char *signal) { return Receivers(object, signal) > 0; }
};

// A menu, a menu bar or a tool bar connects each action it shows to itself; what is left is the
// program's own handler. Measured once on a bare action of each.
int TriggerReceivers(const QAction *action)
{
    return SignalProbe::Receivers(action, SIGNAL(triggered(bool))) + SignalProbe::Receivers(action, SIGNAL(triggered()))
           + SignalProbe::Receivers(action, SIGNAL(toggled(bool)));
}

template <typename Shower>
int ConnectionsOfShower()
{
    Shower shower;
    QAction bare(QStringLiteral("bare"));
    shower.addAction(&bare);
    return TriggerReceivers(&bare);
}

bool OwnTriggerHandler(const QAction *action)
{
    static const int menu = ConnectionsOfShower<QMenu>();
    static const int menuBar = ConnectionsOfShower<QMenuBar>();
    static const int toolBar = ConnectionsOfShower<QToolBar>();
    int internal = 0;
    for (const QObject *shown : action->associatedObjects()) {
        if (qobject_cast<const QMenu *>(shown))
            internal += menu;
        else if (qobject_cast<const QMenuBar *>(shown))
            internal += menuBar;
        else if (qobject_cast<const QToolBar *>(shown))
            internal += toolBar;
    }
    return TriggerReceivers(action) > internal;
}

bool AnyConnected(const QObject *object, std::initializer_list<const char *> signalNames)
{
    for (const char *signal : signalNames)
        if (SignalProbe::Connected(object, signal))
            return true;
    return false;
}

// Where a control sits, for the failure text: its window's class and title, and its own text.
QString Describe(const QObject *object, const QString &text)
{
    const QWidget *window = nullptr;
    for (const QObject *o = object; o && !window; o = o->parent())
        if (o->isWidgetType() && static_cast<const QWidget *>(o)->isWindow() && !qobject_cast<const QMenu *>(o))
            window = static_cast<const QWidget *>(o);
    QString where = window ? QString::fromLatin1(window->metaObject()->className()) : QStringLiteral("?");
    if (window && !window->windowTitle().isEmpty())
        where += QStringLiteral(" \"%1\"").arg(window->windowTitle());
    return QStringLiteral("%1: %2 \"%3\" (%4)")
        .arg(where, QString::fromLatin1(object->metaObject()->className()), text, object->objectName());
}

// Whether a widget lies inside one of Qt's own composite widgets (a spin box's arrows, a tab bar's
// scroll buttons, a line edit's clear button): those wire their parts themselves. A dialog button
// box's buttons count as handled when the box's own signals are.
bool InsideQtComposite(const QObject *object)
{
    static const QSet<QString> composites = {
        QStringLiteral("QTabBar"), QStringLiteral("QAbstractSpinBox"), QStringLiteral("QSpinBox"),
        QStringLiteral("QDoubleSpinBox"), QStringLiteral("QDateEdit"), QStringLiteral("QDateTimeEdit"),
        QStringLiteral("QCalendarWidget"), QStringLiteral("QComboBox"), QStringLiteral("QScrollBar"),
        QStringLiteral("QLineEdit"), QStringLiteral("QToolBarExtension"), QStringLiteral("QMdiSubWindow"),
        QStringLiteral("QFileDialog"), QStringLiteral("QColorDialog"), QStringLiteral("QMessageBox"),
        QStringLiteral("QWizard"), QStringLiteral("QTableCornerButton"), QStringLiteral("QTableView"),
        QStringLiteral("QTableWidget")};
    for (const QObject *o = object->parent(); o; o = o->parent()) {
        const QString name = QString::fromLatin1(o->metaObject()->className());
        if (name == QLatin1String("QDialogButtonBox"))
            return AnyConnected(o, {SIGNAL(accepted()), SIGNAL(rejected()), SIGNAL(clicked(QAbstractButton*)),
                                    SIGNAL(helpRequested())});
        if (composites.contains(name))
            return true;
    }
    return false;
}

// A button whose click does something: a handler on its own signals, on its group's or box's, or
// a menu it opens. Check boxes and radio buttons hold a state the window reads later.
bool ButtonHasHandler(const QAbstractButton *button)
{
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
        return true;
    if (AnyConnected(button, {SIGNAL(clicked(bool)), SIGNAL(clicked()), SIGNAL(pressed()), SIGNAL(released()),
                              SIGNAL(toggled(bool))}))
        return true;
    if (const auto *push = qobject_cast<const QPushButton *>(button); push && push->menu())
        return true;
    if (const auto *tool = qobject_cast<const QToolButton *>(button)) {
        if (tool->menu() || tool->defaultAction())
            return true;
    }
    if (const QButtonGroup *group = button->group())
        if (AnyConnected(group, {SIGNAL(buttonClicked(QAbstractButton*)), SIGNAL(idClicked(int)),
                                 SIGNAL(buttonToggled(QAbstractButton*,bool)), SIGNAL(idToggled(int,bool)),
                                 SIGNAL(buttonPressed(QAbstractButton*)), SIGNAL(idPressed(int))}))
            return true;
    // A button the window reads by its checked state (a painted toggle).
    if (button->isCheckable())
        return true;
    return false;
}

// An action whose trigger does something: its own handler, its group's, or the menu's or tool
// bar's that show it; an action that opens a sub-menu or separates items needs none.
bool ActionHasHandler(const QAction *action)
{
    if (action->isSeparator() || action->menu())
        return true;
    if (OwnTriggerHandler(action))
        return true;
    if (action->isCheckable())
        return true;
    if (const QActionGroup *group = action->actionGroup())
        if (AnyConnected(group, {SIGNAL(triggered(QAction*))}))
            return true;
    for (const QObject *shown : action->associatedObjects()) {
        if (qobject_cast<const QMenu *>(shown) && AnyConnected(shown, {SIGNAL(triggered(QAction*))}))
            return true;
        if (qobject_cast<const QMenuBar *>(shown) && AnyConnected(shown, {SIGNAL(triggered(QAction*))}))
            return true;
        if (qobject_cast<const QToolBar *>(shown) && AnyConnected(shown, {SIGNAL(actionTriggered(QAction*))}))
            return true;
    }
    return false;
}

// Every control without a handler in the program's windows now (each listed once).
QStringList ControlsWithoutHandler(QSet<const QObject *> &seen)
{
    QStringList found;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const QString windowClass = QString::fromLatin1(window->metaObject()->className());
        // Qt's own helper windows (tool tips, combo pop-ups, the completer) are not ours.
        if (!windowClass.startsWith(QLatin1String("T")))
            continue;
        // The dock's tiles are painted: its click and menu signals are their handlers.
        if (auto *dock = qobject_cast<TDesktopDock *>(window); dock && !seen.contains(dock)) {
            seen.insert(dock);
            if (!AnyConnected(dock, {SIGNAL(ItemClicked(int))}) || !AnyConnected(dock, {SIGNAL(MenuRequested(QPoint))}))
                found << Describe(dock, QStringLiteral("the dock's tiles"));
        }
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (seen.contains(button) || InsideQtComposite(button))
                continue;
            seen.insert(button);
            if (!ButtonHasHandler(button))
                found << Describe(button, button->text());
        }
        QList<QAction *> actions = window->findChildren<QAction *>();
        actions += window->actions();
        for (QAction *action : actions) {
            if (seen.contains(action) || action->text().isEmpty())
                continue;
            seen.insert(action);
            if (!ActionHasHandler(action))
                found << Describe(action, action->text());
        }
    }
    return found;
}

// Menus made when they open (a right click on a row, a list): each one that shows is checked and
// closed at once, so a context menu asked of every widget of the program's windows is checked too.
// Qt's own widgets whose context menus Qt builds and runs itself (a scroll bar's "Scroll here", an
// edit's "Copy"): not the program's.
bool IsQtOwnMenuWidget(const QWidget *widget)
{
    return qobject_cast<const QScrollBar *>(widget) || qobject_cast<const QLineEdit *>(widget)
           || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QPlainTextEdit *>(widget)
           || (widget->parentWidget() && (qobject_cast<const QTextEdit *>(widget->parentWidget())
                                          || qobject_cast<const QPlainTextEdit *>(widget->parentWidget())));
}

class MenuProbe : public QObject
{
public:
    explicit MenuProbe(QStringList &found, QSet<const QObject *> &seen) : Found(found), Seen(seen) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (menu && event->type() == QEvent::Show) {
            ++Menus;
            for (QAction *action : menu->actions()) {
                if (Seen.contains(action) || action->text().isEmpty())
                    continue;
                Seen.insert(action);
                if (!ActionHasHandler(action))
                    Found << Describe(action, action->text()) + QStringLiteral(" in a menu");
            }
            QTimer::singleShot(0, menu, &QMenu::close);
        }
        return false;
    }

    // Asks every widget of the program's windows for its context menu.
    void AskEveryContextMenu()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!QString::fromLatin1(window->metaObject()->className()).startsWith(QLatin1String("T")))
                continue;
            QList<QPointer<QWidget>> widgets;
            for (QWidget *widget : window->findChildren<QWidget *>())
                widgets << widget;
            for (const QPointer<QWidget> &widget : widgets) {
                if (!widget || widget->contextMenuPolicy() == Qt::NoContextMenu
                    || widget->contextMenuPolicy() == Qt::PreventContextMenu || IsQtOwnMenuWidget(widget))
                    continue;
                const QPoint centre = widget->rect().center();
                QContextMenuEvent ask(QContextMenuEvent::Mouse, centre, widget->mapToGlobal(centre));
                QCoreApplication::sendEvent(widget, &ask);
                QCoreApplication::processEvents();
            }
        }
    }

    QStringList &Found;
    QSet<const QObject *> &Seen;
    int Menus = 0;
};

// The program's start on the stand-ins with the journey fixture; once the dock is up, every screen
// opens in turn and every control of the program's windows is looked at.
class EveryWindow : public journey::ProgramJourney
{
};

TEST_F(EveryWindow, EveryMenuItemButtonAndActionHasAHandler)
{
    QStringList found;
    QStringList opened;
    qsizetype controls = 0;
    int menuCount = 0;
    const auto lookEverywhere = [&] {
        QSet<const QObject *> seen;
        found += ControlsWithoutHandler(seen);
        for (const auto &[screen, name] : {std::pair{TShellScreen::SendFiles, "the send window"},
                                           std::pair{TShellScreen::ProcessingCenter, "the Processing Center"},
                                           std::pair{TShellScreen::Clients, "the clients screen"},
                                           std::pair{TShellScreen::DKMSync, "the portal inbox"},
                                           std::pair{TShellScreen::ActivityWindow, "the Activity window"},
                                           std::pair{TShellScreen::FirmDashboard, "the firm dashboard"},
                                           std::pair{TShellScreen::Academy, "the Academy"},
                                           std::pair{TShellScreen::AccountSettings, "the account settings"}}) {
            // A screen shown modally is checked while it shows, then closed.
            QTimer::singleShot(0, [&] {
                if (QWidget *modal = QApplication::activeModalWidget()) {
                    found += ControlsWithoutHandler(seen);
                    modal->close();
                }
            });
            if (OpenShellScreen(screen))
                opened << QString::fromLatin1(name);
            QCoreApplication::processEvents();
            found += ControlsWithoutHandler(seen);
        }
        MenuProbe menus(found, seen);
        qApp->installEventFilter(&menus);
        menus.AskEveryContextMenu();
        qApp->removeEventFilter(&menus);
        menuCount = menus.Menus;
        controls = seen.size();
    };
    RunProgram({{QStringLiteral("the dock"), [] { return fTavrel && fTavrel->AdvSmoothDock1->isVisible(); }, lookEverywhere}});
    ASSERT_TRUE(Failure.isEmpty()) << Failure.toStdString();

    qInfo("EveryWindow: %lld controls and %d context menus in %s", static_cast<long long>(controls), menuCount,
          qPrintable(opened.join(QStringLiteral(", "))));
    EXPECT_GE(opened.size(), 8) << qPrintable(opened.join(QStringLiteral(", ")));
    EXPECT_TRUE(found.isEmpty()) << "controls without a handler:\n  " << qPrintable(found.join(QStringLiteral("\n  ")));
}

} // namespace
