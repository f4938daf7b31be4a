// The database icon list: eight 48 x 48 images in type order; a missing or
// broken image becomes silver with one error entry naming it.
#include "ui/DatabaseIcons.h"

#include "backup/EngineTable.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <mutex>

using testing_support::TTempDir;

namespace {

// Records the entries a logger hands its listeners.
struct TEntryRecorder {
    // The callback is registered under this, and the destructor hands back one made from the same
    // pointer with no function, so the pointer alone has to identify the registration. Declare a
    // recorder after its logger: it is then destroyed first, while Logger still refers to a live
    // object.
    explicit TEntryRecorder(TLogger& ALogger) : Logger(ALogger) {
        Logger.RegisterCallback(TLogCallback::FromFunction(this, [this](const TLogEntry& AEntry) {
            std::lock_guard<std::mutex> guard(Lock);
            Entries.push_back(AEntry);
        }));
    }
    ~TEntryRecorder() { Logger.UnregisterCallback(TLogCallback::FromFunction(this, nullptr)); }
    // The search with start 0 can succeed only at the front, so "Resource icon load error" finds
    // "Resource icon load error: MYSQL_ICON" but not a text with those words in the middle. The
    // entries are copied under the lock, so the caller can read them without holding it.
    std::vector<TLogEntry> Matching(const std::string& AMessagePrefix) {
        std::lock_guard<std::mutex> guard(Lock);
        std::vector<TLogEntry> found;
        for (const TLogEntry& e : Entries) {
            if (e.Message.rfind(AMessagePrefix, 0) == 0) {
                found.push_back(e);
            }
        }
        return found;
    }
    TLogger& Logger;
    std::mutex Lock;
    std::vector<TLogEntry> Entries;
};

// Samples two opposite corners and the centre of a 48 x 48 image, 47 being the last valid index. A
// picture with a transparent corner already fails the first comparison.
bool IsSilver(const QPixmap& APixmap) {
    QImage image = APixmap.toImage();
    return image.pixelColor(0, 0) == QColor(0xc0, 0xc0, 0xc0) &&
           image.pixelColor(47, 47) == QColor(0xc0, 0xc0, 0xc0) &&
           image.pixelColor(24, 24) == QColor(0xc0, 0xc0, 0xc0);
}

} // namespace

TEST(DatabaseIcons, TheProgramsResourcesGiveEightImages) {
    TTempDir dir;
    TLogger logger((dir / "test.log").string(), llInfo);
    TEntryRecorder recorder(logger);
    TDatabaseIcons icons;
    icons.Load(logger);
    ASSERT_EQ(icons.Count(), 8);
    for (int i = 0; i < icons.Count(); ++i) {
        EXPECT_EQ(icons.Image(i).size(), QSize(48, 48));
        EXPECT_FALSE(IsSilver(icons.Image(i))) << i;
        // A transparent corner: the image was drawn into a cleared bitmap.
        EXPECT_EQ(icons.Image(i).toImage().pixelColor(0, 0).alpha(), 0) << i;
    }
    EXPECT_TRUE(recorder.Matching("Resource icon load error").empty());
    EXPECT_EQ(recorder.Matching("Veritabanı ikonları resource'dan yüklendi").size(), 1u);
    // A value outside the known types has to give a null icon, not an index past the list.
    EXPECT_TRUE(icons.Icon(static_cast<TDatabaseType>(42)).isNull());
    EXPECT_FALSE(icons.Icon(dtRedis).isNull());
    EXPECT_TRUE(TDatabaseIcons().Icon(dtRedis).isNull()); // nothing before Load
}

TEST(DatabaseIcons, AMissingOrBrokenImageBecomesSilverAndTheOthersStillLoad) {
    TTempDir dir;
    TLogger logger((dir / "test.log").string(), llInfo);
    TEntryRecorder recorder(logger);
    QDir folder(QString::fromStdString((dir / "icons").string()));
    folder.mkpath(".");
    for (const TEngineRow& row : EngineRows()) {
        ASSERT_TRUE(QFile::copy(QString(":/dbicons/") + row.IconName, folder.filePath(row.IconName)));
    }
    ASSERT_TRUE(QFile::remove(folder.filePath("MYSQL_ICON")));
    QFile broken(folder.filePath("REDIS_ICON"));
    // Files copied out of Qt resources are read-only, so without this the open for writing would
    // fail.
    ASSERT_TRUE(broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The content begins like a PNG and then stops making sense, so the file exists and can be
    // opened, and only decoding it fails.
    broken.write("\x89PNG\r\n\x1a\n not a picture");
    broken.close();

    TDatabaseIcons icons;
    icons.Load(logger, folder.path());
    ASSERT_EQ(icons.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        // Image(i) and EngineRows()[i] are taken to be in the same order.
        const TDatabaseType type = EngineRows()[static_cast<size_t>(i)].Type;
        bool damaged = type == dtMySQL || type == dtRedis;
        EXPECT_EQ(IsSilver(icons.Image(i)), damaged) << i;
        EXPECT_EQ(icons.Image(i).size(), QSize(48, 48));
    }
    EXPECT_FALSE(IsSilver(icons.Icon(dtPostgreSQL).pixmap(48, 48)));
    std::vector<TLogEntry> errors = recorder.Matching("Resource icon load error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Message, "Resource icon load error: MYSQL_ICON");
    EXPECT_EQ(errors[1].Message, "Resource icon load error: REDIS_ICON");
    EXPECT_EQ(errors[0].Category, "UI");
    EXPECT_EQ(errors[0].Level, llError);
    EXPECT_FALSE(errors[0].Details.empty());
}
