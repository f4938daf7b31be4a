// Writes <out> bytes to standard output and <err> bytes to standard error,
// then exits with <code>: output_probe <out> <err> <code>.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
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
