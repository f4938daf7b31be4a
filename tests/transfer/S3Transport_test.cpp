// The S3 transport against a real, signature-checking S3 gateway (Ceph's
// RADOS Gateway); what it stored is read back by an independent client
// (awscli).
#include "transfer/S3Transport.h"

#include "core/StrUtils.h"
#include "platform/Guid.h"
#include "platform/Sha256.h"
#include "support/S3TestGateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Sends generated files through the S3 transport to a shared gateway, then checks with awscli what
// the bucket really holds, so a fault in the transport's own reading cannot hide one in its
// writing. The fixture supplies a working destination, small-part options and a random key prefix;
// tests change a field or a callback to force an error, a cancel or an outage. Gateway and bucket
// outlive a single test: one that kills the gateway has to start it again, and an upload left open
// shows up in later checks. The part-size arithmetic is tested without a gateway.
constexpr uint64_t kMiB = 1024 * 1024;
const char* const kBucket = "kestrivo-tests";

// Single quotes stop the shell from reading spaces, & or parentheses in keys. A quote inside
// closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text) {
    return "'" + StringReplaceAll(text, "'", "'\\''") + "'";
}

// A file of pseudo-random bytes (so no part equals another); returns its SHA-256.
std::string MakeFile(const fs::path& path, uint64_t size, uint32_t seed) {
    // The seed fixes the byte sequence, so a rerun sends the same content, while different seeds
    // give files that cannot be mistaken for each other.
    std::mt19937_64 random(seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // One block is refilled on every round, so even the 200 MiB file needs only 1 MiB of memory
    // here.
    std::string block(kMiB, '\0');
    for (uint64_t left = size; left > 0;) {
        // The block size is a multiple of 8, so 131072 values fill it with no tail left over.
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            const uint64_t value = random();
            std::copy_n(reinterpret_cast<const char*>(&value), 8, block.data() + i);
        }
        // The last round writes only what is left: 300 * 1024 + 7 bytes take one round of 307207
        // bytes. Size 0 skips the loop and leaves an empty file.
        const uint64_t n = std::min<uint64_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    // Closing flushes the stream; the hash below opens the file by path and would miss bytes still
    // in the buffer.
    out.close();
    return platform::Sha256Hex(platform::Sha256OfFile(path));
}

class S3TransportTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, and also where they will be skipped, hence the check
    // here as well as in SetUp.
    static void SetUpTestSuite() {
        if (S3GatewayHere()) {
            SharedS3Gateway().CreateBucket(kBucket);
        }
    }

    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies can use the gateway
        // without asking again.
        if (!S3GatewayHere()) {
            GTEST_SKIP() << "the S3 gateway needs Linux, root and radosgw";
        }
        // Every test under a prefix of its own.
        FPrefix = "t" + platform::NewGuidString().substr(1, 8) + "/yedekler";
    }

    // Returns a fresh, valid destination on each call, so a test can spoil one field without
    // touching what its other transports use.
    TDestination Destination(bool checksums = true) const {
        TDestination d;
        d.Kind = TDestinationKind::S3;
        d.Name = "deneme";
        d.Endpoint = Gateway().Endpoint();
        d.Bucket = kBucket;
        d.Prefix = FPrefix;
        d.AccessKey = Gateway().AccessKey();
        d.Secret = Gateway().SecretKey();
        d.Checksums = checksums;
        return d;
    }

    // Small parts and quick retries, so the tests move several parts fast.
    TS3Options Options() const {
        TS3Options o;
        // 5 MiB is the smallest size S3 accepts for a part that is not the last, so modest files
        // already give several parts.
        o.PartSize = 5 * kMiB;
        o.RetryPause = std::chrono::milliseconds(200);
        o.ConnectTimeoutSeconds = 5;
        o.StallSeconds = 15;
        // Lives as long as the test, so a second transport built from these options finds what the
        // first one wrote down.
        o.StateFolder = FState.Path();
        return o;
    }

    static TS3TestGateway& Gateway() { return SharedS3Gateway(); }

    // The object as awscli reads it back: its SHA-256, or "" when it cannot.
    std::string AwsSha256(const std::string& key) const {
        const fs::path out = FFiles / "aws-read-back";
        const TShellResult r = Gateway().Aws("s3api get-object --bucket " + std::string(kBucket) + " --key " +
                                             Quote(key) + " " + Quote(out.string()));
        // An empty string never equals a SHA-256, so a missing or unreadable object fails the
        // caller's comparison.
        if (r.ExitCode != 0) {
            return std::string();
        }
        const std::string sha = platform::Sha256Hex(platform::Sha256OfFile(out));
        // The same name serves every read; removing the file keeps an old download from standing
        // in for a new one.
        fs::remove(out);
        return sha;
    }

    // Keys under this test's prefix, as awscli lists them.
    std::string AwsKeys() const {
        const TShellResult r =
            Gateway().Aws("s3api list-objects-v2 --bucket " + std::string(kBucket) + " --prefix " +
                          Quote(FPrefix + "/") + " --query 'Contents[].Key' --output text");
        // Without this check a failed listing with no output would look like an empty prefix,
        // which is what several tests hope to see.
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        const std::string keys = Trim(r.Output);
        // awscli prints None in text output when the query finds nothing; callers get an empty
        // string instead.
        return keys == "None" ? std::string() : keys;
    }

    // Multipart uploads still open in the bucket.
    std::string AwsOpenUploads() const {
        // No prefix is given, so this covers the whole bucket, including uploads that another test
        // left open.
        const TShellResult r = Gateway().Aws("s3api list-multipart-uploads --bucket " + std::string(kBucket) +
                                             " --query 'Uploads[].[Key,UploadId]' --output text");
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        const std::string uploads = Trim(r.Output);
        return uploads == "None" ? std::string() : uploads;
    }

    std::string FPrefix;
    TTempDir FFiles;
    TTempDir FState;
};

} // namespace

