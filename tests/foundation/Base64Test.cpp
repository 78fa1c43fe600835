#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> AsBytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

TEST(Base64Test, EncodesKnownTexts)
{
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& c : cases) {
        const std::string plain = c.plain;
        EXPECT_EQ(CUtilities::Base64Encode(plain.data(), plain.size()), c.encoded) << plain;
    }
    EXPECT_EQ(CUtilities::Base64Encode(nullptr, 5), "");
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryTailLength)
{
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t size : {std::size_t{254}, std::size_t{255}, std::size_t{256}}) {
        // Rotate so that every byte value also lands in every position of a group.
        for (std::size_t shift = 0; shift < 3; ++shift) {
            std::vector<std::uint8_t> data;
            for (std::size_t i = 0; i < size; ++i)
                data.push_back(all[(i + shift) % 256]);
            const std::string text = CUtilities::Base64Encode(data.data(), data.size());
            EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
            std::vector<std::uint8_t> out(size, 0);
            std::size_t count = 0;
            ASSERT_TRUE(CUtilities::Base64Decode(text, out.data(), out.size(), count));
            EXPECT_EQ(count, size);
            EXPECT_EQ(out, data);
            std::vector<std::uint8_t> viaVector;
            ASSERT_TRUE(CUtilities::Base64Decode(text, viaVector));
            EXPECT_EQ(viaVector, data);
        }
    }
}

TEST(Base64Test, DecodingStopsAtPaddingOrForeignCharacters)
{
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\nYmFy", "foo"},  // a line break ends the data
        {"Zm9v YmFy", "foo"},   // so does a blank
        {"Zm8=Zm9v", "fo"},     // and the first "="
        {"Zm9vYmE", "fooba"},   // three characters left over give two bytes
        {"Zm9vYg", "foob"},     // two give one
        {"Zm9vY", "foo`"},      // a single one still gives a byte
        {"=", ""},
        {"*Zm9v", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(16, 0xEE);
        std::size_t count = 99;
        ASSERT_TRUE(CUtilities::Base64Decode(c.text, out.data(), out.size(), count)) << c.text;
        out.resize(count);
        EXPECT_EQ(out, AsBytes(c.bytes)) << c.text;
    }
    std::uint8_t out[4];
    std::size_t count = 7;
    EXPECT_FALSE(CUtilities::Base64Decode("", out, sizeof out, count));
    EXPECT_EQ(count, 0U);
    std::vector<std::uint8_t> vec{1, 2};
    EXPECT_FALSE(CUtilities::Base64Decode("", vec));
    EXPECT_TRUE(vec.empty());
}

// 4k+1 characters decode to 3k+1 bytes; a buffer sized "three per four characters" is one
// short, and the decoder refuses rather than writing past it.
TEST(Base64Test, RefusesOutputThatDoesNotFit)
{
    std::vector<std::uint8_t> out(4, 0xEE);
    std::size_t count = 0;
    EXPECT_FALSE(CUtilities::Base64Decode("Zm9vY", out.data(), 3, count));
    EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0xEE));
    EXPECT_TRUE(CUtilities::Base64Decode("Zm9vY", out.data(), 4, count));
    EXPECT_EQ(count, 4U);
}

}  // namespace
