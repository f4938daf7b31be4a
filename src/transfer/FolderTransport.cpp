/*
 * Keeps files in a folder tree, with each key mapped to a path under the destination's root. Put
 * and Get are the same operation in opposite directions: both check their starting point, then
 * copy in blocks to a temporary name, flush, rename and compare sizes. List walks the folder that
 * the prefix names and turns paths back into keys, passing over temporary files. Test goes through
 * a write, a read and a delete with a small file of its own.
 */
#include "transfer/FolderTransport.h"

#include "core/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Guid.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Also the step at which a copy looks at pause and cancel and reports progress.
constexpr size_t kBlock = 1 << 20;
// Shared by CopyIntoPlace, which adds it, and List, which hides names ending in it; both must use
// the same text.
const char* const kTemporarySuffix = ".kestrivo-part";

std::string Reason(const std::error_code& AError) {
    return AError.message();
}

// Copies in blocks, obeying the control; the target is created new (the
// caller's temporary name). Throws TTransferCancelled or TTransferError.
void CopyControlled(const fs::path& AFrom, const fs::path& ATo, const TTransferControl& AControl,
                    const std::string& AWhat) {
    std::ifstream in(AFrom, std::ios::binary);
    if (!in) {
        throw TTransferError(AWhat + ": kaynak dosya açılamadı: " + AFrom.string());
    }
    std::ofstream out(ATo, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw TTransferError(AWhat + ": hedefte dosya oluşturulamadı: " + ATo.string());
    }
    std::string buffer(kBlock, '\0');
    uint64_t done = 0;
    const auto start = std::chrono::steady_clock::now();
    // The last block is usually short: read then sets the fail and end flags, but gcount still
    // gives the tail, which is written before the loop ends. An empty source gives 0 at once and
    // leaves an empty target.
    while (in) {
        // Cancelled is asked inside the pause as well, so a paused copy can still be cancelled.
        while (AControl.Paused && AControl.Paused() && !(AControl.Cancelled && AControl.Cancelled())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (AControl.Cancelled && AControl.Cancelled()) {
            throw TTransferCancelled();
        }
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) {
            break;
        }
        out.write(buffer.data(), got);
        if (!out) {
            throw TTransferError(AWhat +
                                 ": hedefe yazılamadı (disk dolu ya da yazma izni yok): " + ATo.string());
        }
        done += static_cast<uint64_t>(got);
        if (AControl.Progress) {
            AControl.Progress(done);
        }
        if (AControl.BytesPerSecond > 0) {
            // Hold until the average since the start is back under the limit.
            const auto due =
                start +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(done) / static_cast<double>(AControl.BytesPerSecond)));
            // With a limit of 524288 bytes a second, the first block of 1048576 bytes is due 2
            // seconds after the start. A time already past returns at once, so a slow disk is not
            // delayed further.
            std::this_thread::sleep_until(due);
        }
    }
    // Only bad() means a real read error; the end of the file also sets the fail flag and is
    // normal.
    if (in.bad()) {
        throw TTransferError(AWhat + ": kaynak dosya okunamadı: " + AFrom.string());
    }
    // Buffered bytes may fail only when they are flushed or closed, so the stream is checked after
    // both.
    out.flush();
    out.close();
    if (!out) {
        throw TTransferError(AWhat + ": hedefe yazılamadı (disk dolu ya da yazma izni yok): " + ATo.string());
    }
}

// Copies through a temporary name beside the target, flushed before the
// rename; on any failure the temporary file goes and the target is untouched.
void CopyIntoPlace(const fs::path& AFrom, const fs::path& ATo, const TTransferControl& AControl,
                   const std::string& AWhat) {
    std::error_code error;
    fs::create_directories(ATo.parent_path(), error);
    if (error) {
        throw TTransferError(AWhat + ": klasör oluşturulamadı: " + ATo.parent_path().string() + ": " +
                             Reason(error));
    }
    fs::path temporary = ATo;
    temporary += kTemporarySuffix;
    try {
        CopyControlled(AFrom, temporary, AControl, AWhat);
        // The data reaches the disk before the rename, so the final name does not come to stand
        // for contents that a power cut could still lose. The folder is flushed afterwards to keep
        // the rename itself.
        platform::FlushFile(temporary);
        fs::rename(temporary, ATo, error);
        if (error) {
            throw TTransferError(AWhat + ": dosya yerine konamadı: " + ATo.string() + ": " + Reason(error));
        }
        platform::FlushFolderOf(ATo);
    } catch (const TTransferError&) {
        fs::remove(temporary, error);
        throw;
    } catch (const std::exception& e) {
        fs::remove(temporary, error);
        throw TTransferError(AWhat + ": " + e.what());
    }
    const auto copied = fs::file_size(ATo, error);
    const auto original = fs::file_size(AFrom, error);
    // A file_size that fails returns the largest possible value. If only the first call fails, the
    // second clears the error, but the sizes still differ and the copy is rejected.
    if (error || copied != original) {
        fs::remove(ATo, error);
        throw TTransferError(AWhat + ": kopyanın boyutu kaynakla aynı değil: " + ATo.string());
    }
}

} // namespace

