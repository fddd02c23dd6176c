// SPDX-License-Identifier: MIT
#include "artwork.h"
#include "frmproxy.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gatelark"));
    QApplication::setApplicationVersion(QStringLiteral(GATELARK_VERSION));
    QApplication::setWindowIcon(Artwork::windowIcon());
    frmproxy window;
    window.show();
    return app.exec();
}
