/*
 * Finds a server's TCP port without asking its sockets, from its command line or from the
 * configuration files that command line leads to. Both entry points are driven by a TPortSources,
 * which names the options, keys, sections and files to look at, and both return 0 when no usable
 * port turns up. Option lookup and number parsing are shared. Configuration files go through one
 * TConfigReader, which keeps its result from file to file, so the order of reading decides which
 * setting wins.
 */
#include "discovery/ServerPorts.h"

#include "core/StrUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// A port number at the start of the text (quotes allowed), or 0.
int32_t ParsePort(std::string_view text) {
    std::string value = Trim(text);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        value.erase(0, 1);
    }
    int32_t port = 0;
    size_t i = 0;
    // The check on port stops the loop once the value passes 65535, so a long run of digits cannot
    // overflow: 999999 stops at 99999 and yields 0. Text after the digits is ignored, so "5433 #
    // main" gives 5433.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && port <= 65535; ++i) {
        port = port * 10 + (value[i] - '0');
    }
    return i > 0 && port >= 1 && port <= 65535 ? port : 0;
}

// The value an option gives: "-p 5433" (next argument), "--port=5433", and for
// a one-letter option "-p5433" too. Empty when the option is not there.
std::vector<std::string> OptionValues(const std::vector<std::string>& args, const std::string& option) {
    std::vector<std::string> values;
    bool shortOption = option.size() == 2 && option[0] == '-';
    bool assignment = !option.empty() && option.back() == '=';
    // Starts at 1 because argument 0 is the program itself.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (assignment) {
            if (StartsWith(a, option)) {
                values.push_back(a.substr(option.size()));
            }
        } else if (a == option && i + 1 < args.size()) {
            values.push_back(args[i + 1]);
        } else if (StartsWith(a, option + "=")) {
            // Must come before the one-letter case: "-p=5433" would otherwise yield "=5433", which
            // ParsePort turns into 0.
            values.push_back(a.substr(option.size() + 1));
        } else if (shortOption && StartsWith(a, option) && a.size() > 2) {
            values.push_back(a.substr(2));
        }
    }
    return values;
}

class TConfigReader {
public:
    // Keeps a reference, so the sources must outlive the reader.
    TConfigReader(const TPortSources& sources) : FSources(sources) {}

    // Reads one file; a later setting overrides an earlier one.
    void Read(const fs::path& file, int depth = 0) {
        std::error_code ec;
        // The depth limit ends files that include each other; the file first asked for has depth
        // 0, and includes are followed down to depth 4.
        if (depth > 4 || !fs::is_regular_file(file, ec)) {
            return;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return;
        }
        FAnyRead = true;
        // With no sections listed, every setting counts; otherwise nothing counts until a listed
        // header appears. Each included file starts afresh here.
        bool sectionCounts = FSources.ConfigSections.empty();
        std::string line;
        while (std::getline(in, line)) {
            std::string text = Trim(line);
            if (text.empty() || text[0] == '#' || text[0] == ';') {
                continue;
            }
            if (text[0] == '[') {
                // For "[mysqld]" the bracket is at 7, so 6 characters are taken. Without a closing
                // bracket the count becomes huge and the rest of the line is the name.
                std::string section = Trim(text.substr(1, text.find(']') - 1));
                sectionCounts = FSources.ConfigSections.empty() ||
                                std::any_of(FSources.ConfigSections.begin(), FSources.ConfigSections.end(),
                                            [&](const std::string& s) { return SameTextAscii(s, section); });
                continue;
            }
            // Tested before "!include", which is a prefix of it. Both directives are followed
            // whatever the current section is.
            if (StartsWith(text, "!includedir")) {
                // Directory iteration has no fixed order; the sorted set makes it predictable
                // which file's setting comes last and wins.
                std::set<fs::path> files;
                for (const auto& entry : fs::directory_iterator(PathFromUtf8(Trim(text.substr(11))), ec)) {
                    if (EndsWith(PathToUtf8(entry.path()), ".cnf")) {
                        files.insert(entry.path());
                    }
                }
                for (const fs::path& f : files) {
                    Read(f, depth + 1);
                }
                continue;
            }
            if (StartsWith(text, "!include")) {
                Read(PathFromUtf8(Trim(text.substr(8))), depth + 1);
                continue;
            }
            if (!sectionCounts) {
                continue;
            }
            // The key ends at the first "=", blank or tab, so "port = 5433" and "port 5433" both
            // work. A key with nothing after it is skipped.
            size_t end = text.find_first_of("= \t");
            if (end == std::string::npos || !SameTextAscii(text.substr(0, end), FSources.ConfigKey)) {
                continue;
            }
            std::string value = Trim(text.substr(end));
            if (!value.empty() && value[0] == '=') {
                value = Trim(value.substr(1));
            }
            // An unusable value leaves the port found earlier in place.
            if (int32_t port = ParsePort(value)) {
                FPort = port;
            }
        }
    }

