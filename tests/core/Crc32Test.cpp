/*
 * Checks the buffer and string checksums against known CRC-32 values that skip the final
 * inversion, with null input giving the starting value 0xFFFFFFFF.
 */
#include "core/Crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Crc32Checksum, KnownValuesWithoutFinalInversion)
{
    CRC32_InitTable();
    struct Case
    {
        std::string data;
        uint32_t expected;
    };
    // The complements of the standard CRC-32 of each text.
    const Case cases[] = {
        {"abc", 0xCADBBE3Du},
        {"123456789", ~0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", ~0x414FA339u},
        {std::string("\0", 1), ~0xD202EF8Du},
        {"", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRC32_Buffer(c.data.data(), c.data.size()), c.expected) << c.data;
        // The string form ends at the first NUL, so a text containing one goes through the buffer
        // form only.
        if (c.data.find('\0') == std::string::npos) {
            EXPECT_EQ(CRC32_String(c.data.c_str()), c.expected) << c.data;
        }
    }
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Buffer(nullptr, 0), 0xFFFFFFFFu);
}

TEST(Crc32Checksum, StringStopsAtTheNul)
{
    const char text[] = "ab\0cd";
    EXPECT_EQ(CRC32_String(text), CRC32_Buffer("ab", 2));
    // Five bytes include the NUL and the text behind it.
    EXPECT_NE(CRC32_Buffer(text, 5), CRC32_Buffer("ab", 2));
}
