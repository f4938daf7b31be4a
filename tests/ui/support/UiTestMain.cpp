// The GUI tests' entry: one QApplication for the whole program with the
// program's look, drawn in memory unless the caller chose a platform.
#include "ui/Appearance.h"
#include "ui/support/UiTestHelpers.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", kTestPlatform);
    }
    QApplication app(argc, argv);
    ApplyAppearance(app); // the program's style sheet and font, as the windows are seen
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
