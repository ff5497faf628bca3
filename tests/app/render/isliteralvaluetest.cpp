/*
 * Checks IsLiteralValue against a table of typed strings: decimal, exponent, hex, infinity and NaN
 * spellings and truth words in any letter case count as literals, while a trailing space,
 * separators, partial numbers and other words do not.
 */
#include "isliteralvalue.h"

#include <gtest/gtest.h>

namespace {

struct LiteralCase
{
    const char *text;
    bool literal;
};

const LiteralCase literalCases[] = {
    { "42", true },
    { "-1.5e3", true },
    { "0x1F", true },
    { "inf", true },
    { "Infinity", true },
    { "NaN", true },
    { "TRUE", true },
    { "False", true },
    { " 7", true },
    { "+.5", true },
    { "", false },
    { "7 ", false },
    { "1,5", false },
    { "1.2.3", false },
    { "yes", false },
    { "truth", false },
    { "12abc", false },
    { " ", false },
    { "-", false },
};

TEST(IsLiteralValueTest, FollowsTheNumberAndTruthWordRules)
{
    for (const LiteralCase &c : literalCases)
        EXPECT_EQ(IsLiteralValue(QString::fromUtf8(c.text)), c.literal) << '"' << c.text << '"';
}

TEST(IsLiteralValueTest, AnEmbeddedNulIsNotANumber)
{
    // The explicit length of 4 keeps the NUL and the 3, so the check must reject the whole text
    // rather than stop at the NUL and accept "12".
    EXPECT_FALSE(IsLiteralValue(QString::fromUtf16(u"12\u0000"
                                                   u"3",
        4)));
}

} // namespace
