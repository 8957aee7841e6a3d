// The shell's tests need a QApplication, made once before any test runs, on Qt's offscreen platform:
// the windows they open are real widgets that no screen shows. The program tests start `pelimor`
// itself, on a private X server where they look at its windows; the first-run test runs this program
// again on such a server.

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // A test that needs a real window runs this program again with the platform it needs here.
    const QByteArray platform = qgetenv("PELIMOR_SHELL_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
