#pragma once
// The application's base folder (where Config, Logs and Backups live) and
// paths below it.

#include <string>

// Absolute form of the path ("." and ".." resolved) with exactly one
// trailing path delimiter.
std::string NormalizeDirectory(const std::string& path);

// True when the folder holds the project's main source file (Kestrivo.cmake)
// or a subfolder named "Source": a development tree.
bool IsProjectRoot(const std::string& folder);

// The base-folder walk, starting at the folder that holds the executable.
std::string ResolveAppBasePath(const std::string& executableFolder);

// The walk, then the writable check: the folder the walk finds, or the
// per-user data folder when that one cannot be written or belongs to the
// package manager (an installed copy under /usr).
std::string ResolveWritableBasePath(const std::string& executableFolder);

// The base folder, worked out on the first call and kept; ends with a delimiter.
// When the folder the walk finds cannot be written (an installed copy under
// /usr or Program Files), the per-user data folder is used instead.
std::string GetAppBasePath();

// The base folder joined with a relative path ("Config\auth.json"); either
// delimiter may be used. An absolute path is returned unchanged; text that
// is not allowed in a path raises EKestrivoError.
std::string GetAppPath(const std::string& relative);

// Joins a folder and a relative path as GetAppPath does.
std::string JoinAppPath(const std::string& base, const std::string& relative);
