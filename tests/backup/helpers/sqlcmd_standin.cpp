// A stand-in for Microsoft's sqlcmd, started by the backup tests in place of
// the real client. It appends to the file named by KESTRIVO_STANDIN_RECORD its
// arguments (program name left out), SQLCMDPASSWORD and its working folder;
// with KESTRIVO_STANDIN_CREATE=1 it writes the file named in the statement
// after -Q (TO DISK = N'...'); with KESTRIVO_STANDIN_OUTPUT it copies that
// file into the file named after -o; it writes KESTRIVO_STANDIN_STDERR to its
// standard error and exits with KESTRIVO_STANDIN_EXIT (0 when unset). The Linux tests use a shell script that
// does the same.
#include "platform/Process.h"
#include "platform/SystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The file of "... TO DISK = N'<file>' WITH ...", apostrophes undoubled.
std::string BackupFileOf(const std::string& statement) {
    const std::string open = " TO DISK = N'";
    size_t start = statement.find(open);
    size_t end = statement.rfind("' WITH ");
    if (start == std::string::npos || end == std::string::npos || end < start + open.size()) {
        return std::string();
    }
    std::string literal = statement.substr(start + open.size(), end - start - open.size());
    std::string file;
    for (size_t i = 0; i < literal.size(); ++i) {
        file += literal[i];
        if (literal[i] == '\'' && i + 1 < literal.size() && literal[i + 1] == '\'') {
            ++i;
        }
    }
    return file;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    if (auto record = platform::GetEnv("KESTRIVO_STANDIN_RECORD"); record && !record->empty()) {
        std::ofstream out(FromUtf8(*record), std::ios::binary | std::ios::app);
        out << "argc=" << (args.empty() ? 0 : args.size() - 1) << "\n";
        for (size_t i = 1; i < args.size(); ++i) {
            out << "arg=" << args[i] << "\n";
        }
        if (auto password = platform::GetEnv("SQLCMDPASSWORD")) {
            out << "password=" << *password << "\n";
        } else {
            out << "password-unset\n";
        }
        out << "cwd=" << ToUtf8(std::filesystem::current_path()) << "\n";
        out << "end\n";
    }
    if (auto output = platform::GetEnv("KESTRIVO_STANDIN_OUTPUT"); output && !output->empty()) {
        for (size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == "-o") {
                std::ifstream in(FromUtf8(*output), std::ios::binary);
                std::ofstream out(FromUtf8(args[i + 1]), std::ios::binary | std::ios::trunc);
                out << in.rdbuf();
                if (!out) {
                    return 2;
                }
            }
        }
    }
    if (platform::GetEnv("KESTRIVO_STANDIN_CREATE").value_or("") == "1") {
        for (size_t i = 1; i + 1 < args.size(); ++i) {
            // Only a BACKUP statement names a file; a check or a listing writes none.
            const std::string file = args[i] == "-Q" ? BackupFileOf(args[i + 1]) : std::string();
            if (!file.empty()) {
                std::ofstream bak(FromUtf8(file), std::ios::binary | std::ios::trunc);
                bak << "KESTRIVO STAND-IN BACKUP\n";
                if (!bak) {
                    return 2;
                }
            }
        }
    }
    if (auto error = platform::GetEnv("KESTRIVO_STANDIN_STDERR"); error && !error->empty()) {
        std::fputs((*error + "\n").c_str(), stderr);
    }
    return std::atoi(platform::GetEnv("KESTRIVO_STANDIN_EXIT").value_or("0").c_str());
}
