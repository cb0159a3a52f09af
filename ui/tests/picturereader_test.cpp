// The one picture reader: what an SVG drawing may carry, and what it may not name.

#include "ui/picturereader.h"

#include "ui/tests/qtapp.h"

#include <QBuffer>
#include <QXmlStreamReader>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;

namespace {

// Encodes a solid-colour square as PNG entirely in memory. RGB32 has no alpha, so a pixel of the
// drawn picture can be compared with the exact colour.
QByteArray png(QColor colour, int side)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Base64 output holds no quotes, ampersands or angle brackets, so the result can be pasted into an
// XML attribute without escaping.
QByteArray dataUrl(const char* type, const QByteArray& bytes)
{
    return "data:" + QByteArray(type) + ";base64," + bytes.toBase64();
}

// Every <image> of checked text, in any namespace: its href attributes' values.
std::vector<QString> imageHrefs(const QByteArray& text)
{
    std::vector<QString> hrefs;
    QXmlStreamReader in(text);
    // A parse error also makes atEnd() true, so malformed text ends the loop early; the check
    // after the loop tells that apart from a normal end. Both name() calls give the local name
    // without its prefix, so svg:image and a:href are matched as well as the plain forms.
    while (!in.atEnd())
        if (in.readNext() == QXmlStreamReader::StartElement &&
            in.name().compare(QLatin1String("image"), Qt::CaseInsensitive) == 0)
            for (const QXmlStreamAttribute& a : in.attributes())
                if (a.name() == QLatin1String("href"))
                    hrefs.push_back(a.value().toString());
    EXPECT_FALSE(in.hasError()) << in.errorString().toStdString();
    return hrefs;
}

} // namespace

TEST(PictureReader, ADrawingShowsTheRasterPictureItCarriesAndNothingItNames)
{
    // The green image covers x 0 to 10 and the named one x 10 to 20, both in the top half over a
    // blue rectangle. The blue comes from an entity, so a blue pixel also shows that the reference
    // was resolved.
    const QByteArray svg = "<?xml-stylesheet type=\"text/css\" href=\"style.css\"?>"
                           "<!DOCTYPE svg [<!ENTITY blue \"blue\">]>"
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"20\" height=\"20\"><rect width=\"20\" height=\"20\" fill=\"&blue;\"/>"
                           "<image width=\"10\" height=\"10\" xlink:href=\"" +
                           dataUrl("image/png", png(Qt::green, 8)) +
                           "\"/><image x=\"10\" width=\"10\" height=\"10\" xlink:href=\"other.png\"/></svg>";
    const TPictureRead read = ReadPictureData(svg);
    ASSERT_FALSE(read.Image.isNull()) << read.Refusal;
    EXPECT_TRUE(read.Svg);
    EXPECT_EQ(read.Image.size(), QSize(kSvgPictureSide, kSvgPictureSide));
    // With a side of 256, pixel 64 lies at drawing unit 5 and pixel 192 at unit 15: the samples
    // hit the first image, the second image's place, and the background below both.
    EXPECT_EQ(QColor(read.Image.pixel(64, 64)), QColor(Qt::green)) << "the carried picture is drawn";
    EXPECT_EQ(QColor(read.Image.pixel(192, 64)), QColor(Qt::blue)) << "the named one is left out";
    EXPECT_EQ(QColor(read.Image.pixel(192, 192)), QColor(Qt::blue));
    std::string why;
    const QByteArray checked = CheckedSvgText(svg, why);
    EXPECT_FALSE(checked.contains("style.css"));
    EXPECT_FALSE(checked.contains("DOCTYPE"));
    // Counts href values, not elements, so the test holds whether the second image element is
    // removed or only loses its target.
    EXPECT_EQ(imageHrefs(checked).size(), 1u);
}

