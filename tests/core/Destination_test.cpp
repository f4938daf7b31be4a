// The destination record's keys, location texts and checks.

#include "core/Destination.h"

#include <gtest/gtest.h>

namespace {

// Task names are free text, so a slash or ".." in one must not add a level to the key or climb out
// of it.
TEST(Destination, KeysAreOneSafeSegmentForTheTaskAndTheFile) {
    struct Case {
        const char* task;
        const char* file;
        const char* key;
    } cases[] = {
        {"Gece Yedeği", "stok_20261218.sql.gz", "Gece Yedeği/stok_20261218.sql.gz"},
        {"../../etc", "passwd", ".._.._etc/passwd"},
        {"..", "..", "_/_"},
        {"a/b\\c:d*e?f\"g<h>i|j", "x\ty", "a_b_c_d_e_f_g_h_i_j/x_y"},
        {"  ", "dosya", "_/dosya"},
    };
    // In "../../etc" each slash becomes "_", giving the single segment ".._.._etc". A name of only
    // ".." or blanks becomes "_", and a tab is replaced as well.
    for (const Case& c : cases) {
        EXPECT_EQ(DestinationObjectKey(c.task, c.file), c.key) << c.task;
    }
    EXPECT_EQ(DestinationTaskPrefix("Gece Yedeği"), "Gece Yedeği/");
}

TEST(Destination, LocationsNameNoSecretAndProblemsSayWhatIsMissing) {
    TDestination s3;
    s3.Name = "Bulut";
    s3.Kind = TDestinationKind::S3;
    s3.Endpoint = "https://s3.example.com";
    s3.Bucket = "yedek";
    s3.Prefix = "/dükkan/";
    s3.AccessKey = "AKIA";
    s3.Secret = "gizli";
    // The outer slashes of the prefix are dropped, and neither key appears in the text.
    EXPECT_EQ(DestinationLocationText(s3), "s3://yedek/dükkan");
    EXPECT_EQ(DestinationProblem(s3), "");
    s3.Secret.clear();
    EXPECT_EQ(DestinationProblem(s3), "S3 erişim anahtarı ve gizli anahtar gereklidir.");

    TDestination sftp;
    sftp.Name = "Sunucu";
    sftp.Kind = TDestinationKind::Sftp;
    sftp.Host = "yedek.example.com";
    sftp.Port = 2222;
    sftp.User = "kestrivo";
    sftp.Password = "parola";
    sftp.Path = "srv/yedek/";
    // The path gains a leading slash and loses the trailing one; the user is shown, the password
    // is not.
    EXPECT_EQ(DestinationLocationText(sftp), "sftp://kestrivo@yedek.example.com:2222/srv/yedek");
    EXPECT_EQ(DestinationProblem(sftp), "");
    sftp.Port = 0;
    EXPECT_EQ(DestinationProblem(sftp), "SFTP portu 1 ile 65535 arasında olmalıdır.");

    TDestination folder;
    // A name of blanks counts as empty. The folder is missing too, so this also shows that the
    // name is checked first.
    folder.Name = " ";
    EXPECT_EQ(DestinationProblem(folder), "Hedefin adı boş olamaz.");
    folder.Name = "Disk";
    EXPECT_EQ(DestinationProblem(folder), "Hedef klasör boş olamaz.");

    TDestinationKind kind = TDestinationKind::Folder;
    // Keys match without regard to case.
    EXPECT_TRUE(ParseDestinationKindKey("SFTP", kind));
    EXPECT_EQ(kind, TDestinationKind::Sftp);
    EXPECT_FALSE(ParseDestinationKindKey("ftp", kind));
}

} // namespace
