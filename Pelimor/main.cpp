// pelimor: the tray application that keeps the computer awake while coding agents work.

#include "Pelimor/PelimorApp.h"
#include "Pelimor/SingleInstance.h"
#include "PelimorUI/kit/WheelGuard.h"
#include "PelimorUI/preview/PreviewRenderer.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelimor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("studio.marblequiver.pelimor"));
    pelimor::WheelGuard::install();

    // A render run draws into files beside a running copy instead of handing over to it.
    pelimor::SingleInstance instance;
    if (!pelimor::PreviewRenderer::isDevRun() &&
        instance.claim() == pelimor::SingleInstance::Outcome::handedOver) {
        return 0;
    }
    pelimor::PelimorApp pelimor;
    QObject::connect(&instance, &pelimor::SingleInstance::reopenRequested, &pelimor.delegate(),
                     &pelimor::PelimorAppDelegate::reopen);
    return app.exec();
}
