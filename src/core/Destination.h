#pragma once
// A place off the machine, or on another disk, that a task's backup files are
// copied to after each run: S3-compatible object storage, an SFTP server or a
// folder (a local path or a network share). Kept in config.json's
// "destinations" list; tasks refer to them by ID.

#include <cstdint>
#include <string>

enum class TDestinationKind : uint8_t { S3, Sftp, Folder };

// "s3", "sftp", "folder": the kind's name in config.json and on the command line.
const char* DestinationKindKey(TDestinationKind AKind);
// The kind of a key (ASCII letters without regard to case); false when none has it.
bool ParseDestinationKindKey(const std::string& AText, TDestinationKind& AKind);
// "S3 uyumlu depolama", "SFTP sunucusu", "Klasör": the kind as the user reads it.
std::string DestinationKindText(TDestinationKind AKind);

struct TDestination {
    std::string ID;   // a GUID, what tasks refer to
    std::string Name; // unique among destinations, ignoring case; what the user calls it
    TDestinationKind Kind = TDestinationKind::Folder;

    // S3-compatible storage.
    std::string Endpoint; // "https://s3.eu-central-1.amazonaws.com", "http://127.0.0.1:7480"
    std::string Region;   // "us-east-1" when empty
    std::string Bucket;
    std::string Prefix; // folder-like start of every key, without a leading or trailing '/'; may be empty
    std::string AccessKey;
    std::string Secret;    // plain in memory only; protected in config.json
    bool PathStyle = true; // "endpoint/bucket/key" rather than "bucket.endpoint/key"
    // Each part carries its Content-MD5 and its SHA-256 for the server to
    // check; off for S3-compatibles that reject the extra headers.
    bool Checksums = true;

    // SFTP.
    std::string Host;
    int32_t Port = 22;
    std::string User;
    std::string Password;      // plain in memory only; protected in config.json
    std::string KeyFile;       // a private key file, used instead of the password when set
    std::string KeyPassphrase; // the key file's; protected in config.json
    std::string HostKey;       // the server's pinned key, "SHA256:<base64>"; empty until accepted

    // SFTP's remote folder, the folder kind's local path or share.
    std::string Path;

    bool operator==(const TDestination&) const = default;
};

// Where a run's file goes under a destination's prefix or folder:
// "<task>/<file name>", the task's name made one safe path segment (no
// separators, no "." or "..", no characters Windows refuses in names).
std::string DestinationObjectKey(const std::string& ATaskName, const std::string& AFileName);
// The start of every key of a task's files, "<task>/".
std::string DestinationTaskPrefix(const std::string& ATaskName);

// Where the destination points, for logs, mail and cards, without secrets:
// "s3://bucket/prefix", "sftp://user@host:port/path", the folder's path.
std::string DestinationLocationText(const TDestination& ADestination);

// What is missing or wrong for the destination's kind, in the program's
// words; empty when it can be used.
std::string DestinationProblem(const TDestination& ADestination);
