// SPDX-License-Identifier: MIT
#include "artwork.h"
#include "frmproxy.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Also the class in the window's WM_CLASS on X11, which the desktop
    // entry names as its StartupWMClass.
    QApplication::setApplicationName(QStringLiteral("Gatelark"));
    QApplication::setApplicationVersion(QStringLiteral(GATELARK_VERSION));
    // Wayland docks and task switchers find the desktop entry, and its icon,
    // by this name.
    QApplication::setDesktopFileName(QStringLiteral(GATELARK_APP_ID));
    QApplication::setWindowIcon(Artwork::windowIcon());
    frmproxy window;
    window.show();
    return app.exec();
}
