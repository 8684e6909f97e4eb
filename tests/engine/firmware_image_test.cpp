#include "firmware_image.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Filled(std::size_t length, std::uint8_t value) {
    return Bytes(length, value);
}

Bytes Then(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void ExpectImage(const FirmwareImage& image, const FirmwareImage& expected) {
    ASSERT_EQ(image.size(), expected.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        EXPECT_EQ(image[i].first, expected[i].first) << "range " << i;
        EXPECT_EQ(image[i].bytes, expected[i].bytes) << "range " << i;
    }
}

struct Shaping {
    const char* what;
    FirmwareImage image;
    FirmwareImage expected;
};

TEST(FirmwareImage, JoinsRangesCloserThanOneBlockWithErasedBytes) {
    const Shaping cases[] = {
        {"one range stays", {{0x100, {1, 2}}}, {{0x100, {1, 2}}}},
        {"one byte apart", {{0, {1}}, {2, {3}}}, {{0, {1, 0xFF, 3}}}},
        {"1023 bytes apart",
         {{0, {1}}, {1024, {3}}},
         {{0, Then(Then({1}, Filled(1023, 0xFF)), {3})}}},
        {"1024 bytes apart stay apart", {{0, {1}}, {1025, {3}}}, {{0, {1}}, {1025, {3}}}},
        {"a chain of close ranges",
         {{0, {1}}, {10, {2}}, {20, {3}}, {5000, {4}}},
         {{0, Then(Then(Then({1}, Filled(9, 0xFF)), Then({2}, Filled(9, 0xFF))), {3})},
          {5000, {4}}}},
    };
    for (const Shaping& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareImage image = c.image;
        JoinCloseRanges(image);
        ExpectImage(image, c.expected);
    }
}

TEST(FirmwareImage, WidensRangesToWholeWordsFromAPageStart) {
    const Shaping cases[] = {
        {"even length from 0 stays", {{0, {1, 2}}}, {{0, {1, 2}}}},
        {"odd length from 0 gains one byte", {{0, {1, 2, 3}}}, {{0, {1, 2, 3, 0xFF}}}},
        {"a start inside a page moves to the page",
         {{0x102, {1, 2}}},
         {{0x100, Then(Filled(2, 0xFF), {1, 2})}}},
        {"an odd start and an odd end", {{0x181, {1, 2}}}, {{0x180, {0xFF, 1, 2, 0xFF}}}},
        {"every range on its own",
         {{0x7F, {1}}, {0x2001, {2, 3}}},
         {{0, Then(Filled(0x7F, 0xFF), {1})}, {0x2000, {0xFF, 2, 3, 0xFF}}}},
    };
    for (const Shaping& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareImage image = c.image;
        WidenToWordPages(image);
        ExpectImage(image, c.expected);
    }
}

TEST(FirmwareImage, ARawFileIsOneRangeFromAddressZero) {
    ExpectImage(RawImage({4, 5, 6}), {{0, {4, 5, 6}}});
    EXPECT_EQ(ImageBytes(RawImage({4, 5, 6})), 3u);
    EXPECT_EQ(ImageBytes({{0, {1}}, {100, {2, 3}}}), 3u);
}

} // namespace
