/*
 * Checks the Base64 routines through two helpers that size their buffers with the library's own
 * length functions, so the predicted length and the written data are tested together. The cases
 * cover padding, all 256 byte values, where decoding stops, and the string forms that take an
 * explicit length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Base64.h"

namespace {

std::string Encode(const std::string& in)
{
    // The '#' fill would show up in the returned string if the encoder did not put its terminator
    // right after the text.
    std::vector<char> out(Base64_EncodedLength(in.size()) + 1, '#');
    Base64_Encode(in.data(), in.size(), out.data());
    return std::string(out.data());
}

std::string Decode(const char* text)
{
    std::vector<char> out(Base64_DecodedLength(text) + 1, '#');
    size_t n = Base64_Decode(text, out.data());
    // The count written must equal the count predicted, also for text that is cut short by padding
    // or a foreign character.
    EXPECT_EQ(n, Base64_DecodedLength(text)) << text;
    return std::string(out.data(), n);
}

} // namespace

TEST(Base64, StandardVectors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(Encode(plain), coded);
        EXPECT_EQ(Decode(coded), plain);
    }
}

TEST(Base64, AllByteValuesRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    std::string coded = Encode(bytes);
    EXPECT_EQ(coded.substr(0, 8), "AAECAwQF");
    // 256 is 85 groups of 3 plus one byte, so 0xFF stands alone at the end as "/w==".
    EXPECT_EQ(coded.substr(coded.size() - 8), "/P3+/w==");
    EXPECT_EQ(Decode(coded.c_str()), bytes);
}

TEST(Base64, DecodingStopsAtPaddingOrAForeignCharacter)
{
    EXPECT_EQ(Decode("Zm8=Zm9v"), "fo");
    EXPECT_EQ(Decode("Zm9v!Zm9v"), "foo");
    EXPECT_EQ(Decode("Zm9v\nYmFy"), "foo");
    EXPECT_EQ(Base64_DecodedLength(nullptr), 0u);
}

TEST(Base64, TextFormsAgreeAndStopAtTheGivenLength)
{
    // The length is given because the NUL at index 16 would otherwise end the string early.
    const std::string bytes("any carnal pleas\0ure", 20);
    std::string text = Base64_EncodeString(bytes.data(), bytes.size());
    EXPECT_EQ(text, "YW55IGNhcm5hbCBwbGVhcwB1cmU=");
    EXPECT_EQ(Base64_DecodeString(text.c_str(), text.size()), bytes);
    // Only the first 8 characters are read, even though more follow without a NUL.
    EXPECT_EQ(Base64_DecodeString(text.c_str(), 8), "any ca");
    EXPECT_EQ(Base64_DecodeString("", 0), "");
}
