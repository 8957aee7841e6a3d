// pelimor: the tray application that keeps the computer awake while coding agents work.

#include "Pelimor/PelimorApp.h"
#include "Pelimor/SingleInstance.h"
#include "PelimorCore/Pelimor.h"
#include "PelimorUI/kit/WheelGuard.h"
#include "PelimorUI/preview/PreviewRenderer.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr const char *help = R"(Usage: pelimor [--help | --version]

Keeps the computer awake while AI coding agents work, and lets it sleep as soon
as nothing needs it. Started without options it shows its tray icon (or its
window, on a desktop without a tray); started again, it brings the running copy
forward.

Options:
  --help       show this help and exit
  --version    show the version and exit

Settings:      $XDG_CONFIG_HOME/studio.marblequiver.pelimor.conf (~/.config)
Activity log:  $XDG_DATA_HOME/Pelimor/activity.json (~/.local/share)
Hook port:     PELIMOR_HOOK_PORT in the environment (default %u)
Hook check:    <prefix>/libexec/pelimor/pelimor-hook --check
)";

/// The answer to "--help" or "--version" anywhere among the arguments: printed before anything
/// starts, so neither needs a display nor reaches a running copy.
std::optional<int> answerInformationOption(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(help, static_cast<unsigned>(pelimor::Pelimor::defaultHookPort));
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pelimor %s\n", PELIMOR_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv) {
    if (const auto status = answerInformationOption(argc, argv)) {
        return *status;
    }
#ifdef __GLIBC__
    // glibc raises its threshold for giving memory to the system each time a large block is freed:
    // after the panel's first drawing it would keep up to a few megabytes of free heap for the
    // whole run. A fixed threshold (its own starting value) keeps the idle application small.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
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
