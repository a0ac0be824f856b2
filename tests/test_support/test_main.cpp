#include <QCoreApplication>

#include <gmock/gmock.h>

namespace test_support {
void setUpScratchRoot();
void removeScratchRoot();
} // namespace test_support

int main(int argc, char** argv)
{
    // Before anything asks Qt for standard paths.
    test_support::setUpScratchRoot();
    ::testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    test_support::removeScratchRoot();
    return result;
}
