/*
 * Tests the PNG and JPEG readers and the PNG writer against temporary files, hand-built PNG bytes
 * and a bundled photo, and tests the conversion between images and BGRA pixel buffers. The
 * ImageFiles fixture gives each test a fresh folder, which is removed afterwards. gradient
 * supplies known pixel values, and chunk, chunkCRC and bigEndian assemble PNG chunks, so
 * truncatedPNG can produce files whose headers claim far more than they hold. Several tests
 * require that such files be refused by an ImageError with a specific message rather than by a
 * huge allocation.
 */
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/PNGCodec.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-graphics-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so each test gets its own unique folder, and
        // TearDown removes that folder with its contents.
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

graphics::Image gradient(int width, int height) {
    graphics::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            // For 33x17, red peaks at 32 × 7 = 224 and green at 16 × 13 = 208, so neither channel
            // wraps. Alpha runs from 255 down to 223 and is never zero.
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = static_cast<std::uint8_t>(255 - x);
        }
    }
    return image;
}

// The CRC of PNG chunks (ISO 3309).
std::uint32_t chunkCRC(const std::string& bytes) {
    // The CRC is computed one bit at a time on the reflected register. The mask 0 − (crc & 1) is
    // all ones when the low bit is set and zero otherwise, so the polynomial is applied only on a
    // set bit.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data) {
    // A PNG chunk is a big-endian length, the type, the data, and a CRC over the type and data
    // only, not over the length.
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(chunkCRC(type + data));
}

// The start of an 8-bit RGBA PNG whose header claims `width` x `height`, cut off after a few
// bytes of image data.
std::string truncatedPNG(std::uint32_t width, std::uint32_t height) {
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // The single IDAT chunk holds four bytes, far fewer than any of the sizes claimed in the
    // header need, and no further chunks follow.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", std::string("\x78\x9c\x62\x60", 4));
}

} // namespace

TEST_F(ImageFiles, PNGRoundTripKeepsEveryByte) {
    const auto image = gradient(33, 17);
    graphics::writePNG(image, folder_ / "g.png");
    const auto read = graphics::readPNG(folder_ / "g.png");
    EXPECT_EQ(read.width, 33);
    EXPECT_EQ(read.height, 17);
    EXPECT_EQ(read.rgba, image.rgba);
}

TEST_F(ImageFiles, GreyPNGReadsAsOpaqueRGBA) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = 2;
    png.height = 1;
    png.format = PNG_FORMAT_GRAY;
    const std::uint8_t grey[2] = {10, 200};
    // The grey pixels are written through libpng itself, so the test does not depend on
    // graphics::writePNG, and they are expected to come back with red, green and blue copied from
    // grey and alpha 255.
    ASSERT_TRUE(png_image_write_to_file(&png, (folder_ / "grey.png").c_str(), 0, grey, 0, nullptr));
    const auto read = graphics::readPNG(folder_ / "grey.png");
    EXPECT_EQ(read.rgba, (std::vector<std::uint8_t>{10, 10, 10, 255, 200, 200, 200, 255}));
}

TEST_F(ImageFiles, UnreadableFilesThrow) {
    std::FILE* junk = std::fopen((folder_ / "junk.png").c_str(), "wb");
    std::fputs("not an image", junk);
    std::fclose(junk);
    EXPECT_THROW(graphics::readPNG(folder_ / "junk.png"), graphics::ImageError);
    EXPECT_THROW(graphics::readPNG(folder_ / "missing.png"), graphics::ImageError);
    // Each reader is checked both with content it cannot parse and with a path that does not
    // exist.
    EXPECT_THROW(graphics::readJPEG(folder_ / "junk.png"), graphics::ImageError);
    EXPECT_THROW(graphics::readJPEG(folder_ / "missing.jpg"), graphics::ImageError);
}

