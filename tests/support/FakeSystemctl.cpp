/*
 * Writes a small shell script that answers like systemctl and appends one line to a file beside it
 * at every start. Counting that file's newlines gives the number of starts, so the count lives on
 * disk and needs no channel back from the child process.
 */
#include "support/FakeSystemctl.h"

#include <algorithm>

namespace testing_support {

TFakeSystemctl::TFakeSystemctl() {
    // One block per unit named after "--", an empty line after each, as systemctl prints them.
    WriteFileBytes(
        FDir / "systemctl",
        "#!/bin/sh\n"
        "echo started >> '" +
            FDir.Utf8() +
            "/starts'\n"
            "past=0\n"
            "for a in \"$@\"; do\n"
            "  if [ $past = 1 ]; then\n"
            "    case \"$a\" in\n"
            "      redis-server.service) printf 'LoadState=loaded\\nActiveState=active\\n"
            "Description=Advanced key-value store\\nExecStart={ path=/usr/bin/redis-server ; "
            "argv[]=/usr/bin/redis-server /etc/redis/redis.conf ; }\\n\\n' ;;\n"
            "      *) printf 'LoadState=not-found\\nActiveState=inactive\\nDescription=%s\\n\\n' \"$a\" ;;\n"
            "    esac\n"
            "  fi\n"
            "  [ \"$a\" = -- ] && past=1\n"
            "done\n"
            "exit 0\n");
    // Replaces the mode with read, write and execute for the owner, so the script can be started
    // by its path.
    std::filesystem::permissions(FDir / "systemctl", std::filesystem::perms::owner_all);
}

std::string TFakeSystemctl::Script() const {
    return FDir.Utf8() + "/systemctl";
}

size_t TFakeSystemctl::Starts() const {
    std::error_code ec;
    // The script makes this file at its first start, so a missing file means zero.
    if (!std::filesystem::exists(FDir / "starts", ec)) {
        return 0;
    }
    std::string text = ReadFileBytes(FDir / "starts");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace testing_support
