/*
 * Shows the moved message in a window, or prints it when neither display variable has a value.
 */
#include "uForwarderBox.h"

#include "uForwarder.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

std::unique_ptr<QMessageBox> MakeMovedMessageBox()
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Tavrel"),
                                             QString::fromStdString(fwd::MovedMessageText()), QMessageBox::Ok);
    return box;
}

void ShowMovedMessage(int argc, char **argv)
{
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasDisplay = (display && *display) || (wayland && *wayland);
    if (!hasDisplay) {
        std::fprintf(stderr, "%s\n", fwd::MovedMessageText().c_str());
        return;
    }
    // Qt ends the process when it cannot reach a display, so the test above comes first; the box
    // also needs the application object to exist.
    QApplication app(argc, argv);
    MakeMovedMessageBox()->exec();
}