TEST_F(ImageFiles, APNGClaimingMoreThanItHoldsIsRefusedBeforeAllocating) {
    // 20000 × 20000 × 4 is 1.6 billion bytes and 8000 × 8000 × 4 is 256 million, while 70000 × 1
    // tests an extreme width alone. Each is expected to fail with the range-or-data message.
    for (const auto& [width, height] : {std::pair{20000u, 20000u}, std::pair{8000u, 8000u}, std::pair{70000u, 1u}}) {
        const fs::path path = folder_ / "claims.png";
        foundation::writeFileAtomically(path, truncatedPNG(width, height));
        try {
            graphics::readPNG(path);
            ADD_FAILURE() << width << "x" << height << " was read";
        } catch (const graphics::ImageError& error) {
            EXPECT_NE(std::string(error.what()).find("out of range or larger than its data"), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(ImageFiles, APNGChunkLongerThanTheFileIsRefusedBeforeAllocating) {
    // A text chunk claiming 1.3 GB in a file of a few dozen bytes.
    const std::string bytes = truncatedPNG(9, 1).substr(0, 33) + bigEndian(0x504E470D) + "iTXt" + std::string(12, 'x');
    const fs::path path = folder_ / "long-chunk.png";
    foundation::writeFileAtomically(path, bytes);
    try {
        graphics::readPNG(path);
        ADD_FAILURE() << "the file was read";
    } catch (const graphics::ImageError& error) {
        EXPECT_NE(std::string(error.what()).find("\"iTXt\" of " + path.string() + " claims 1347307277 bytes, more than"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(ImageFiles, APNGThatIsNoRegularFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((folder_ / "fifo.png").c_str(), 0600), 0);
    // A FIFO with no writer would block an ordinary open, and the link leads to a device that
    // never ends. readPNG must throw for both rather than wait or read forever.
    fs::create_symlink("/dev/zero", folder_ / "zeros.png");
    EXPECT_THROW(graphics::readPNG(folder_ / "fifo.png"), graphics::ImageError);
    EXPECT_THROW(graphics::readPNG(folder_ / "zeros.png"), graphics::ImageError);
}

TEST(JPEGDecoder, ReadsThePhotoAndRefusesTruncatedData) {
    const auto photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    EXPECT_EQ(photo.width, 512);
    EXPECT_EQ(photo.height, 600);
    // The backdrop at the top right is sky blue; her uniform at the bottom left is dark.
    const std::uint8_t* backdrop = photo.pixel(470, 150);
    EXPECT_GT(backdrop[2], backdrop[0] + 40);
    const std::uint8_t* uniform = photo.pixel(120, 520);
    EXPECT_LT(uniform[0] + uniform[1] + uniform[2], 150);

    graphics::JPEGDecoder decoder;
    const std::uint8_t notJPEG[4] = {1, 2, 3, 4};
    // readSize is expected to throw both on bytes that are not JPEG and on an empty span.
    EXPECT_THROW(decoder.readSize(notJPEG), graphics::ImageError);
    EXPECT_THROW(decoder.readSize({}), graphics::ImageError);
}

TEST_F(ImageFiles, AJPEGClaimingMoreThanItHoldsIsRefusedBeforeAllocating) {
    // The photo cut to its first 2000 bytes, its frame header rewritten to claim 16000x16000.
    std::string bytes = foundation::readFile(graphics::graceHopperPhotoPath).substr(0, 2000);
    const std::size_t frameHeader = bytes.find("\xFF\xC0");
    ASSERT_NE(frameHeader, std::string::npos);
    // Offset 5 skips the two marker bytes, the two-byte segment length and the one-byte sample
    // precision, which puts it on the two-byte height and then the two-byte width, both rewritten
    // here.
    bytes.replace(frameHeader + 5, 4, "\x3E\x80\x3E\x80");
    const fs::path path = folder_ / "claims.jpg";
    foundation::writeFileAtomically(path, bytes);
    try {
        graphics::readJPEG(path);
        ADD_FAILURE() << "16000x16000 was read";
    } catch (const graphics::ImageError& error) {
        EXPECT_NE(std::string(error.what()).find("2000 bytes cannot hold 16000x16000"), std::string::npos) << error.what();
    }
}

TEST(PixelBufferConversion, RoundTripsThroughBGRA) {
    const auto image = gradient(5, 4);
    const auto buffer = graphics::makeBGRAPixelBuffer(image);
    ASSERT_EQ(buffer->pixelFormat(), video::kPixelFormat32BGRA);
    {
        video::PixelBufferLock lock(*buffer, video::LockFlags::readOnly);
        const auto* first = lock.data<const std::uint8_t>();
        // In BGRA the first byte is blue and the third is red, so they pair with RGBA bytes 2 and
        // 0.
        EXPECT_EQ(first[0], image.rgba[2]); // blue first
        EXPECT_EQ(first[2], image.rgba[0]);
    }
    // The conversion back to RGBA has to restore every byte of the 5x4 gradient exactly.
    EXPECT_EQ(graphics::imageFromPixelBuffer(*buffer).rgba, image.rgba);
}
