// A stand-in for the database tools the backups start (sqlcmd, expdp,
// sqlplus, db2, db2cmd, db2ckbkp), copied under the tool's own name and
// started by the tests in place of the real program. It does what the
// program reads of each tool, after the tool's documented behaviour:
//
// Every tool appends to KESTRIVO_STANDIN_RECORD its name, its arguments
// (program name left out), SQLCMDPASSWORD, the files its arguments name
// ("@file", "parfile=file", or a file path) with their content and mode, and
// its working folder. A rule of KESTRIVO_STANDIN_REPLIES ("tool<TAB>text
// <TAB>exit code<TAB>standard output<TAB>standard error", "\n" for a line
// break) whose text occurs in the arguments or those files answers instead
// of the tool's own work; KESTRIVO_STANDIN_STDERR and the exit code of
// KESTRIVO_STANDIN_EXIT_<TOOL> or KESTRIVO_STANDIN_EXIT apply when no rule does.
//
// - sqlcmd: with KESTRIVO_STANDIN_CREATE=1 writes the file of a BACKUP
//   statement after -Q (TO DISK = N'...'); copies KESTRIVO_STANDIN_OUTPUT into
//   the file after -o; with KESTRIVO_STANDIN_HANG writes its parent's process
//   ID into that file and waits.
// - sqlplus: prints the text of the script's PROMPT lines; a script that
//   makes the directory object KESTRIVO_DIR has its folder remembered (as
//   the server would) for expdp.
// - expdp: writes the DUMPFILE and the LOGFILE of its parameter file into the
//   directory object's folder (KESTRIVO_DIR as made, DATA_PUMP_DIR from
//   KESTRIVO_STANDIN_DATA_PUMP_DIR); the log ends "successfully completed".
//   KESTRIVO_STANDIN_LOG replaces the log's text.
// - db2 (and db2cmd before it): BACKUP DATABASE <name> ... TO "<folder>"
//   writes the image <NAME>.0.DB2INST1.DBPART000.<timestamp>.001 there and
//   prints DB2's success line; the timestamp is KESTRIVO_STANDIN_DB2_TIME or
//   20240305140709.
// - db2ckbkp: prints its success line for the image it is given.
#include "platform/Process.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path FromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Env(const char* name) {
    return platform::GetEnv(name).value_or(std::string());
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// Line breaks as "\n", backslashes doubled: one record line per value.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ModeOf(const fs::path& path) {
    std::error_code ec;
    const auto perms = static_cast<unsigned>(fs::status(path, ec).permissions() & fs::perms::all);
    char text[8];
    std::snprintf(text, sizeof(text), "%o", perms);
    return text;
}

// The file an argument names: "@file" (sqlplus), "parfile=file" (expdp), or the argument itself.
std::string FileOfArgument(const std::string& arg) {
    std::vector<std::string> candidates = {arg};
    if (!arg.empty() && arg[0] == '@') {
        candidates.push_back(arg.substr(1));
    }
    if (size_t eq = arg.find('='); eq != std::string::npos) {
        candidates.push_back(arg.substr(eq + 1));
    }
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        if (!candidate.empty() && fs::is_regular_file(FromUtf8(candidate), ec)) {
            return candidate;
        }
    }
    return std::string();
}

// "KEY=value" of a parameter file, the key without regard to case.
std::string Parameter(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        size_t eq = line.find('=');
        if (eq != std::string::npos && Lower(line.substr(0, eq)) == Lower(key)) {
            return line.substr(eq + 1);
        }
    }
    return std::string();
}

// A value in double quotes as Data Pump and the CLP write it: "" inside is one quote.
std::string Unquote(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return text;
    }
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        if (text[i] == '"' && text[i + 1] == '"') {
            ++i;
        }
    }
    return out;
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

// The text after AOpen up to the next unescaped AClose ("" or '' inside is one character).
std::string QuotedAfter(const std::string& text, const std::string& open, char close) {
    size_t start = text.find(open);
    if (start == std::string::npos) {
        return std::string();
    }
    std::string out;
    for (size_t i = start + open.size(); i < text.size(); ++i) {
        if (text[i] == close) {
            if (i + 1 < text.size() && text[i + 1] == close) {
                out += close;
                ++i;
                continue;
            }
            break;
        }
        out += text[i];
    }
    return out;
}

std::string ParentProcessId() {
    // Linux: the fourth field of /proc/self/stat; elsewhere nothing (the test that hangs runs on Linux).
    std::ifstream in("/proc/self/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::string();
    }
    std::istringstream fields(line.substr(close + 1));
    std::string state, parent;
    fields >> state >> parent;
    return parent;
}

struct TReply {
    bool Matched = false;
    int Exit = 0;
    std::string Out;
    std::string Err;
};

