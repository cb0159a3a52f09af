// Every road the program reads a picture on, fed hostile files made here (small on disk):
// each is shown or refused as missing within a bound of time and memory, never a crash
// or an exception past the road's caller; a refused one is named.

#include "app/roleimages.h"
#include "cards/cardconfig.h"
#include "cards/cardobjs.h"
#include "core/paths.h"
#include "drawing/graphics.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/controls/commondialogs.h"
#include "ui/picturereader.h"
#include "ui/tests/qtapp.h"

#include <QBuffer>
#include <QImageWriter>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <zlib.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;
namespace fs = std::filesystem;

namespace {

// Opening without an append flag empties an existing file, so a second call for the same path
// replaces its bytes. The stream is a temporary and closes at the end of the statement, so the
// file is whole when a reader opens it next.
void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// gzip of n blank bytes inside an SVG comment: a drawing that inflates to n bytes.
std::string gzipBomb(size_t n)
{
    z_stream zs{};
    // 15 window bits plus 16 ask zlib for a gzip wrapper instead of the zlib one, which gives the
    // output the trailer the test rewrites later.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out, in;
    char buf[1 << 16];
    auto pump = [&](const std::string& chunk, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        zs.avail_in = uInt(chunk.size());
        // A full output buffer may mean that deflate holds more, so the loop runs until a call
        // leaves room in it. Stopping earlier would lose output, above all on Z_FINISH.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    pump("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><!--", Z_NO_FLUSH);
    const std::string blanks(1 << 20, ' ');
    // Steps in whole blocks of 1 MiB, so n is rounded up to the next block: 100 << 20 takes 100
    // rounds. The blanks stay inside the comment opened above and closed by the last pump.
    for (size_t done = 0; done < n; done += blanks.size())
        pump(blanks, Z_NO_FLUSH);
    pump("--><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>", Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// Builds one PNG chunk: the length of the data alone, then type and data, then a CRC over type and
// data together, both numbers with the high byte first. Empty data is fine: IEND becomes 12 bytes.
std::string chunk(const char* type, const std::string& data)
{
    std::string c;
    const uint32_t n = uint32_t(data.size());
    c += char(n >> 24), c += char(n >> 16), c += char(n >> 8), c += char(n);
    const std::string body = std::string(type) + data;
    c += body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    c += char(crc >> 24), c += char(crc >> 16), c += char(crc >> 8), c += char(crc);
    return c;
}

// A whole 1-bit PNG of w x h pixels, all black: a few kilobytes on disk.
std::string largePng(uint32_t w, uint32_t h)
{
    std::string ihdr;
    for (uint32_t v : {w, h})
        ihdr += char(v >> 24), ihdr += char(v >> 16), ihdr += char(v >> 8), ihdr += char(v);
    // The length 5 is given because the literal holds zero bytes, at which a plain C string would
    // end. With two sizes of four bytes before it the header reaches the 13 bytes that PNG
    // demands.
    ihdr += std::string("\x01\x00\x00\x00\x00", 5); // depth 1, grey, deflate, no filter, no interlace
    z_stream zs{};
    deflateInit(&zs, 9);
    // One filter byte, then the pixels packed eight to a byte: a width of 20000 gives 1 + 2500
    // bytes. The same zero row is fed h times, which is why the data shrinks so far.
    const std::string row(1 + (w + 7) / 8, '\0');
    std::string idat;
    char buf[1 << 16];
    for (uint32_t y = 0; y < h; ++y) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        zs.avail_in = uInt(row.size());
        // Only the last row finishes the stream, so h must be at least 1 for a complete one.
        const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            idat.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

// A JPEG whose frame header says w x h, as a phone of that many pixels writes: the
// picture of a small one with its size rewritten.
std::string largeJpeg(uint16_t w, uint16_t h)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(small);
    std::string s = bytes.toStdString();
    // Starts behind the two-byte start marker and hops from segment to segment. A segment's length
    // counts its own two bytes but not the marker, hence the step of 2 + len. The bound keeps s[i
    // + 8] inside the string.
    for (size_t i = 2; i + 9 < s.size();) {
        const auto marker = uint8_t(s[i + 1]);
        const size_t len = (size_t(uint8_t(s[i + 2])) << 8) | uint8_t(s[i + 3]);
        // C0 is the baseline and C2 the progressive frame header. After marker, length and a
        // precision byte come height, then width: 9000 is written as 23 28 and 12000 as 2E E0. The
        // compressed data still belongs to 16 x 16 pixels.
        if (marker == 0xC0 || marker == 0xC2) {
            s[i + 5] = char(h >> 8), s[i + 6] = char(h), s[i + 7] = char(w >> 8), s[i + 8] = char(w);
            break;
        }
        i += 2 + len;
    }
    return s;
}

std::string pngBytes(QColor colour)
{
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The blue rectangle gives the drawing something to show even when the inner picture is left out.
// The href goes in as it stands, so it must not contain a quote or other characters XML reserves.
std::string svgWithImage(const std::string& href)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" "
           "height=\"20\"><rect width=\"20\" height=\"20\" fill=\"blue\"/><image x=\"0\" y=\"0\" width=\"10\" "
           "height=\"10\" xlink:href=\"" + href + "\"/></svg>";
}

std::string dataUrl(const char* type, const std::string& bytes)
{
    return std::string("data:") + type + ";base64," + QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The highest resident size of the process so far, in kilobytes on Linux. It does not fall when
// memory is freed, so a difference of two calls shows only growth beyond every earlier peak.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Either leaves the outcome open, for drawings that may be shown without their inner picture; the
// limits on time, memory and exceptions still apply to them.
enum class TExpect { Shown, Missing, Either };

struct TFile {
    std::string Name;
    std::string Bytes;
    TExpect Expect;
    bool Named; // the roads that tell the user name it
};

struct TRoad {
    const char* Name;
    // Whether the road must report a refused file through PictureRefusedHook; it is checked only
    // together with TFile::Named.
    bool Names;
    // True when the road shows a picture for the file of the user's picture folder.
    std::function<bool(const std::string& name, const std::string& path)> Shows;
};

} // namespace

TEST(PictureReads, EveryRoadShowsOrRefusesEveryHostileFile)
{
    // The name "x" serves only to be cut off again, which leaves the folder.
    const fs::path images = fs::path(GetUserImagePath("x")).parent_path();
    fs::create_directories(images);
    const std::string bomb = gzipBomb(size_t(100) << 20); // 100 MB inflated, past the 64 MB bound
    // Written once, outside the list below, because namesbomb.svg refers to it by name and it must
    // exist whenever that drawing is read.
    writeFile(images / "bomb.svgz", bomb);
    const std::string selfSvg = svgWithImage("selfref.svg");
    std::string liar = bomb; // its trailer says 256 bytes
    // The last four bytes of a gzip stream give the inflated size with the low byte first, so 00
    // 01 00 00 reads as 256 while the data still inflates to 100 MB. A bound must hold on the
    // bytes that really come out.
    liar.replace(liar.size() - 4, 4, std::string("\x00\x01\x00\x00", 4));
    // Some names disagree with their content: svgz.png and liar.png hold gzip, selfref.png holds
    // SVG text. huge.png has 400 million pixels, about 1.6 GB at four bytes each, though its file
    // is small.
    const std::vector<TFile> files = {
        {"plain.png", pngBytes(Qt::red), TExpect::Shown, false},
        {"carried.svg", svgWithImage(dataUrl("image/png", pngBytes(Qt::green))), TExpect::Shown, false},
        {"selfref.svg", selfSvg, TExpect::Either, false},
        {"selfref.png", svgWithImage("selfref.png"), TExpect::Either, false},
        {"namesbomb.svg", svgWithImage("bomb.svgz"), TExpect::Either, false},
        {"gzipurl.svg", svgWithImage(dataUrl("image/svg+xml", bomb)), TExpect::Either, false},
        {"svgurl.svg", svgWithImage(dataUrl("image/svg+xml", selfSvg)), TExpect::Either, false},
        {"svgz.png", bomb, TExpect::Missing, true},
        {"liar.png", liar, TExpect::Missing, true},
        {"phone.jpg", largeJpeg(12000, 9000), TExpect::Missing, true},
        {"huge.png", largePng(20000, 20000), TExpect::Missing, true},
    };

    std::set<std::string> named;
    // Keeps the bare file name, since the check compares it with TFile::Name. The hook holds a
    // reference to a local set, so it has to be taken off before the test returns.
    PictureRefusedHook() = [&named](const std::string& file, const std::string&) {
        named.insert(fs::path(file).filename().string());
    };
    TShellRoleImages roles;
    TGDIPImage preview;
    // Counts up over the calls so that each role picture is added under a name of its own, pic1,
    // pic2 and so on.
    int roleNumber = 0;
    const std::vector<TRoad> roads = {
        {"room and picture tool", true,
         [](const std::string&, const std::string& path) {
             const IQVImagePtr img = LoadImageFile(path);
             return img && img->GetWidth() > 0;
         }},
        {"card picture", true,
         [](const std::string& name, const std::string&) {
             const TQV_CardImageObject card(0, 0, 0, 0, name);
             return card.EImage() && card.EImage()->GetWidth() > 0;
         }},
        {"card layouts at start", true,
         [&images](const std::string& name, const std::string&) {
             // The layout file lies in a folder beside the pictures and is rewritten for each
             // picture, so a scan meets one layout that names the file under test.
             const fs::path folder = images.parent_path() / "scan";
             fs::create_directories(folder);
             writeFile(folder / "own.qvc",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<card-config><card-layouts>"
                       "<card-layout name=\"Own\" guid=\"6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41f0f1\" "
                       "format=\"A4 2 x 5 (90 x 50 mm)\"><card left=\"0mm\" top=\"0mm\" width=\"90mm\" "
                       "height=\"50mm\"><image left=\"5mm\" top=\"5mm\" width=\"20mm\" height=\"20mm\" filename=\"" +
                           name + "\"/></card></card-layout></card-layouts></card-config>");
             TCardConfig cards;
             cards.ScanForCards("", folder.string(), false, nullptr);
             return true; // what counts is that the scan ends
         }},
        {"picture dialog preview", false,
         [&preview](const std::string&, const std::string& path) { return preview.LoadFromFile(path); }},
        {"role picture", true,
         [&roles, &roleNumber](const std::string&, const std::string& path) {
             return roles.AddPictureImage("pic" + std::to_string(++roleNumber), path) >= 0;
         }},
        {"report player", true,
         [](const std::string&, const std::string& path) {
             return TGdiPlusImageManager::Instance().GetImage("clipart", path) != nullptr;
         }},
    };
    for (const TRoad& road : roads)
        for (const TFile& f : files) {
            const std::string path = (images / f.Name).string();
            writeFile(path, f.Bytes); // new, so that each road reads it itself
            const long before = peakKb();
            const auto start = std::chrono::steady_clock::now();
            bool shown = false;
            std::string escaped;
            // An exception becomes a text to compare, so one failing pair is reported and the
            // remaining pairs still run.
            try {
                shown = road.Shows(f.Name, path);
            } catch (const std::exception& e) {
                escaped = e.what();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const long grownMb = (peakKb() - before) / 1024;
            std::printf("%-24s %-14s %-8s %7.2f s  peak +%ld MB\n", road.Name, f.Name.c_str(),
                        shown ? "shown" : "missing", seconds, grownMb);
            EXPECT_EQ(escaped, "") << road.Name << " " << f.Name;
            EXPECT_LT(seconds, 30.0) << road.Name << " " << f.Name;
            // The sanitizer's quarantine keeps freed blocks: a 64 MB drawing shows as ~200 MB.
            EXPECT_LT(grownMb, 400) << road.Name << " " << f.Name;
            // This road returns true whatever happens to the picture, so its result says nothing
            // about Expect. The naming check below still applies to it.
            if (std::string(road.Name) != "card layouts at start") {
                if (f.Expect == TExpect::Shown)
                    EXPECT_TRUE(shown) << road.Name << " " << f.Name;
                if (f.Expect == TExpect::Missing)
                    EXPECT_FALSE(shown) << road.Name << " " << f.Name;
            }
            if (road.Names && f.Named)
                EXPECT_TRUE(named.count(f.Name)) << road.Name << " does not name " << f.Name;
            // Emptied after each pair, or a report from one road would satisfy the check for the
            // next.
            named.clear();
        }
    PictureRefusedHook() = nullptr;
    fs::remove_all(images);
}