TFolderTransport::TFolderTransport(const TDestination& ADestination) : FDestination(ADestination) {}

fs::path TFolderTransport::PathOf(const std::string& AKey) const {
    return PathFromUtf8(FDestination.Path) / PathFromUtf8(AKey);
}

std::string TFolderTransport::Location(const std::string& AKey) const {
    return PathOf(AKey).string();
}

void TFolderTransport::Put(const fs::path& ALocalFile, const std::string& AKey,
                           const TTransferControl& AControl) {
    std::error_code error;
    // CopyIntoPlace creates missing parent folders, so without this check an absent root, such as
    // an unmounted share, would be created and filled as an ordinary folder.
    if (!fs::is_directory(PathFromUtf8(FDestination.Path), error)) {
        throw TTransferError("Hedef klasör bulunamadı ya da erişilemiyor: " + FDestination.Path);
    }
    CopyIntoPlace(ALocalFile, PathOf(AKey), AControl, "Klasöre kopyalanamadı");
}

void TFolderTransport::Get(const std::string& AKey, const fs::path& ALocalFile,
                           const TTransferControl& AControl) {
    std::error_code error;
    if (!fs::is_regular_file(PathOf(AKey), error)) {
        throw TTransferError("Hedefte dosya bulunamadı: " + PathOf(AKey).string());
    }
    CopyIntoPlace(PathOf(AKey), ALocalFile, AControl, "Hedeften alınamadı");
}

std::vector<TRemoteObject> TFolderTransport::List(const std::string& AKeyPrefix) {
    std::vector<TRemoteObject> objects;
    const fs::path root = PathFromUtf8(FDestination.Path);
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        throw TTransferError("Hedef klasör bulunamadı ya da erişilemiyor: " + FDestination.Path);
    }
    // Only the folder the prefix names is read: a share may hold much else.
    const size_t slash = AKeyPrefix.rfind('/');
    const std::string folderKey = slash == std::string::npos ? std::string() : AKeyPrefix.substr(0, slash);
    const fs::path folder = folderKey.empty() ? root : root / PathFromUtf8(folderKey);
    // A folder that does not exist yet means that nothing is stored under the prefix, so the
    // answer is an empty list and not an error.
    if (!fs::is_directory(folder, error)) {
        return objects;
    }
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        // Keys are relative to the root and use forward slashes on every platform, so a listed key
        // can be passed back to Get or Remove.
        std::string key = PathToUtf8(it->path().lexically_relative(root));
        std::replace(key.begin(), key.end(), '\\', '/');
        if (!StartsWith(key, AKeyPrefix) || EndsWith(key, kTemporarySuffix)) {
            continue;
        }
        objects.push_back({key, static_cast<int64_t>(it->file_size(error))});
    }
    if (error) {
        throw TTransferError("Hedef klasör okunamadı: " + folder.string() + ": " + Reason(error));
    }
    return objects;
}

// The status is taken without following links, so a link to a folder is not refused as a folder
// and only the link is removed. A file that is already gone is no error, because fs::remove then
// reports none.
void TFolderTransport::Remove(const std::string& AKey) {
    std::error_code error;
    // Only a file is ours to remove: a folder under that name is someone else's.
    if (fs::is_directory(fs::symlink_status(PathOf(AKey), error))) {
        throw TTransferError("Hedefteki yedek silinemedi: " + PathOf(AKey).string() +
                             ": bir dosya değil, klasör");
    }
    fs::remove(PathOf(AKey), error);
    if (error) {
        throw TTransferError("Hedefteki dosya silinemedi: " + PathOf(AKey).string() + ": " + Reason(error));
    }
}

void TFolderTransport::Test() {
    std::error_code error;
    if (!fs::is_directory(PathFromUtf8(FDestination.Path), error)) {
        throw TTransferError("Hedef klasör bulunamadı ya da erişilemiyor: " + FDestination.Path);
    }
    const std::string probe = "kestrivo-test-" + platform::NewGuidString().substr(1, 8) + ".txt";
    const std::string content = "Kestrivo hedef denemesi\n";
    const fs::path path = PathFromUtf8(FDestination.Path) / probe;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        // Closed before the check so that a write held back in the buffer shows its failure here.
        out.close();
        if (!out) {
            fs::remove(path, error);
            throw TTransferError("Hedef klasöre yazılamadı (yazma izni yok ya da disk dolu): " +
                                 FDestination.Path);
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Windows does not delete a file that this stream still holds open. The removal comes before
    // the comparison, so the test file goes even when its contents came back different.
    in.close();
    fs::remove(path, error);
    if (back != content) {
        throw TTransferError("Hedef klasöre yazılan deneme dosyası aynı okunamadı: " + FDestination.Path);
    }
    if (error) {
        throw TTransferError("Hedef klasördeki deneme dosyası silinemedi: " + path.string() + ": " +
                             Reason(error));
    }
}
