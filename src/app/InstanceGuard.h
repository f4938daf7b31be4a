#pragma once
// The program's single-instance guard, kept in the base folder so that every
// copy working on the same Config meets it (the window, run, run-due, task
// changes), and who holds it, for the copies it turns away.

#include "core/DateTimeUtils.h"
#include "platform/SingleInstance.h"

#include <memory>
#include <string>

// "<base>Config/Kestrivo.lock"
std::string InstanceLockFile(const std::string& ABasePath);

// What kind of copy holds the guard.
inline constexpr const char* kHolderWindow = "window";
inline constexpr const char* kHolderCommand = "command";

// Takes the guard of ABasePath, writing AKind and the current time into it.
std::unique_ptr<platform::TSingleInstance> TakeInstanceGuard(const std::string& ABasePath,
                                                             const std::string& AKind);

struct TGuardHolder {
    std::string Kind;    // kHolderWindow, kHolderCommand, or empty when unknown
    TDateTime Since = 0; // when it took the guard; 0 when unknown
};

// The holder the guard's file names (only meaningful while it is held).
TGuardHolder ReadGuardHolder(const std::string& ABasePath);
