#include <QCoreApplication>
#include <gtest/gtest.h>

// The tests play the UI thread: questions and progress are delivered to objects living here.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
