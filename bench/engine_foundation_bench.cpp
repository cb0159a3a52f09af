// Throughput of the engine's number reader, unescaper and hash lookups.
// Text sizes are counted in characters (one byte each in the ASCII source text).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "api/escapes.h"
#include "api/hashtable.h"
#include "api/numbers.h"

using namespace qvt;

namespace {

constexpr size_t kTextSize = 10 * 1024 * 1024;

// The fixed seed repeats the same text on each run. A number takes at most 11 characters with its
// blank (99999.9999 and one more), so the text ends at most 10 past kTextSize, within the 32 spare
// characters reserved. Every number, the last included, is followed by a blank, which both parsing
// benchmarks rely on.
std::string NumberText() {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> whole(0, 99999), frac(0, 9999);
  std::string s;
  s.reserve(kTextSize + 32);
  while (s.size() < kTextSize) {
    s += std::to_string(whole(rng));
    s += '.';
    s += std::to_string(frac(rng));
    s += ' ';
  }
  return s;
}

void BM_ParseDecimalAt(benchmark::State& state) {
  const std::string ascii = NumberText();
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(ascii);
  for (auto _ : state) {
    int pos = 0, places = 0, err = -1;
    int64_t sum = 0;
    // ParseDecimalAt has to leave pos on the blank behind the number. For "12.7 5.3 " pos goes 0,
    // 4, 5, 8, 9, and 9 is the length, which ends the loop.
    while (pos < text.length()) {
      sum += ParseDecimalAt(text, pos, places, err);
      ++pos;  // the blank
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ascii.size()));
}
BENCHMARK(BM_ParseDecimalAt)->Unit(benchmark::kMillisecond);

void BM_ParseDecimalWholeTexts(benchmark::State& state) {
  const std::string ascii = NumberText();
  std::vector<uwstring> numbers;
  size_t chars = 0;
  // The text is cut into separate strings before timing, so only parsing is measured. The closing
  // blank means find always succeeds. Counting each blank as well makes chars equal the full text
  // size, so the byte rate compares with that of BM_ParseDecimalAt.
  for (size_t start = 0; start < ascii.size();) {
    const size_t end = ascii.find(' ', start);
    numbers.emplace_back(icu::UnicodeString::fromUTF8(ascii.substr(start, end - start)));
    chars += end - start + 1;
    start = end + 1;
  }
  for (auto _ : state) {
    int64_t sum = 0;
    for (const uwstring& n : numbers) {
      int places = 0, err = -1;
      sum += ParseDecimal(n, places, err);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chars));
}
BENCHMARK(BM_ParseDecimalWholeTexts)->Unit(benchmark::kMillisecond);

void BM_UnescapeQuotedText(benchmark::State& state) {
  // GVX-like lines: text with quotes, tabs and backslashes escaped every few characters.
  std::u16string raw;
  raw.reserve(kTextSize);
  // After C++ unescaping the chunk has 29 characters, five escapes among them. Only whole chunks
  // are appended, so the text never ends in the middle of an escape.
  const std::u16string chunk = u"Guest \\sTable 12\\s\\tSeat\\\\4\\n";
  while (raw.size() < kTextSize) raw += chunk;
  const icu::UnicodeString text(raw.data(), static_cast<int32_t>(raw.size()));
  for (auto _ : state) {
    uwstring out = UnescapeQuotedText(text);
    benchmark::DoNotOptimize(out.length());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
}
BENCHMARK(BM_UnescapeQuotedText)->Unit(benchmark::kMillisecond);

std::vector<uwstring> Keys(size_t count) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> letter(0, 25);
  std::vector<uwstring> keys;
  for (size_t i = 0; i < count; ++i) {
    uwstring k;
    // Letters alternate between upper and lower case by position: a draw of 2 gives C at an even j
    // and c at an odd one. The fixed seed gives both map benchmarks the same keys.
    for (int j = 0; j < 20; ++j) k += static_cast<char16_t>((j % 2 ? u'a' : u'A') + letter(rng));
    keys.push_back(k);
  }
  return keys;
}

// 1,000,000 lookups of 20-character keys in a table of 10,000 entries.
template <class Map, class Key>
void LookupKeys(benchmark::State& state, const std::vector<Key>& keys) {
  Map map(500);
  for (size_t i = 0; i < keys.size(); ++i) map.Put(keys[i], static_cast<int>(i));
  for (auto _ : state) {
    int64_t sum = 0;
    // With 10,000 keys each one is looked up 100 times per iteration, in the order of insertion,
    // and every lookup is for a key that was put in.
    for (int i = 0; i < 1000000; ++i) sum += map.Get(keys[static_cast<size_t>(i) % keys.size()], -1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}

void BM_UWHashMapLookups(benchmark::State& state) { LookupKeys<TUWHashMap<int>>(state, Keys(10000)); }
BENCHMARK(BM_UWHashMapLookups)->Unit(benchmark::kMillisecond);

void BM_StdHashMapLookups(benchmark::State& state) {
  std::vector<std::string> keys;
  // The keys are plain ASCII letters, so each stays 20 bytes long in UTF-8 and the two maps differ
  // in string type, not in key content.
  for (const uwstring& k : Keys(10000)) keys.push_back(k.ToUTF8());
  LookupKeys<THashMap<int>>(state, keys);
}
BENCHMARK(BM_StdHashMapLookups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