TEST_F(S3TransportTest, UploadsAreReadBackWholeByAnotherClient) {
    // With 5 MiB parts, 40 MiB + 123 bytes make eight full parts and a ninth of 123 bytes; the 300
    // KiB and empty files go in one PUT.
    struct Case {
        const char* what;
        uint64_t size;
        bool checksums;
        int parts; // 0: one PUT
    } cases[] = {
        {"small, checksums", 300 * 1024 + 7, true, 0},
        {"small, no checksums", 300 * 1024 + 7, false, 0},
        {"multipart, checksums", 40 * kMiB + 123, true, 9},
        {"multipart, no checksums", 40 * kMiB + 123, false, 9},
        {"empty", 0, true, 0},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = FFiles / "yedek.dump";
        const std::string sha = MakeFile(file, c.size, seed++);
        // Spaces, non-ASCII letters, + and & must be encoded the same way in the request and its
        // signature. The key stays the same, so each case overwrites the object before it, and the
        // new seed tells them apart.
        const std::string key = "Muhasebe Şubesi/Yedek_çğıöşü İĞ (1)+&.dump";
        TS3Transport transport(Destination(c.checksums), Options());
        uint64_t reported = 0;
        TTransferControl control;
        // Keeps the highest value reported, so the check below does not depend on the order in
        // which reports arrive.
        control.Progress = [&](uint64_t done) { reported = std::max(reported, done); };

        transport.Put(file, key, control);

        EXPECT_EQ(AwsSha256(FPrefix + "/" + key), sha);
        EXPECT_EQ(reported, c.size);
        const TShellResult head =
            Gateway().Aws("s3api head-object --bucket " + std::string(kBucket) + " --key " +
                          Quote(FPrefix + "/" + key) + " --query ETag --output text");
        // S3 ends the ETag of a multipart object with a dash and the part count, here -9 before
        // the closing quote. A single PUT has no such ending, so the search must fail when parts
        // is 0.
        const std::string partsMark = "-" + std::to_string(c.parts) + "\"";
        EXPECT_EQ(head.Output.find(partsMark) != std::string::npos, c.parts > 0) << head.Output;
        EXPECT_EQ(AwsOpenUploads(), "");
    }
}