TReply FindReply(const std::string& tool, const std::string& input) {
    TReply reply;
    const std::string rules = Env("KESTRIVO_STANDIN_REPLIES");
    if (rules.empty()) {
        return reply;
    }
    std::istringstream in(ReadAll(FromUtf8(rules)));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        fields.resize(5);
        if (Lower(fields[0]) == tool && input.find(Unescape(fields[1])) != std::string::npos) {
            reply.Matched = true;
            reply.Exit = std::atoi(fields[2].c_str());
            reply.Out = Unescape(fields[3]);
            reply.Err = Unescape(fields[4]);
            return reply;
        }
    }
    return reply;
}

int Finish(const std::string& out, const std::string& err, int code) {
    if (!out.empty()) {
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    if (!err.empty()) {
        std::fputs((err + "\n").c_str(), stderr);
    }
    std::fflush(stdout);
    return code;
}

std::string GTool;

// KESTRIVO_STANDIN_EXIT_<TOOL> before KESTRIVO_STANDIN_EXIT, so one tool of several can fail.
int ExitCode() {
    std::string upper = GTool;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string code = Env(("KESTRIVO_STANDIN_EXIT_" + upper).c_str());
    if (code.empty()) {
        code = Env("KESTRIVO_STANDIN_EXIT");
    }
    return std::atoi(code.empty() ? "0" : code.c_str());
}

int DefaultFinish() {
    return Finish(std::string(), Env("KESTRIVO_STANDIN_STDERR"), ExitCode());
}

fs::path StateFile() {
    return FromUtf8(Env("KESTRIVO_STANDIN_RECORD") + ".kestrivo_dir");
}

int SqlCmd(const std::vector<std::string>& args) {
    if (auto output = platform::GetEnv("KESTRIVO_STANDIN_OUTPUT"); output && !output->empty()) {
        for (size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == "-o" && !WriteAll(FromUtf8(args[i + 1]), ReadAll(FromUtf8(*output)))) {
                return 2;
            }
        }
    }
    std::string file;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        // Only a BACKUP statement names a file; a check or a listing writes none.
        if (args[i] == "-Q" && args[i + 1].rfind("BACKUP ", 0) == 0) {
            file = BackupFileOf(args[i + 1]);
        }
    }
    if (!file.empty() && Env("KESTRIVO_STANDIN_CREATE") == "1" &&
        !WriteAll(FromUtf8(file), "KESTRIVO STAND-IN BACKUP\n")) {
        return 2;
    }
    if (const std::string hang = Env("KESTRIVO_STANDIN_HANG"); !hang.empty() && !file.empty()) {
        WriteAll(FromUtf8(hang + ".tmp"), ParentProcessId() + "\n");
        std::error_code ec;
        fs::rename(FromUtf8(hang + ".tmp"), FromUtf8(hang), ec);
        std::this_thread::sleep_for(std::chrono::seconds(600));
    }
    return DefaultFinish();
}

int SqlPlus(const std::string& input) {
    const std::string folder = QuotedAfter(input, "CREATE OR REPLACE DIRECTORY KESTRIVO_DIR AS '", '\'');
    if (!folder.empty() && !WriteAll(StateFile(), folder)) {
        return 2;
    }
    // PROMPT prints its text.
    std::string out;
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PROMPT ", 0) == 0) {
            out += line.substr(7) + "\n";
        }
    }
    return Finish(out, Env("KESTRIVO_STANDIN_STDERR"), ExitCode());
}

int Expdp(const std::vector<std::string>& args) {
    std::string parameters;
    for (size_t i = 1; i < args.size(); ++i) {
        if (Lower(args[i]).rfind("parfile=", 0) == 0) {
            parameters = ReadAll(FromUtf8(args[i].substr(8)));
        }
    }
    const std::string directory = Parameter(parameters, "DIRECTORY");
    const std::string folder =
        directory == "KESTRIVO_DIR" ? ReadAll(StateFile()) : Env("KESTRIVO_STANDIN_DATA_PUMP_DIR");
    if (folder.empty()) {
        return Finish(std::string(), "ORA-39002: invalid operation\nORA-39070: Unable to open the log file.",
                      1);
    }
    const std::string dump = Unquote(Parameter(parameters, "DUMPFILE"));
    const std::string log = Unquote(Parameter(parameters, "LOGFILE"));
    std::string logText = Env("KESTRIVO_STANDIN_LOG");
    if (logText.empty()) {
        logText = "Export: Release 19.0.0.0.0 - Production\n"
                  "Starting \"SYSTEM\".\"SYS_EXPORT_SCHEMA_01\":  SYSTEM/******** parfile=x.par\n"
                  "Dump file set for SYSTEM.SYS_EXPORT_SCHEMA_01 is:\n  " +
                  ToUtf8(FromUtf8(folder) / FromUtf8(dump)) +
                  "\nJob \"SYSTEM\".\"SYS_EXPORT_SCHEMA_01\" successfully completed at Tue Mar 5 14:07:14 "
                  "2024 elapsed 0 00:00:05\n";
        if (!dump.empty() && !WriteAll(FromUtf8(folder) / FromUtf8(dump), "KESTRIVO STAND-IN DUMP\n")) {
            return 2;
        }
    } else {
        logText = Unescape(logText);
    }
    if (!log.empty() && !WriteAll(FromUtf8(folder) / FromUtf8(log), logText)) {
        return 2;
    }
    return DefaultFinish();
}

