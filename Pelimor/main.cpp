// pelimor: the tray application that keeps the computer awake while coding agents work.

#include "Pelimor/PelimorApp.h"
#include "Pelimor/SingleInstance.h"
#include "PelimorCore/Pelimor.h"
#include "PelimorUI/kit/WheelGuard.h"
#include "PelimorUI/preview/PreviewRenderer.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The options this program takes and whether each is followed by a value: its own, the render
/// modes', and those of Qt that a desktop or a session manager may pass.
struct Option {
    std::string_view name;
    bool takesValue;
};
constexpr Option options[] = {
    {"--help", false},
    {"-h", false},
    {"--version", false},
    {"--render-previews", true},
    {"--render-app-icon", true},
    {"--render-favicon", true},
    {"--dump-menu", true},
    {"--appearance", true},
    {"--as-appstore", false},
    {"--preview-scale", true},
    // Qt's own, which it takes with one dash or two.
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-qwindowicon", true},
    {"-qwindowtitle", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-session", true},
    {"-display", true},
    {"-reverse", false},
    {"-nograb", false},
    {"-dograb", false},
};

const Option *findOption(std::string_view argument) {
    for (const Option &option : options) {
        if (argument == option.name) {
            return &option;
        }
        // Qt's options may also be written with two dashes.
        if (option.name.size() > 1 && option.name[1] != '-' && argument.starts_with("--") &&
            argument.substr(1) == option.name) {
            return &option;
        }
    }
    return nullptr;
}

/// What is wrong with the arguments, or none: an option this program does not know, an option
/// without its value, or an argument that is no option at all. Nothing is ignored quietly: an
/// argument that does nothing is a mistake the user would want to hear about.
std::optional<std::string> argumentProblem(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Option *option = findOption(argument);
        if (option == nullptr) {
            return (argument.starts_with("-") ? "unknown option \"" : "unexpected argument \"") +
                   std::string(argument) + "\"";
        }
        if (option->takesValue) {
            if (i + 1 >= argc) {
                return "option \"" + std::string(argument) + "\" needs a value";
            }
            ++i;
        }
    }
    return std::nullopt;
}

// Qt ends the process with abort() when it cannot open the platform it was asked for, which leaves a
// core dump and a message that tells the user to reinstall. While the application object is made,
// what Qt says is held back; a fatal message ends the program with a sentence of ours instead, and
// otherwise the held messages go on as they came.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> heldMessages;
QtMessageHandler passedOn = nullptr;
/// Set before the application object is made: a Wayland display is named, but Qt has no plugin to
/// reach it with and nothing else to fall back on.
bool waylandPluginMissing = false;

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != 0;
}

/// Whether Qt can find its Wayland platform plugin: where Qt was installed, or in a folder the
/// environment adds to its plugin search.
bool hasWaylandPlugin() {
    QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
    for (const QString &folder : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts)) {
        folders.append(folder + QStringLiteral("/platforms"));
    }
    folders.append(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (const QString &folder : folders) {
        if (!folder.isEmpty() &&
            !QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty()) {
            return true;
        }
    }
    return false;
}

/// The platform Qt will try is Wayland's, or nothing but Wayland could serve: a Wayland display is
/// named, and either Qt is told to use Wayland or no X display is named.
bool needsWaylandPlugin() {
    if (!isSet("WAYLAND_DISPLAY")) {
        return false;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() ? !isSet("DISPLAY") : platform.contains("wayland");
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type != QtFatalMsg) {
        heldMessages.push_back({type, context.category ? context.category : "", text});
        return;
    }
    if (waylandPluginMissing) {
        std::fputs("pelimor: cannot show anything on the Wayland display WAYLAND_DISPLAY names: Qt's Wayland "
                   "platform plugin is not installed (Debian package qt6-wayland)",
                   stderr);
        std::fputs(isSet("DISPLAY") ? ".\n" : ", and no X display (DISPLAY) is set to use instead.\n",
                   stderr);
        std::fputs("Install it (sudo apt install qt6-wayland) and start Pelimor again.\n", stderr);
    } else {
        const bool noDisplay = !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
        std::fputs(noDisplay
                       ? "pelimor: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so there "
                         "is nowhere to show the tray icon.\n"
                       : "pelimor: could not open the display, so there is nowhere to show the tray icon.\n",
                   stderr);
        std::fputs(
            "Start Pelimor from your desktop session, or set QT_QPA_PLATFORM=offscreen to run it without "
            "windows or tray icon.\n",
            stderr);
    }
    std::fflush(stderr);
    std::_Exit(1);
}

void passOnHeldMessages() {
    qInstallMessageHandler(passedOn);
    for (const HeldMessage &message : heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    heldMessages.clear();
}

} // namespace

int main(int argc, char **argv) {
    if (const auto problem = argumentProblem(argc, argv)) {
        std::fprintf(stderr, "pelimor: %s\n\n", problem->c_str());
        std::fprintf(stderr, help, static_cast<unsigned>(pelimor::Pelimor::defaultHookPort));
        return 2;
    }
    if (const auto status = answerInformationOption(argc, argv)) {
        return *status;
    }
#ifdef __GLIBC__
    // glibc raises its threshold for giving memory to the system each time a large block is freed:
    // after the panel's first drawing it would keep up to a few megabytes of free heap for the
    // whole run. A fixed threshold (its own starting value) keeps the idle application small.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    waylandPluginMissing = needsWaylandPlugin() && !hasWaylandPlugin();
    passedOn = qInstallMessageHandler(holdMessage);
    QApplication app(argc, argv);
    passOnHeldMessages();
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
