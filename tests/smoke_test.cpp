/*
 * Runs the command once on 521 and expects exit status 0.
 */
#include <gtest/gtest.h>
#include "support/command.h"
TEST(Smoke, Runs) { EXPECT_EQ(tarvo_test::run_tarvo({"521"}).status, 0); }
