// The shell's tests need a QApplication, made once before any test runs, on Qt's offscreen platform:
// the windows they open are real widgets that no screen shows. The program tests start `pelimor`
// itself, on a private X server where they look at its windows.

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
