// Runs a fuzz target without libFuzzer, as a short test: every file of its seed corpus,
// then inputs mutated from those seeds (and random ones) from a fixed seed, until the
// input count or the time is used up.
//   fuzz_smoke_<target> <corpus dir> [max inputs] [max milliseconds]
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Called by the sanitizer runtimes before they end the process on an error.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Input = std::vector<uint8_t>;

Input ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The input being run, written to "fuzz-smoke-crash.bin" in the working directory when
// the run dies on it, so that it can be replayed and kept in the corpus.
const Input* g_current = nullptr;

void SaveCurrent() {
  if (!g_current) return;
  if (FILE* f = std::fopen("fuzz-smoke-crash.bin", "wb")) {
    if (!g_current->empty()) std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "input of %zu bytes saved to fuzz-smoke-crash.bin\n", g_current->size());
  }
  g_current = nullptr;
}

void OnAbort(int) {
  SaveCurrent();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void Run(const Input& input) {
  g_current = &input;
  // A copy of exactly the input's size, so a read past its end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  g_current = nullptr;
}

// One of a few simple mutations: flip bits, set interesting bytes, insert, erase,
// duplicate a range, cut, or splice with another seed.
Input Mutate(Input in, const std::vector<Input>& seeds, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  static const uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF, 0x10, 0x20, '=', '"', '.', ',',
                                         '[', ']', '\r', '\n', '0', '9'};
  const int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    switch (rng() % 8) {
      case 0:
        if (!in.empty()) in[pick(in.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!in.empty()) in[pick(in.size())] = kInteresting[pick(sizeof kInteresting)];
        break;
      case 2:
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(pick(in.size() + 1)), static_cast<uint8_t>(rng()));
        break;
      case 3:
        if (!in.empty()) in.erase(in.begin() + static_cast<std::ptrdiff_t>(pick(in.size())));
        break;
      case 4:
        if (!in.empty()) {
          const size_t a = pick(in.size());
          const size_t len = 1 + pick(std::min<size_t>(64, in.size() - a));
          Input part(in.begin() + static_cast<std::ptrdiff_t>(a), in.begin() + static_cast<std::ptrdiff_t>(a + len));
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(pick(in.size() + 1)), part.begin(), part.end());
        }
        break;
      case 5:
        in.resize(pick(in.size() + 1));
        break;
      case 6:
        if (!seeds.empty()) {
          const Input& other = seeds[pick(seeds.size())];
          const size_t cut = pick(in.size() + 1);
          const size_t from = pick(other.size() + 1);
          in.resize(cut);
          in.insert(in.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        }
        break;
      default:
        if (in.size() >= 2) {
          // A little-endian 16- or 32-bit field set to a boundary value.
          static const uint32_t kWords[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF,
                                            0x80000000u, 0xFFFFFFFFu};
          const uint32_t w = kWords[pick(std::size(kWords))];
          const size_t at = pick(in.size() - 1);
          in[at] = static_cast<uint8_t>(w);
          in[at + 1] = static_cast<uint8_t>(w >> 8);
          if (at + 3 < in.size() && (rng() & 1)) {
            in[at + 2] = static_cast<uint8_t>(w >> 16);
            in[at + 3] = static_cast<uint8_t>(w >> 24);
          }
        }
        break;
    }
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus dir> [max inputs] [max milliseconds]\n", argv[0]);
    return 2;
  }
  std::signal(SIGABRT, OnAbort);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);
  const long maxInputs = argc > 2 ? std::atol(argv[2]) : 5000;
  const long maxMs = argc > 3 ? std::atol(argv[3]) : 2500;
  const auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };

  std::vector<Input> seeds;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (ec || files.empty()) {
    std::fprintf(stderr, "no seed files in %s\n", argv[1]);
    return 2;
  }
  std::sort(files.begin(), files.end());  // a fixed order, whatever the directory gives
  for (const auto& f : files) {
    seeds.push_back(ReadFile(f));
    Run(seeds.back());
  }
  const Input empty;
  Run(empty);

  std::mt19937 rng(20240613u);
  long runs = 0;
  for (; runs < maxInputs && elapsedMs() < maxMs; ++runs) {
    Input in;
    if (rng() % 10 == 0) {
      in.resize(rng() % 512);
      for (auto& b : in) b = static_cast<uint8_t>(rng());
    } else {
      in = Mutate(seeds[rng() % seeds.size()], seeds, rng);
    }
    Run(in);
  }
  std::printf("%zu seeds, %ld mutated inputs in %lld ms\n", seeds.size(), runs, static_cast<long long>(elapsedMs()));
  return 0;
}
