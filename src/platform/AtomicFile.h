#pragma once
// The files the program keeps: replaced in one step, never left half written,
// damaged ones moved aside instead of overwritten, and the leftovers of
// interrupted saves cleared away.

#include <filesystem>
#include <string_view>

namespace platform {

// Replaces the file's content as one step: the bytes go to a temporary file in
// the same folder ("<name>.tmp-<random>"), which is flushed and then renamed
// over the old file, so a crash leaves either the old or the new content,
// never half of one; the folder is flushed after the rename. With ownerOnly
// the file is readable by its owner alone (mode 0600 on POSIX; on Windows the
// user's profile folders already are); otherwise it gets the mode the umask
// gives. The folder must exist. Throws std::runtime_error with the system's
// reason; a failed save removes its temporary file.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly);

// The same, but never replaces an existing file: false when one is already at
// the path (made by another process meanwhile), which is then left alone.
bool CreateFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly);

// Removes the temporary files that interrupted saves of this file left in its
// folder ("<name>.tmp-*"): those no writer holds any more (on Windows also
// only once they are a minute old, since a writer lets go of its file just
// before the rename). Errors are ignored; the next open tries again.
void RemoveStaleTemporaryFiles(const std::filesystem::path& path);

// Moves the file to `aside`, or, when something is already there, to
// "<aside>-2", "<aside>-3", … : an earlier copy is never replaced, even by
// another process doing the same. Returns the path used; throws
// std::runtime_error when the file cannot be moved.
std::filesystem::path MoveFileAside(const std::filesystem::path& path, const std::filesystem::path& aside);

// Creates the folder and its missing parents; the folders made here are open
// to their owner alone (0700 on POSIX; on Windows a protected access list
// that lets in only the user running the program, inherited by what is made
// inside). Folders already there are left as they are. Throws
// std::runtime_error with the system's reason.
void CreatePrivateFolders(const std::filesystem::path& folder);

// Creates the file empty (an existing one is emptied), readable and writable
// by its owner alone as above, so a tool that then writes into it leaves the
// data private from the first byte. Throws std::runtime_error with the
// system's reason.
void CreatePrivateFile(const std::filesystem::path& path);

// Puts the file's content on the disk (a copy made with ordinary writes,
// before it is renamed into place); throws std::runtime_error with the
// system's reason when the system cannot.
void FlushFile(const std::filesystem::path& path);
// Puts the folder's entries (a rename inside it) on the disk as far as the
// file system allows; never throws.
void FlushFolderOf(const std::filesystem::path& path);

} // namespace platform
