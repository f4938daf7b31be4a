// Writes <out> bytes to standard output and <err> bytes to standard error,
// then exits with <code>: output_probe <out> <err> <code>.
// output_probe --env <name> writes the value of the environment variable
// instead ("<unset>" when it has none).
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--env") == 0) {
        const char* value = std::getenv(argv[2]);
        std::fputs(value != nullptr ? value : "<unset>", stdout);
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
