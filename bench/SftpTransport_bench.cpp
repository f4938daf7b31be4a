// An SFTP upload of a large file through the transport against OpenSSH's scp
// of the same file to the same sshd (the test support's, on 127.0.0.1), both
// signing in with the same key. The size comes from KESTRIVO_BENCH_MB
// (default 512). Wall time: the transfer is the work, in two processes.
#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/SshTestServer.h"
#include "transfer/SftpTransport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Without the variable the size is 512, which callers shift to bytes: 512 << 20 = 536870912. Text
// that does not start with a number makes stoull throw.
uint64_t Megabytes() {
    auto text = platform::GetEnv("KESTRIVO_BENCH_MB");
    return text ? std::stoull(*text) : 512;
}

// Makes one shell word of any text: a quote inside closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    return "'" + StringReplaceAll(text, "'", "'\\''") + "'";
}

// The members are initialised in the order they are declared: File needs Local, and Remote needs
// Server. The constructor body then fills File, so a new member has to come after the ones it
// uses.
struct TBenchSetup {
    TSshServer& Server = SharedSsh();
    TTempDir Local;
    fs::path File = Local / "yedek.bin";
    fs::path Remote = Server.NewRemoteFolder("bench");

    TBenchSetup() {
        // Random bytes: nothing on the way may shrink them.
        const TShellResult made = RunShell("head -c " + std::to_string(Megabytes() << 20) +
                                           " /dev/urandom > " + Quote(File.string()));
        if (made.ExitCode != 0) {
            throw std::runtime_error("the bench file could not be made: " + made.Output);
        }
    }

    TDestination Destination() const {
        TDestination destination;
        destination.Kind = TDestinationKind::Sftp;
        destination.Host = "127.0.0.1";
        destination.Port = Server.Port();
        destination.User = Server.User();
        destination.KeyFile = PathToUtf8(Server.PlainKeyFile());
        destination.HostKey = Server.HostKeyFingerprint();
        destination.Path = PathToUtf8(Remote);
        return destination;
    }
};

// Built on the first call and shared by both benchmarks, so they send the same file. If the
// constructor throws, the static stays unbuilt and the next call tries again.
TBenchSetup& Setup() {
    static TBenchSetup setup;
    return setup;
}

void BM_SftpTransportPut(benchmark::State& state) {
    TBenchSetup& setup = Setup();
    TSftpTransport transport(setup.Destination());
    for (auto _ : state) {
        transport.Put(setup.File, "görev/yedek.bin", TTransferControl{});
        // The remote copy is deleted with the clock stopped, so only Put is timed and each round
        // starts without the previous upload.
        state.PauseTiming();
        transport.Remove("görev/yedek.bin");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (Megabytes() << 20)));
}
BENCHMARK(BM_SftpTransportPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Scp(benchmark::State& state) {
    TBenchSetup& setup = Setup();
    // The host key options accept the test server's key without a question and without keeping it;
    // BatchMode makes scp fail instead of waiting for a password. Each round starts a new scp, so
    // its connection and sign-in are part of the time.
    const std::string command =
        "scp -q -i " + Quote(setup.Server.PlainKeyFile().string()) +
        " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -P " +
        std::to_string(setup.Server.Port()) + " " + Quote(setup.File.string()) + " " + setup.Server.User() +
        "@127.0.0.1:" + Quote((setup.Remote / "scp.bin").string());
    for (auto _ : state) {
        const TShellResult copied = RunShell(command);
        if (copied.ExitCode != 0) {
            // After SkipWithError the loop must be left by hand; the library does not end it.
            state.SkipWithError(("scp failed: " + copied.Output).c_str());
            break;
        }
        state.PauseTiming();
        fs::remove(setup.Remote / "scp.bin");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (Megabytes() << 20)));
}
BENCHMARK(BM_Scp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