    bool AnyRead() const { return FAnyRead; }
    int32_t Port() const { return FPort; }

private:
    const TPortSources& FSources;
    bool FAnyRead = false;
    int32_t FPort = 0;
};

} // namespace

int32_t PortFromCommandLine(const std::vector<std::string>& AArguments, const TPortSources& ASources) {
    // The order of the options outranks the order of the arguments; a value that is no valid port
    // is passed over.
    for (const std::string& option : ASources.Options) {
        for (const std::string& value : OptionValues(AArguments, option)) {
            if (int32_t port = ParsePort(value)) {
                return port;
            }
        }
    }
    if (ASources.AddressInTitle) {
        // The title may be one argument holding blanks: "redis-server 127.0.0.1:6380".
        for (size_t i = 0; i < AArguments.size(); ++i) {
            for (const std::string& word : SplitString(AArguments[i], " ")) {
                size_t colon = word.rfind(':');
                // Skips argument 0 when it is a single word, the bare program name. The last colon
                // is used, so an IPv6 address such as "[::1]:6380" still gives 6380, and only
                // digits may follow it.
                if ((i > 0 || word != AArguments[0]) && colon != std::string::npos &&
                    colon + 1 < word.size() &&
                    word.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
                    if (int32_t port = ParsePort(word.substr(colon + 1))) {
                        return port;
                    }
                }
            }
        }
    }
    return 0;
}

int32_t PortFromConfiguration(const std::vector<std::string>& AArguments, const TPortSources& ASources) {
    if (ASources.ConfigKey.empty()) {
        return 0;
    }
    // Collected in reading order: option files, then arguments with the suffix, then data folder
    // files. A port in a later file replaces one from an earlier file.
    std::vector<fs::path> files;
    for (const std::string& option : ASources.ConfigOptions) {
        for (const std::string& value : OptionValues(AArguments, option)) {
            files.push_back(PathFromUtf8(value));
        }
    }
    if (!ASources.ConfigSuffix.empty()) {
        for (size_t i = 1; i < AArguments.size(); ++i) {
            if (EndsWith(AArguments[i], ASources.ConfigSuffix) &&
                AArguments[i].find(' ') == std::string::npos) {
                files.push_back(PathFromUtf8(AArguments[i]));
            }
        }
    }
    if (!ASources.DataDirOption.empty()) {
        for (const std::string& dir : OptionValues(AArguments, ASources.DataDirOption)) {
            for (size_t i = 0; i < ASources.DataDirConfigs.size(); ++i) {
                // The main file named on the command line replaces the data folder's own.
                if (i == 0 && !files.empty()) {
                    continue;
                }
                files.push_back(PathFromUtf8(dir) / PathFromUtf8(ASources.DataDirConfigs[i]));
            }
        }
    }
    TConfigReader reader(ASources);
    for (const fs::path& file : files) {
        reader.Read(file);
    }
    // Defaults are tried only when the command line led to no file at all, even if the files it
    // named could not be read. The first default that opens ends the search, whether or not it
    // sets a port.
    if (files.empty()) {
        // The first default file that exists.
        for (const std::string& file : ASources.DefaultConfigs) {
            reader.Read(PathFromUtf8(file));
            if (reader.AnyRead()) {
                break;
            }
        }
    }
    return reader.Port();
}
