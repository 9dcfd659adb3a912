// Entry point of the test programs that link no Qt (the spreadsheet library's
// and others): a private home for the whole process, then GoogleTest.
#include "PrivateHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const orvel::test::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
