/*
 * Maps a destination's kind to the transport that serves it, with one build flag deciding whether
 * S3 and SFTP can be reached.
 */
#include "transfer/Transport.h"

#include "platform/Process.h"
#include "transfer/FolderTransport.h"
#ifdef KESTRIVO_CURL_TRANSFER
#include "transfer/S3Transport.h"
#include "transfer/SftpTransport.h"
#endif

TTransferCancelled::TTransferCancelled() : TTransferError("Aktarım iptal edildi.") {}

// The fingerprint is also kept apart from the message, so a caller need not parse it out.
THostKeyUnknown::THostKeyUnknown(const std::string& AFingerprint)
    : TTransferError("Sunucunun anahtarı henüz onaylanmadı: " + AFingerprint), FFingerprint(AFingerprint) {}

bool TransportAvailable(TDestinationKind AKind) {
#ifdef KESTRIVO_CURL_TRANSFER
    (void)AKind;
    // Must agree with the cases in MakeTransport, which throws for a kind it does not handle.
    return true;
#else
    return AKind == TDestinationKind::Folder;
#endif
}

std::unique_ptr<TDestinationTransport> MakeTransport(const TDestination& ADestination) {
    switch (ADestination.Kind) {
    case TDestinationKind::Folder:
        return std::make_unique<TFolderTransport>(ADestination);
#ifdef KESTRIVO_CURL_TRANSFER
    case TDestinationKind::S3:
        return std::make_unique<TS3Transport>(ADestination);
    case TDestinationKind::Sftp:
        return std::make_unique<TSftpTransport>(ADestination);
#else
    // Without curl, both leave the switch and reach the throw below.
    case TDestinationKind::S3:
    case TDestinationKind::Sftp:
        break;
#endif
    }
    throw TTransferError(DestinationKindText(ADestination.Kind) + " bu yapıda kullanılamıyor.");
}

TTransferControl RunTransferControl() {
    TTransferControl control;
    // Captures nothing and asks afresh on each call, so copies of the control stay valid. Progress
    // stays empty; calling it unchecked would throw std::bad_function_call.
    control.Cancelled = [] { return platform::ToolsCancelled(); };
    control.Paused = [] { return platform::ToolsPaused(); };
    return control;
}
