// Large PNGs on one page: four and twelve 10000 x 10000 one-bit grey PNGs (a few KB each)
// laid out into PDF, PDF/A and PostScript through the C interface. Yardstick: the peak
// memory stays under a few hundred MB and grows with the output, not with the pixel count:
// PDF and PDF/A (deflated samples, a few hundred KB of output) within a few MB whatever the
// number of images, PostScript (the samples as ASCII85 text) about twice its output. Peak
// memory is measured in a child process per case, less that of a child that only makes the
// inputs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "api/qvtypeset.h"
#include "api/uwstring.h"
#include "output/pdfencodings.h"

using namespace qvt;

namespace {

constexpr int kSide = 10000;

void Chunk(std::string& png, const char* kind, const std::string& data) {
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png += static_cast<char>((v >> s) & 0xFF);
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(kind, 4) + data;
    png += body;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A one-bit grey PNG of stripes, different for each seed.
std::string StripedPng(int seed) {
    std::string raw;
    raw.reserve(static_cast<size_t>(kSide) * (kSide / 8 + 1));
    for (int y = 0; y < kSide; ++y) {
        raw += '\0';
        raw.append(kSide / 8, static_cast<char>(((y / (8 + seed)) % 2) ? 0xF0 >> (seed % 4) : 0xFF));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    for (uint32_t v : {uint32_t{kSide}, uint32_t{kSide}})
        for (int s = 24; s >= 0; s -= 8) header += static_cast<char>((v >> s) & 0xFF);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

uwstring& Report(int images) {
    static uwstring reports[2];
    uwstring& report = reports[images > 4 ? 1 : 0];
    if (report.isEmpty()) {
        std::string data, blocks;
        for (int i = 0; i < images; ++i) {
            const std::string name = "large" + std::to_string(i) + ".png";
            data += "<IMAGE NAME=\"" + name + "\">" + Base64Encode(StripedPng(i)) + "</IMAGE>";
            blocks += "<BLOCK><IMAGE IMAGE_NAME=\"" + name + "\" WIDTH=\"50pt\"/></BLOCK>";
        }
        report = uwstring::fromUTF8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><DATA>" + data + "</DATA>" +
                                    blocks + "</DOCUMENT>");
    }
    return report;
}

const char16_t* const kFormats[] = {u"PDF", u"PDF/A", u"PS"};

size_t RunOnce(int images, int format) {
    const uintn_t doc = lyt_doc_create(u"bench", kFormats[format]);
    lyt_doc_xmlappend(doc, Report(images).getTerminatedBuffer());
    lyt_doc_finish(doc);
    intn_t size = 0;
    lyt_doc_output2buf(doc, nullptr, &size);
    lyt_doc_destroy(doc);
    lyt_clearimages();
    return static_cast<size_t>(size);
}

long PeakKiB(int images, int format, bool run) {
    const pid_t pid = fork();
    if (pid == 0) {
        Report(images);
        if (run) RunOnce(images, format);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_LargePngs(benchmark::State& state) {
    const int images = static_cast<int>(state.range(0));
    const int format = static_cast<int>(state.range(1));
    if (const char* data = std::getenv("QV_DATA_DIR"))
        lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(data).getTerminatedBuffer());
    Report(images);
    size_t bytes = 0;
    for (auto _ : state) bytes = RunOnce(images, format);
    state.counters["output_KiB"] = static_cast<double>(bytes) / 1024;
    state.counters["peak_MiB_over_inputs"] =
        static_cast<double>(PeakKiB(images, format, true) - PeakKiB(images, format, false)) / 1024;
}

}  // namespace

BENCHMARK(BM_LargePngs)
    ->ArgsProduct({{4, 12}, {0, 1, 2}})
    ->ArgNames({"images", "format"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
