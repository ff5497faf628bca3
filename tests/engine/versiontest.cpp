/*
 * Checks that the engine reports the product version it was built with.
 */
#include <gtest/gtest.h>

#include <string>

#include "version.h"

TEST(EngineVersionTest, CarriesTheProductVersion)
{
    EXPECT_EQ(std::string(kestravo::EngineVersion()), "2.1.0.0");
}