int Db2(const std::string& input) {
    // BACKUP DATABASE <name> ... TO "<folder>"
    size_t at = input.find("BACKUP DATABASE ");
    if (at == std::string::npos) {
        return DefaultFinish();
    }
    std::string name;
    for (size_t i = at + 16; i < input.size() && input[i] != ' ' && input[i] != ';' && input[i] != '\n';
         ++i) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(input[i])));
    }
    const std::string folder = QuotedAfter(input.substr(at), " TO \"", '"');
    std::string stamp = Env("KESTRIVO_STANDIN_DB2_TIME");
    if (stamp.empty()) {
        stamp = "20240305140709";
    }
    const fs::path image = FromUtf8(folder) / FromUtf8(name + ".0.DB2INST1.DBPART000." + stamp + ".001");
    if (folder.empty() || !WriteAll(image, "KESTRIVO STAND-IN DB2 IMAGE\n")) {
        return Finish("SQL2036N  The path for the file or device \"" + folder + "\" is not valid.\n",
                      std::string(), 4);
    }
    return Finish("\nBackup successful. The timestamp for this backup image is : " + stamp + "\n\n",
                  Env("KESTRIVO_STANDIN_STDERR"), ExitCode());
}

int Db2CkBkp(const std::vector<std::string>& args) {
    std::string image = args.size() > 1 ? args.back() : std::string();
    std::error_code ec;
    if (image.empty() || !fs::is_regular_file(FromUtf8(image), ec)) {
        return Finish("ERROR!  Unable to open file " + image + "\n", std::string(), 1);
    }
    return Finish(
        "\n=====================\nBUFFERS PROCESSED:  #\n\nImage Verification Complete - successful.\n",
        std::string(), 0);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    std::string tool = args.empty() ? std::string() : Lower(ToUtf8(FromUtf8(args[0]).stem()));
    // db2cmd /c /w /i db2 ...: the CLP session runs the rest.
    if (tool == "db2cmd") {
        size_t i = 1;
        while (i < args.size() && !args[i].empty() && args[i][0] == '/') {
            ++i;
        }
        if (i < args.size()) {
            tool = Lower(args[i]);
        }
    }
    GTool = tool;
    std::string input;
    for (size_t i = 1; i < args.size(); ++i) {
        input += args[i] + "\n";
    }
    std::ostringstream record;
    record << "tool=" << tool << "\n";
    record << "argc=" << (args.empty() ? 0 : args.size() - 1) << "\n";
    for (size_t i = 1; i < args.size(); ++i) {
        record << "arg=" << args[i] << "\n";
        if (const std::string file = FileOfArgument(args[i]); !file.empty()) {
            const std::string content = ReadAll(FromUtf8(file));
            input += content + "\n";
            record << "file=" << file << "\n";
            record << "filemode=" << ModeOf(FromUtf8(file)) << "\n";
            record << "content=" << Escape(content) << "\n";
        }
        if (args[i] == "-o" && i + 1 < args.size() && fs::exists(FromUtf8(args[i + 1]))) {
            record << "outmode=" << ModeOf(FromUtf8(args[i + 1])) << "\n";
        }
    }
    if (auto password = platform::GetEnv("SQLCMDPASSWORD")) {
        record << "password=" << *password << "\n";
    } else {
        record << "password-unset\n";
    }
    record << "cwd=" << ToUtf8(fs::current_path()) << "\n";
    record << "end\n";
    if (const std::string file = Env("KESTRIVO_STANDIN_RECORD"); !file.empty()) {
        std::ofstream out(FromUtf8(file), std::ios::binary | std::ios::app);
        out << record.str();
    }
    if (const TReply reply = FindReply(tool, input); reply.Matched) {
        return Finish(reply.Out, reply.Err, reply.Exit);
    }
    if (tool == "sqlcmd") {
        return SqlCmd(args);
    }
    if (tool == "sqlplus") {
        return SqlPlus(input);
    }
    if (tool == "expdp") {
        return Expdp(args);
    }
    if (tool == "db2") {
        return Db2(input);
    }
    if (tool == "db2ckbkp") {
        return Db2CkBkp(args);
    }
    return DefaultFinish();
}
