#pragma once
// What the storage page and the dashboard say about each destination, worked
// out from the run journal: the copies there that are still ours (those of
// runs whose files retention has not deleted), their bytes, and the newest
// upload with its outcome.

#include "backup/RunJournal.h"
#include "core/DateTimeUtils.h"
#include "core/Destination.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TDestinationFigures {
    size_t Objects = 0; // files copied there, counted once per key
    int64_t Bytes = 0;  // their sizes together
    // The end of the newest run that copied there; 0 when none has.
    TDateTime LastUpload = 0;
    bool LastFailed = false; // a copy of that run did not get there
    std::string LastError;   // the first such copy's reason
};

// By destination ID.
using TDestinationFigureMap = std::map<std::string, TDestinationFigures>;

// From the journal's backup and retention records, in any order. A copy
// counts while its file is not named by a retention record of its run; a
// failed copy adds nothing but can be the last upload.
TDestinationFigureMap ComputeDestinationFigures(const std::vector<TJournalRecord>& ARecords);
// The same from the whole journal; raises EKestrivoError when it cannot be read.
TDestinationFigureMap ReadDestinationFigures(const TRunJournal& AJournal);

// "S3", "SFTP", "Klasör": the short kind a card's badge shows.
std::string DestinationKindBadge(TDestinationKind AKind);

// One destination's card on the storage page; never a secret.
struct TDestinationCardText {
    std::string Badge; // DestinationKindBadge
    std::string Name;
    std::string Location; // DestinationLocationText
    std::string Used;     // "3 dosya · 1,20 GB", "Henüz yüklenen dosya yok"
    std::string
        Last; // "Son yükleme: 15.12.2026 02:00 · Başarılı", "… · Başarısız: <reason>", "Son yükleme: -"
    bool LastFailed = false;
};
TDestinationCardText DestinationCardText(const TDestination& ADestination,
                                         const TDestinationFigures& AFigures,
                                         const TFormatSettings& ASettings = UserFormatSettings());

// The destinations together, for the dashboard: only those still stored.
struct TDestinationTotals {
    size_t Count = 0;   // destinations stored
    size_t Healthy = 0; // whose last upload got there
    int64_t Bytes = 0;  // used at all of them
    TDateTime LastUpload = 0;
    bool LastFailed = false; // the newest upload anywhere failed somewhere
    int HealthyShare = 0;    // Healthy of Count in percent
    std::string UsedText;    // "Hedef: 2   Kullanılan: 1,20 GB", "Hedef yok"
    std::string LastText;    // "Son yükleme: 15.12.2026 02:00", "… (başarısız)", "Son yükleme: -"
};
TDestinationTotals SumDestinationFigures(const std::vector<TDestination>& ADestinations,
                                         const TDestinationFigureMap& AFigures,
                                         const TFormatSettings& ASettings = UserFormatSettings());
