// gzip files of the backups, in both builds: what is written reads back
// through zlib byte for byte, under a Turkish name; a cut, altered or plain
// file fails the check; a file that cannot be made fails with the reason.
#include "backup/GzipFile.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/SystemProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The members of a gzip file inflated one after the other.
std::string Inflate(const std::string& AGzip) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    std::vector<unsigned char> buffer(64 * 1024);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AGzip.data()));
    stream.avail_in = static_cast<uInt>(AGzip.size());
    int rc = Z_OK;
    while (stream.avail_in > 0 && (rc == Z_OK || rc == Z_STREAM_END)) {
        if (rc == Z_STREAM_END) {
            inflateReset(&stream);
        }
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

TEST(GzipFile, WhatIsWrittenReadsBackUnderATurkishName) {
    TTempDir dir;
    fs::path file = dir.Path() / PathFromUtf8("Gece_satış_ığdır.sql.gz");
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "Şube " + std::to_string(i * 7919 % 100003) + " çay\n";
    }
    TGzipWriter writer(PathToUtf8(file));
    for (size_t pos = 0; pos < text.size(); pos += 70000) {
        writer.Write(text.data() + pos, std::min<size_t>(70000, text.size() - pos));
    }
    writer.Close();
    EXPECT_NO_THROW(VerifyGzipFile(PathToUtf8(file)));
    std::string bytes = ReadFileBytes(file);
    EXPECT_LT(bytes.size(), text.size() / 2);
    EXPECT_EQ(Inflate(bytes), text);
    // Two members one after the other are one gzip file, as gzip itself reads them.
    WriteFileBytes(dir / "iki.gz", bytes + bytes);
    EXPECT_NO_THROW(VerifyGzipFile(PathToUtf8(dir / "iki.gz")));

    std::string flipped = bytes;
    flipped[flipped.size() - 6] ^= 0x55; // the stored CRC
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"kesik.gz", bytes.substr(0, bytes.size() - 6)},
        {"crc.gz", flipped},
        {"düz.gz", "gzip değil"},
        {"boş.gz", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.Path() / PathFromUtf8(c.name), c.content);
        EXPECT_THROW(VerifyGzipFile(PathToUtf8(dir.Path() / PathFromUtf8(c.name))), EKestrivoError);
    }
}

TEST(GzipFile, AFileThatCannotBeMadeFailsWithTheReason) {
    TTempDir dir;
    try {
        TGzipWriter writer(PathToUtf8(dir / "yok" / "a.gz"));
        FAIL() << "a file in a missing folder was made";
    } catch (const EKestrivoError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Sıkıştırılmış yedek dosyası yazılamadı: ", 0), 0u) << e.what();
    }
    EXPECT_THROW(VerifyGzipFile(PathToUtf8(dir / "yok.gz")), EKestrivoError);
}

// What the last flush cannot write is a failed file too: a few bytes stay in
// the buffers until Close, and a full disk refuses them there.
TEST(GzipFile, AFailedFinalWriteFailsTheClose) {
    if (platform::HostServiceFamily() == platform::ServiceFamily::Windows) {
        GTEST_SKIP() << "no /dev/full here";
    }
    TGzipWriter writer("/dev/full");
    ASSERT_NO_THROW(writer.Write("Şube çay\n", 11));
    try {
        writer.Close();
        FAIL() << "a close that wrote nothing passed";
    } catch (const EKestrivoError& e) {
        EXPECT_EQ(std::string(e.what()), "Sıkıştırılmış yedek dosyası yazılamadı: No space left on device");
    }
}

} // namespace
