// Writes <out> bytes to standard output and <err> bytes to standard error,
// then exits with <code>: output_probe <out> <err> <code>.
// output_probe --env <name> writes the value of the environment variable
// instead ("<unset>" when it has none).
// output_probe --drip <count> <ms> writes one byte to standard output every
// <ms> milliseconds, <count> times (a slow but living tool, or with a large
// pause, a hung one).
// output_probe --read <file> reads the file to its end and writes nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--env") == 0) {
        const char* value = std::getenv(argv[2]);
        std::fputs(value != nullptr ? value : "<unset>", stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
        std::FILE* file = std::fopen(argv[2], "rb");
        if (file == nullptr) {
            return 98;
        }
        static char buffer[64 * 1024];
        while (std::fread(buffer, 1, sizeof buffer, file) > 0) {
        }
        std::fclose(file);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--drip") == 0) {
        for (long i = 0; i < std::atol(argv[2]); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[3])));
            std::fputc('o', stdout);
            std::fflush(stdout);
        }
        return 0;
    }
    if (argc < 4) {
        return 99;
    }
    long out = std::atol(argv[1]);
    long err = std::atol(argv[2]);
    for (long i = 0; i < out; ++i) {
        std::fputc('o', stdout);
    }
    std::fflush(stdout);
    for (long i = 0; i < err; ++i) {
        std::fputc(i == 0 ? 'E' : 'e', stderr);
    }
    std::fflush(stderr);
    return std::atoi(argv[3]);
}