TEST_F(S3TransportTest, ListGetRemoveRoundTrip) {
    TS3Options options = Options();
    options.ListPageSize = 2; // several pages, so continuation tokens are followed
    TS3Transport transport(Destination(), options);
    // Four keys share the task folder, one of them a level deeper. "Görev AB/" begins with the
    // same letters but must stay out of a listing of "Görev A/". The <&> and quotes need escaping
    // in the XML of a listing.
    const std::vector<std::string> keys = {"Görev A/bir.dump", "Görev A/iki <&> \"tırnak\".sql",
                                           "Görev A/alt/üç.rdb", "Görev A/dört.fbk", "Görev AB/başka.dump"};
    std::vector<std::string> contents;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Lengths differ by about 1000 bytes, so a size paired with the wrong key is noticed: item
        // 2 has 9 + 2000 = 2009 bytes, as ç takes two.
        contents.push_back("içerik " + std::to_string(i) + std::string(i * 1000, 'x'));
        WriteFileBytes(FFiles / "in", contents.back());
        transport.Put(FFiles / "in", keys[i], TTransferControl());
    }

    std::vector<TRemoteObject> listed = transport.List("Görev A/");
    // Both sides are sorted before comparing, so the test does not depend on the order List
    // returns.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.Key < b.Key; });
    std::vector<std::pair<std::string, int64_t>> got;
    for (const auto& object : listed) {
        got.emplace_back(object.Key, object.Size);
    }
    std::vector<std::pair<std::string, int64_t>> expected;
    for (size_t i = 0; i < 4; ++i) {
        expected.emplace_back(keys[i], static_cast<int64_t>(contents[i].size()));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // An empty prefix lists everything under the destination's own prefix, which the returned keys
    // leave out.
    EXPECT_EQ(transport.List("").size(), keys.size());

    const fs::path back = FFiles / "geri.sql";
    transport.Get(keys[1], back, TTransferControl());
    EXPECT_EQ(ReadFileBytes(back), contents[1]);

    // A key that is not there: a clear failure, no file and no part file left.
    const fs::path missing = FFiles / "yok.dump";
    const std::string error =
        ErrorText([&] { transport.Get("Görev A/yok.dump", missing, TTransferControl()); });
    EXPECT_NE(error.find("nesne bulunamadı"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(FFiles / "yok.dump.part"));

    transport.Remove(keys[0]);
    EXPECT_NO_THROW(transport.Remove(keys[0])); // already gone: no error
    EXPECT_EQ(transport.List("Görev A/").size(), 3u);
    EXPECT_EQ(transport.Location("Görev A/bir.dump"),
              std::string("s3://") + kBucket + "/" + FPrefix + "/Görev A/bir.dump");
}

TEST_F(S3TransportTest, TestPassesOnAGoodDestinationAndLeavesNothing) {
    TS3Transport transport(Destination(), Options());
    EXPECT_NO_THROW(transport.Test());
    EXPECT_EQ(AwsKeys(), "");
}

TEST_F(S3TransportTest, BadDestinationsFailInPlainWordsWithoutTheSecret) {
    // The random tail makes a chance match impossible in practice: if the text turns up in an
    // error, the secret was printed.
    const std::string wrongSecret = "YanlisGizliAnahtar" + platform::NewGuidString().substr(1, 8);
    struct Case {
        const char* what;
        std::function<void(TDestination&)> change;
        const char* expected;
    } cases[] = {
        {"wrong secret", [&](TDestination& d) { d.Secret = wrongSecret; }, "(403 SignatureDoesNotMatch)"},
        {"missing bucket", [](TDestination& d) { d.Bucket = "kestrivo-olmayan-kova"; },
         "S3 kovası bulunamadı: kestrivo-olmayan-kova"},
        {"nothing listens",
         [](TDestination& d) { d.Endpoint = "http://127.0.0.1:" + std::to_string(FreeLocalPort()); },
         "S3 sunucusuna bağlanılamadı: "},
    };
    const fs::path file = FFiles / "küçük.dump";
    MakeFile(file, 64 * 1024, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDestination destination = Destination();
        c.change(destination);
        TS3Transport transport(destination, Options());
        // The order matters: the check after the loop takes errors[1] as the one from Test.
        const std::vector<std::pair<std::string, std::string>> errors = {
            {"Put", ErrorText([&] { transport.Put(file, "a/b.dump", TTransferControl()); })},
            {"Test", ErrorText([&] { transport.Test(); })},
            {"List", ErrorText([&] { transport.List("a/"); })},
            {"Get", ErrorText([&] { transport.Get("a/b.dump", FFiles / "geri", TTransferControl()); })},
        };
        for (const auto& [operation, error] : errors) {
            EXPECT_NE(error.find(c.expected), std::string::npos) << operation << ": " << error;
            EXPECT_EQ(error.find(destination.Secret), std::string::npos) << operation << ": " << error;
            EXPECT_EQ(error.find(Gateway().SecretKey()), std::string::npos) << operation << ": " << error;
        }
        EXPECT_NE(errors[1].second.find("deneme dosyası yazılamadı"), std::string::npos) << errors[1].second;
    }
    EXPECT_EQ(AwsKeys(), "");
}

TEST_F(S3TransportTest, CancelDuringMultipartLeavesNoObjectAndNoOpenUpload) {
    const fs::path file = FFiles / "büyük.dump";
    MakeFile(file, 30 * kMiB, 3);
    TS3Transport transport(Destination(), Options());
    uint64_t reported = 0;
    TTransferControl control;
    control.Progress = [&](uint64_t done) { reported = std::max(reported, done); };
    // Reads what Progress stored: the cancel takes effect past 12 MiB of 30, after more than two
    // parts' worth of data, with the upload already open.
    control.Cancelled = [&] { return reported > 12 * kMiB; };

    EXPECT_THROW(transport.Put(file, "iptal.dump", control), TTransferCancelled);

    EXPECT_EQ(AwsKeys(), "");
    // Parts of an unfinished upload do not appear among the keys, so the listing above would miss
    // them.
    EXPECT_EQ(AwsOpenUploads(), "");
}

TEST_F(S3TransportTest, AGatewayBackWithinTheRetriesCompletesTheUpload) {
    const fs::path file = FFiles / "yeniden.dump";
    const std::string sha = MakeFile(file, 30 * kMiB, 4);
    TS3Options options = Options();
    options.RetryPause = std::chrono::milliseconds(1000);
    TS3Transport transport(Destination(), options);
    bool restarted = false;
    TTransferControl control;
    control.Progress = [&](uint64_t done) {
        // The flag limits this to one outage; without it later reports above 12 MiB would kill the
        // gateway again.
        if (!restarted && done > 12 * kMiB) {
            restarted = true;
            Gateway().KillGateway();  // the part on the way fails ...
            Gateway().StartGateway(); // ... and its next try finds the gateway back
        }
    };

    transport.Put(file, "yeniden.dump", control);

    EXPECT_TRUE(restarted);
    EXPECT_EQ(AwsSha256(FPrefix + "/yeniden.dump"), sha);
    EXPECT_EQ(AwsOpenUploads(), "");
}

TEST_F(S3TransportTest, AGatewayGoneMidwayFailsCleanlyAndTheNextTestAbortsTheUpload) {
    const fs::path file = FFiles / "kesinti.dump";
    MakeFile(file, 200 * kMiB, 5);
    TS3Options options = Options();
    // 200 MiB in 8 MiB parts are 25 parts; the kill after 50 MiB leaves most of them unsent, and
    // the gateway stays down until Put has given up.
    options.PartSize = 8 * kMiB;
    TS3Transport transport(Destination(), options);
    bool killed = false;
    TTransferControl control;
    control.Progress = [&](uint64_t done) {
        if (!killed && done > 50 * kMiB) {
            killed = true;
            Gateway().KillGateway();
        }
    };

    std::string error;
    try {
        transport.Put(file, "kesinti.dump", control);
    } catch (const TTransferCancelled&) {
        ADD_FAILURE() << "a lost gateway is a failure, not a cancel";
    } catch (const TTransferError& e) {
        error = e.what();
    }
    // Started before the checks, because awscli needs the gateway for them, and so do the tests
    // that follow.
    Gateway().StartGateway();

    EXPECT_TRUE(killed);
    EXPECT_NE(error.find("S3 sunucusuna bağlanılamadı"), std::string::npos) << error;
    EXPECT_EQ(error.find(Gateway().SecretKey()), std::string::npos) << error;
    EXPECT_EQ(AwsKeys(), "");
    // The abort could not reach the gateway: the upload is written down ...
    EXPECT_NE(AwsOpenUploads().find(FPrefix + "/kesinti.dump"), std::string::npos);
    EXPECT_FALSE(fs::is_empty(FState.Path()));
    // ... and the next use of the destination aborts it.
    TS3Transport(Destination(), options).Test();
    // A new transport object did the abort, knowing of the upload only through the shared state
    // folder, whose record must then go too.
    EXPECT_EQ(AwsOpenUploads(), "");
    EXPECT_TRUE(fs::is_empty(FState.Path()));
}

// 80000 MiB in 8 MiB parts are exactly 10000; one more byte would need part 10001, so the size
// steps up to 9 MiB. For 1 TiB, 1048576 / 10000 is about 104.9, rounded up to 105 MiB, giving 9987
// parts.
TEST(S3PartSize, AtLeast8MiBAndAtMost10000Parts) {
    struct Case {
        uint64_t size;
        uint64_t part;
    } cases[] = {
        {0, 8 * kMiB},
        {8 * kMiB, 8 * kMiB},
        {80000 * kMiB, 8 * kMiB},
        {80000 * kMiB + 1, 9 * kMiB},
        {1024ull * 1024 * kMiB, 105 * kMiB}, // 1 TiB
    };
    for (const Case& c : cases) {
        const uint64_t part = S3PartSize(c.size);
        EXPECT_EQ(part, c.part) << c.size;
        // Division rounded up, counting a short last part; size 0 gives 0 parts.
        EXPECT_LE((c.size + part - 1) / part, 10000u) << c.size;
    }
}

TEST_F(S3TransportTest, AFileCutShortWhileSentFailsAndLeavesNothing) {
    const fs::path file = FFiles / "kısalan.dump";
    // More parts than go at once, so parts are still to be read when it shrinks.
    MakeFile(file, 48 * kMiB, 6);
    TS3Transport transport(Destination(), Options());
    bool cut = false;
    TTransferControl control;
    control.Progress = [&](uint64_t done) {
        if (!cut && done > kMiB) {
            cut = true;
            // 3 MiB is less than one 5 MiB part, so the second part and those after it now start
            // beyond the end of the file.
            fs::resize_file(file, 3 * kMiB);
        }
    };

    const std::string error = ErrorText([&] { transport.Put(file, "kısalan.dump", control); });

    EXPECT_NE(error.find("okunurken kısaldı"), std::string::npos) << error;
    EXPECT_EQ(AwsKeys(), "");
    EXPECT_EQ(AwsOpenUploads(), "");
}
