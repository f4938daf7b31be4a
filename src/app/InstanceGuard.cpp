/*
 * Writes the guard's text as two lines, the holder's kind and the whole seconds since the
 * TDateTime epoch, and parses the same two lines back for a copy that finds the guard taken.
 */
#include "app/InstanceGuard.h"

#include "core/AppPaths.h"
#include "core/StrUtils.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kSecondsPerDay = 86400.0;

} // namespace

std::string InstanceLockFile(const std::string& ABasePath) {
    return JoinAppPath(ABasePath, "Config\\Kestrivo.lock");
}

std::unique_ptr<platform::TSingleInstance> TakeInstanceGuard(const std::string& ABasePath,
                                                             const std::string& AKind) {
    // Whole seconds of the clock: no decimal point, so no locale can misread it.
    const long long since = std::llround(Now() * kSecondsPerDay);
    return std::make_unique<platform::TSingleInstance>(InstanceLockFile(ABasePath),
                                                       AKind + "\n" + std::to_string(since) + "\n");
}

TGuardHolder ReadGuardHolder(const std::string& ABasePath) {
    TGuardHolder holder;
    const std::string text = platform::TSingleInstance::HolderText(InstanceLockFile(ABasePath));
    const size_t lineEnd = text.find('\n');
    // Text without a line end, such as an empty one, leaves both fields unknown.
    if (lineEnd == std::string::npos) {
        return holder;
    }
    holder.Kind = text.substr(0, lineEnd);
    const std::string rest = Trim(text.substr(lineEnd + 1));
    char* end = nullptr;
    const long long since = std::strtoll(rest.c_str(), &end, 10);
    // The whole second line must be a positive number; otherwise Since stays 0 while Kind is kept.
    if (end != rest.c_str() && *end == '\0' && since > 0) {
        // Back from seconds to days: 3888000000 becomes 45000.0.
        holder.Since = static_cast<TDateTime>(since) / kSecondsPerDay;
    }
    return holder;
}
