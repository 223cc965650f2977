/*
 * Checks how text is read as a 16-bit or 32-bit number, with the error reported beside the value.
 * The 16-bit cases run from a table; the 32-bit test adds the upper limit and a large value within
 * it.
 */
#include <gtest/gtest.h>

#include "core/foundation/vb_number.h"

namespace
{
    struct NumberCase
    {
        const char *text;
        // Not compared when an error is expected; the 0 in those rows is just a filler.
        qint32 value;
        NumberError error;
    };

    class Int16Parse : public testing::TestWithParam<NumberCase>
    {
    };
}

TEST_P(Int16Parse, ReadsTheTextAsTheProgramAlwaysHas)
{
    const ParsedNumber parsed = parseInt16(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(parsed.error, GetParam().error) << GetParam().text;
    // The value has a meaning only after a successful parse, so failed rows stop at the error.
    if (parsed.ok())
    {
        EXPECT_EQ(parsed.value, GetParam().value) << GetParam().text;
    }
}

// Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. Blanks around the number are
// ignored, while a blank inside it or letters after it make the whole text invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, Int16Parse,
    testing::Values(NumberCase{"50", 50, NumberError::None}, NumberCase{" 75 ", 75, NumberError::None},
                    NumberCase{"007", 7, NumberError::None}, NumberCase{"-3", -3, NumberError::None},
                    NumberCase{"2.5", 2, NumberError::None}, NumberCase{"3.5", 4, NumberError::None},
                    NumberCase{"32767", 32767, NumberError::None}, NumberCase{"32768", 0, NumberError::OutOfRange},
                    NumberCase{"-32769", 0, NumberError::OutOfRange}, NumberCase{"loud", 0, NumberError::NotANumber},
                    NumberCase{"5 0", 0, NumberError::NotANumber}, NumberCase{"", 0, NumberError::NotANumber},
                    NumberCase{"12abc", 0, NumberError::NotANumber}));

TEST(Int32Parse, CoversTheWholeRange)
{
    // The largest signed 32-bit value is accepted and one more is out of range, not wrapped to a
    // negative number.
    EXPECT_EQ(parseInt32(QStringLiteral("2147483647")).value, 2147483647);
    EXPECT_EQ(parseInt32(QStringLiteral("2147483648")).error, NumberError::OutOfRange);
    EXPECT_EQ(parseInt32(QStringLiteral("1734567890")).value, 1734567890);
}
