// Test entry point: the Qt application object every suite needs, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef VEDUTA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Worker threads exist in many suites: death tests must re-execute the binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Keep the user's real settings store out of reach: every run gets its own.
    std::string configHome = "/tmp/veduta-test-config-XXXXXX";
    if (mkdtemp(configHome.data()))
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::string cleanup = "rm -rf '" + configHome + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", configHome.c_str());
    return result;
}
