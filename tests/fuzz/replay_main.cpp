// A fuzz target run once over each of its seeds, built with the native
// tests' own compiler and sanitizers instead of libFuzzer: a target that
// no longer builds, or crashes or fails a check on a known input, fails
// the native tests. `make fuzz` is the run that looks for new inputs.
//
//   fuzz_NAME_replay FOLDER-OR-FILE...
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// The files named, and every file in the folders named, in a fixed order.
std::vector<std::string> Seeds(int argc, char **argv)
{
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; i++) {
        std::error_code error;
        if (!std::filesystem::is_directory(argv[i], error)) {
            seeds.push_back(argv[i]);
            continue;
        }
        for (const auto &entry : std::filesystem::directory_iterator(argv[i], error)) {
            if (entry.is_regular_file())
                seeds.push_back(entry.path().string());
        }
    }
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> seeds = Seeds(argc, argv);
    if (seeds.empty()) {
        fprintf(stderr, "%s: no seeds to replay\n", argv[0]);
        return 2;
    }
    for (const std::string &seed : seeds) {
        std::ifstream file(seed, std::ios::binary);
        if (!file) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], seed.c_str());
            return 2;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        // A heap block of exactly the seed's size, so that the sanitizer
        // sees a read one byte past it.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        fprintf(stderr, "%s\n", seed.c_str());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    printf("%zu seeds replayed\n", seeds.size());
    return 0;
}
