/*
 * Checks MD5 digests against known values and shows that the result does not depend on how the
 * input is split between MD5_Update calls.
 */
#include "core/MD5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Digest(const std::string& text, size_t piece)
{
    MD5Context c;
    // The piece size must not be 0, or the loop would not advance. Empty text makes no update call
    // at all.
    MD5_Init(&c);
    for (size_t i = 0; i < text.size(); i += piece)
        MD5_Update(&c, text.data() + i, std::min(piece, text.size() - i));
    MD5_Final(&c);
    // 32 hex digits and the terminating zero.
    char hex[33];
    MD5_ToHex(c.digest, hex);
    return hex;
}

TEST(MD5Test, TheTestSuiteOfTheStandard)
{
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite)
        EXPECT_EQ(Digest(text, 1000), digest) << text;
}

TEST(MD5Test, PiecesOfAnySizeGiveTheSameDigest)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('a' + i % 26);
    const std::string whole = Digest(text, text.size());
    // Sizes around 56 and 64 matter: MD5 works on 64-byte blocks, with the length field starting
    // at byte 56.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u})
        EXPECT_EQ(Digest(text, piece), whole) << piece;
}

} // namespace