TEST(PictureReader, RefusedPicturesSayWhy)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* why; // empty: unreadable, no refusal
    };
    // 300 groups inside the root make 301 levels. The text is otherwise well-formed, so only the
    // depth can be the ground for refusal.
    QByteArray deep = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    for (int i = 0; i < 300; ++i)
        deep += "<g>";
    for (int i = 0; i < 300; ++i)
        deep += "</g>";
    deep += "</svg>";
    const Case cases[] = {
        {"nested too deep", deep, "nested deeper"},
        {"not well-formed", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>", ""},
        {"no picture", "hello", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        const TPictureRead read = ReadPictureData(c.bytes);
        EXPECT_TRUE(read.Image.isNull()) << c.what;
        // Each case must give a null image; the refusal text separates a picture turned down by a
        // rule from bytes that could not be read, which leave it empty.
        if (*c.why)
            EXPECT_NE(read.Refusal.find(c.why), std::string::npos) << c.what << ": " << read.Refusal;
        else
            EXPECT_EQ(read.Refusal, "") << c.what;
    }
}

// Drawings made of random pieces (image elements under any prefix, href and xlink:href,
// hostile and harmless targets, nesting): whatever the checked text keeps, every picture
// it lets Qt load is a raster picture carried in it.
TEST(PictureReader, CheckedDrawingsNameNothing)
{
    const QByteArray good = dataUrl("image/png", png(Qt::red, 4));
    const QByteArray selfSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"x.svg\"/></svg>";
    // Mixes outside names with near misses of the accepted form: a leading space, an upper-case
    // scheme, percent-encoding instead of base64, a nested SVG, and bytes that are no PNG under a
    // PNG label. The explicit length 4 keeps the zero byte, where a plain C string would end.
    const std::vector<QByteArray> targets = {
        "self.svg", "../other.svgz", " " + good, good, "file:///etc/passwd", "DATA:image/png;base64,AAAA",
        dataUrl("image/svg+xml", selfSvg), "data:image/png," + png(Qt::red, 4).toPercentEncoding(),
        dataUrl("image/png", QByteArray("\x1f\x8b\x08\x00", 4) + "junk"), "http://localhost/x.png", "",
    };
    const std::vector<QByteArray> elements = {"image", "IMAGE", "svg:image", "a:image"};
    const std::vector<QByteArray> attributes = {"xlink:href", "href", "a:href"};
    // The fixed seed repeats the same draws on each run, so a failing round can be reproduced.
    std::mt19937 rng(122);
    for (int round = 0; round < 100; ++round) {
        QByteArray body;
        // Counts the groups still open, so that the random body stays well-formed.
        int open = 0;
        for (int piece = 0; piece < 8; ++piece) {
            switch (rng() % 3) {
            case 0:
                body += "<" + elements[rng() % elements.size()] + " width=\"5\" height=\"5\" " +
                        attributes[rng() % attributes.size()] + "=\"" + targets[rng() % targets.size()] + "\"/>";
                break;
            case 1:
                body += "<g>";
                ++open;
                break;
            default:
                // With no group open nothing is added, since a stray end tag would break the
                // nesting; such a round simply has fewer than eight pieces.
                if (open > 0) {
                    body += "</g>";
                    --open;
                }
            }
        }
        while (open-- > 0)
            body += "</g>";
        // Declares each prefix the pieces can use, as an undeclared one would be a parse error.
        // The svg prefix shares the default namespace, while a: is bound to a foreign one.
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:a=\"urn:a\" width=\"10\" "
                               "height=\"10\">" + body + "</svg>";
        std::string why;
        const QByteArray checked = CheckedSvgText(svg, why);
        // Unwanted targets must be dropped without refusing the whole drawing, so the text may not
        // come back empty.
        ASSERT_FALSE(checked.isEmpty()) << why << "\n" << svg.toStdString();
        // The comparison is case-sensitive and starts at the first character, so a kept href must
        // have exactly this form. A round that keeps no href passes.
        for (const QString& href : imageHrefs(checked))
            EXPECT_TRUE(href.startsWith("data:image/png;base64,")) << href.left(80).toStdString();
        // Draws only rounds 0, 10, up to 90, ten in all, to check that the full read yields a
        // picture too.
        if (round % 10 == 0)
            EXPECT_FALSE(ReadPictureData(svg).Image.isNull());
    }
}

// Entities are the one way the text grows while it is read: a small drawing whose
// references expand past the bound is refused, and the few an editor declares still read.
TEST(PictureReader, EntitiesExpandOnlyWithinTheBound)
{
    // Entity e stands for 4000 characters, so 20000 references, 60000 bytes of input, would expand
    // to 80 million characters. The root's namespace is itself an entity, so it must be expanded
    // for the root to count as SVG.
    const QByteArray head = "<!DOCTYPE svg [<!ENTITY e \"" + QByteArray(4000, 'A') +
                            "\"><!ENTITY ns \"http://www.w3.org/2000/svg\">]><svg xmlns=\"&ns;\" width=\"8\" height=\"8\">";
    const QByteArray tail = "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>";
    QByteArray refs;
    for (int i = 0; i < 20000; ++i)
        refs += "&e;";
    // Predefined and character references shrink when read: ten bytes become two characters. 40000
    // of them must not count as growth.
    QByteArray amps;
    for (int i = 0; i < 20000; ++i)
        amps += "&amp;&#65;";
    struct Case {
        const char* what;
        QByteArray svg;
        bool read;
    };
    // The third case puts one reference in each of 20000 elements, so no single element is large
    // and only a total over the whole document can catch it.
    const Case cases[] = {
        {"references in text", head + "<text>" + refs + "</text>" + tail, false},
        {"references in an attribute", head + "<g id=\"" + refs + "\"/>" + tail, false},
        {"references spread over elements", head + QByteArray("<desc>&e;</desc>").repeated(20000) + tail, false},
        {"a few references and many plain escapes", head + "<desc>&e;&e;" + amps + "</desc>" + tail, true},
    };
    for (const Case& c : cases) {
        std::string why;
        const QByteArray checked = CheckedSvgText(c.svg, why);
        // Holds for refused drawings too, whose text is empty.
        EXPECT_LE(checked.size(), kMaxSvgTextBytes) << c.what;
        if (c.read) {
            EXPECT_FALSE(checked.isEmpty()) << c.what << ": " << why;
            const TPictureRead read = ReadPictureData(c.svg);
            ASSERT_FALSE(read.Image.isNull()) << c.what;
            // The rectangle fills the whole 8 by 8 drawing, so the sampled pixel must be red.
            EXPECT_EQ(QColor(read.Image.pixel(128, 128)), QColor(Qt::red)) << c.what;
        } else {
            EXPECT_TRUE(checked.isEmpty()) << c.what;
            EXPECT_NE(why.find("larger than"), std::string::npos) << c.what << ": " << why;
        }
    }
}
