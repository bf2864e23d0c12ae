// Runs a fuzz driver without a fuzzing engine: every file of the corpus folders given on the
// command line goes through LLVMFuzzerTestOneInput once, then, for `--seconds N`, simple
// mutations of those files do. A fault in the code under test shows as a crash or a sanitizer
// report, as it would under libFuzzer, which links the same drivers in place of this file.
//
//   <driver> [--seconds N] [--seed S] <corpus folder>...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Input = std::vector<std::uint8_t>;

// The longest a single input took, in seconds.
double slowestSeconds = 0;

void run(const Input& input) {
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(input.data(), input.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    slowestSeconds = std::max(slowestSeconds, seconds);
}

std::vector<Input> readCorpus(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end()); // the same order, and so the same mutations, every run
    std::vector<Input> corpus;
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return corpus;
}

// One of a few blind changes of the kind a fuzzer starts with: flipped bits, boundary bytes,
// digits swapped for other digits (numbers in text formats), bytes dropped, repeated or taken
// from another input.
void mutate(Input& input, const std::vector<Input>& corpus, std::mt19937_64& random) {
    const auto pick = [&random](std::size_t bound) {
        return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, bound - 1)(random));
    };
    if (input.empty()) {
        input.push_back(static_cast<std::uint8_t>(pick(256)));
        return;
    }
    static constexpr std::uint8_t boundaries[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '9', '-', 'e', '.'};
    static constexpr char digitsAndSigns[] = "0123456789-+e.";
    const std::size_t at = pick(input.size());
    switch (pick(7)) {
    case 0:
        input[at] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
    case 1:
        input[at] = boundaries[pick(std::size(boundaries))];
        break;
    case 2:
        for (std::size_t i = at; i < input.size() && i < at + 8; ++i) {
            if (input[i] >= '0' && input[i] <= '9') {
                input[i] = static_cast<std::uint8_t>(digitsAndSigns[pick(std::size(digitsAndSigns) - 1)]);
            }
        }
        break;
    case 3:
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + 1 + pick(16))));
        break;
    case 4: {
        const std::size_t length = std::min(input.size() - at, 1 + pick(32));
        const Input copy(input.begin() + static_cast<std::ptrdiff_t>(at),
                         input.begin() + static_cast<std::ptrdiff_t>(at + length));
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size())), copy.begin(), copy.end());
        break;
    }
    case 5: {
        const Input& other = corpus[pick(corpus.size())];
        if (!other.empty()) {
            const std::size_t from = pick(other.size());
            const std::size_t length = std::min({other.size() - from, input.size() - at, 1 + pick(64)});
            std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(from), length,
                        input.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
    }
    default: {
        // Little-endian 32-bit boundary values, for sizes and counts in binary formats.
        static constexpr std::uint32_t words[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x4000, 0x10000};
        const std::uint32_t word = words[pick(std::size(words))];
        for (std::size_t i = 0; i < 4 && at + i < input.size(); ++i) {
            input[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
        break;
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    double seconds = 0;
    std::uint64_t seed = 1;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (argument == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            folders.emplace_back(argument);
        }
    }
    const std::vector<Input> corpus = readCorpus(folders);
    if (corpus.empty()) {
        std::fprintf(stderr, "No corpus files in the folders given.\n");
        return 2;
    }
    for (const Input& input : corpus) {
        run(input);
    }
    std::mt19937_64 random(seed);
    std::size_t runs = corpus.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        Input input = corpus[runs % corpus.size()];
        const std::size_t changes = 1 + random() % 4;
        for (std::size_t i = 0; i < changes; ++i) {
            mutate(input, corpus, random);
        }
        run(input);
        ++runs;
    }
    std::printf("%zu inputs from %zu corpus files ran without a fault; the slowest took %.1f ms.\n", runs,
                corpus.size(), slowestSeconds * 1000);
    return 0;
}
