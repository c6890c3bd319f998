/*
 * Runs the program's GoogleTest tests under one QApplication, offscreen unless told otherwise.
 */
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/forms/forms.h"

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, which picks its platform then; a value already set
    // wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    memokura::forms::setUpApplication(app);
    return RUN_ALL_TESTS();
}
