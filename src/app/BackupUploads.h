#pragma once
// The run's upload step: after a successful backup, each kept file is copied
// to each of the task's destinations; what each copy did goes into the file's
// record (the journal and the mail tell it). A destination that fails leaves
// the run a warning; with no local copy kept it fails the run, and the
// local file of a copy that failed stays where it is.

#include "core/CommonTypes.h"
#include "core/Destination.h"

#include <cstdint>
#include <string>
#include <vector>

class TConfigManager;

// The general settings of the "Bant Genişliği Ayarları" group, for uploads
// and downloads alike: whether a limit is on ("true"/"false"), the limit
// (a whole number) and its unit ("KB/sn" or "MB/sn").
inline constexpr const char* kUploadLimitOnSetting = "UploadLimitOn";
inline constexpr const char* kUploadLimitSetting = "UploadLimit";
inline constexpr const char* kUploadLimitUnitSetting = "UploadLimitUnit";
inline constexpr const char* kDownloadLimitOnSetting = "DownloadLimitOn";
inline constexpr const char* kDownloadLimitSetting = "DownloadLimit";
inline constexpr const char* kDownloadLimitUnitSetting = "DownloadLimitUnit";

// The limit in bytes a second from the three settings' texts; 0 (none) while
// the limit is off, and for a value that is no whole number above 0.
uint64_t BandwidthBytesPerSecond(const std::string& AOn, const std::string& AValue, const std::string& AUnit);
// The stored upload (AUpload) or download limit.
uint64_t BandwidthLimit(const TConfigManager& AConfig, bool AUpload);

// Copies the files of a successful, uncancelled run (AResult.Files) to the
// destinations, in order, each through its transport, within
// ABytesPerSecond (0: no limit), and records each copy in its file's
// Uploads. A cancel during a copy ends the run as cancelled. With
// AKeepLocal false, a file whose copies all succeeded is removed here
// (LocalKept false); when any copy failed the run fails, and what stays is
// said in its error. Every failure is logged.
void UploadRunFiles(const std::string& ATaskName, const std::vector<TDestination>& ADestinations,
                    bool AKeepLocal, uint64_t ABytesPerSecond, TBackupResult& AResult);
