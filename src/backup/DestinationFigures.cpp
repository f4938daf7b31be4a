/*
 * Turns journal records into storage figures per destination and then into display text.
 * ReadDestinationFigures gathers the records, and ComputeDestinationFigures first collects what
 * retention deleted and then walks the backup runs. The resulting map, keyed by destination ID,
 * feeds both the card of one destination and the totals over the listed ones. A LastUpload of 0
 * stands for no upload throughout the display code.
 */
#include "backup/DestinationFigures.h"

#include "backup/StorageFigures.h"

#include <set>
#include <utility>

namespace {

struct TCopy {
    int64_t Size = 0;
    TDateTime End = 0;
};

} // namespace

TDestinationFigureMap ComputeDestinationFigures(const std::vector<TJournalRecord>& ARecords) {
    // The files retention has deleted, by run: their copies are no longer counted.
    std::set<std::pair<std::string, std::string>> deleted;
    for (const TJournalRecord& record : ARecords) {
        if (record.Kind == kRetentionKind) {
            for (const TBackupFileRecord& file : record.Files) {
                // The pair matters because two runs may record the same path; a deletion in one
                // must not hide the other's file.
                deleted.emplace(record.DeletedRunID, file.Path);
            }
        }
    }
    TDestinationFigureMap figures;
    // Per destination and key the newest copy: a key copied again replaces the object there.
    std::map<std::string, std::map<std::string, TCopy>> copies;
    for (const TJournalRecord& record : ARecords) {
        if (record.Kind != "backup") {
            continue;
        }
        for (const TBackupFileRecord& file : record.Files) {
            // A deleted file still takes part in the last upload below; only its size and object
            // count are left out.
            const bool gone = deleted.count({record.RunID, file.Path}) != 0;
            for (const TUploadRecord& upload : file.Uploads) {
                if (upload.DestinationID.empty()) {
                    continue;
                }
                TDestinationFigures& figure = figures[upload.DestinationID];
                // A later run clears the state of earlier ones, and an older one changes nothing
                // here, so the runs need not be sorted by time.
                if (record.End > figure.LastUpload) {
                    figure.LastUpload = record.End;
                    figure.LastFailed = false;
                    figure.LastError.clear();
                }
                // Within the newest run one failure is enough: uploads that succeed, fail and
                // succeed leave LastFailed set, with the first error kept.
                if (record.End == figure.LastUpload && !upload.Error.empty() && !figure.LastFailed) {
                    figure.LastFailed = true;
                    figure.LastError = upload.Error;
                }
                if (!upload.Error.empty() || gone) {
                    continue;
                }
                TCopy& copy = copies[upload.DestinationID][upload.Key];
                // Sizes 100 and then 150 under one key count as one object of 150 bytes. With
                // equal times the later record in the list wins.
                if (copy.End <= record.End) {
                    copy = TCopy{upload.Size, record.End};
                }
            }
        }
    }
    for (const auto& [id, keys] : copies) {
        TDestinationFigures& figure = figures[id];
        for (const auto& [key, copy] : keys) {
            ++figure.Objects;
            figure.Bytes += copy.Size;
        }
    }
    return figures;
}

TDestinationFigureMap ReadDestinationFigures(const TRunJournal& AJournal) {
    std::vector<TJournalRecord> records = AJournal.ReadNewest(0).Records;
    // The deletions can go at the end of the list, as they are collected in a pass of their own
    // before a copy is counted.
    std::vector<TJournalRecord> deletions = AJournal.ReadNewest(0, {}, 0, kRetentionKind).Records;
    records.insert(records.end(), std::make_move_iterator(deletions.begin()),
                   std::make_move_iterator(deletions.end()));
    return ComputeDestinationFigures(records);
}

std::string DestinationKindBadge(TDestinationKind AKind) {
    switch (AKind) {
    case TDestinationKind::S3:
        return "S3";
    case TDestinationKind::Sftp:
        return "SFTP";
    case TDestinationKind::Folder:
        return "Klasör";
    }
    // Reached only by a value outside the enum.
    return "Klasör";
}

namespace {

std::string FirstLine(const std::string& AText) {
    const size_t end = AText.find('\n');
    // Keeps an error of several lines from spreading over the card.
    return end == std::string::npos ? AText : AText.substr(0, end);
}

} // namespace

TDestinationCardText DestinationCardText(const TDestination& ADestination,
                                         const TDestinationFigures& AFigures,
                                         const TFormatSettings& ASettings) {
    TDestinationCardText card;
    card.Badge = DestinationKindBadge(ADestination.Kind);
    card.Name = ADestination.Name;
    card.Location = DestinationLocationText(ADestination);
    // This text and the last upload are independent: when all uploads failed there are no files,
    // yet a last upload with its error is shown.
    card.Used = AFigures.Objects == 0 ? std::string("Henüz yüklenen dosya yok")
                                      : std::to_string(AFigures.Objects) + " dosya · " +
                                            FormatFileSize(AFigures.Bytes, ASettings);
    if (AFigures.LastUpload == 0) {
        card.Last = "Son yükleme: -";
    } else {
        card.Last = "Son yükleme: " + FormatDateTime("dd.mm.yyyy hh:nn", AFigures.LastUpload) + " · " +
                    (AFigures.LastFailed ? "Başarısız: " + FirstLine(AFigures.LastError) : "Başarılı");
    }
    card.LastFailed = AFigures.LastFailed;
    return card;
}

TDestinationTotals SumDestinationFigures(const std::vector<TDestination>& ADestinations,
                                         const TDestinationFigureMap& AFigures,
                                         const TFormatSettings& ASettings) {
    TDestinationTotals totals;
    totals.Count = ADestinations.size();
    for (const TDestination& destination : ADestinations) {
        auto found = AFigures.find(destination.ID);
        // A destination without figures still counts in Count, so it lowers the healthy share.
        // Figures of IDs not in the list are left out.
        if (found == AFigures.end()) {
            continue;
        }
        const TDestinationFigures& figure = found->second;
        totals.Bytes += figure.Bytes;
        if (figure.LastUpload != 0 && !figure.LastFailed) {
            ++totals.Healthy;
        }
        if (figure.LastUpload > totals.LastUpload) {
            totals.LastUpload = figure.LastUpload;
            // A newer upload replaces the flag: failed at time 10 and good at 12 ends as good.
            totals.LastFailed = figure.LastFailed;
        } else if (figure.LastUpload != 0 && figure.LastUpload == totals.LastUpload) {
            totals.LastFailed = totals.LastFailed || figure.LastFailed; // the same run, another destination
        }
    }
    totals.HealthyShare =
        SharePercent(static_cast<int64_t>(totals.Healthy), static_cast<int64_t>(totals.Count));
    totals.UsedText = totals.Count == 0 ? std::string("Hedef yok")
                                        : "Hedef: " + std::to_string(totals.Count) +
                                              "   Kullanılan: " + FormatFileSize(totals.Bytes, ASettings);
    if (totals.LastUpload == 0) {
        totals.LastText = "Son yükleme: -";
    } else {
        totals.LastText = "Son yükleme: " + FormatDateTime("dd.mm.yyyy hh:nn", totals.LastUpload) +
                          (totals.LastFailed ? " (başarısız)" : "");
    }
    return totals;
}
