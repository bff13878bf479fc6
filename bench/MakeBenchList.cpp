// Writes the benchmark list as a text file with CR LF breaks, for benchmarks of
// whole programs; with --mixed-scripts the list of mixed scripts in UTF-8.
#include "BenchData.h"
#include "LineText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    auto list = tarvolin::BenchList::Standard;
    if (argc > 1 && std::strcmp(argv[1], "--mixed-scripts") == 0) {
        list = tarvolin::BenchList::MixedScripts;
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make-bench-list [--mixed-scripts] FILE [LINES]\n");
        return 2;
    }
    const std::size_t count =
        argc == 3 ? std::strtoull(argv[2], nullptr, 10) : tarvolin::kBenchLineCount;
    const std::string text = tarvolin::JoinLines(tarvolin::MakeBenchLines(count, list));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
