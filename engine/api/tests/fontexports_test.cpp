// The library-wide exports through the C interface: font configuration, the host's font
// resolver, registered image data, page-setup conversion and printer descriptions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/hostsetup.h"
#include "api/qvtypeset.h"
#include "fonts/fontinfo.h"
#include "graphics/imagemanager.h"

namespace qvt {
namespace {

std::string U8(const uwchar_t* text) { return text ? uwstring(text).ToUTF8() : "<null>"; }

const std::string kSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

std::u16string Config(const std::string& name, const std::string& file) {
  const uwstring text = uwstring::fromUTF8("<fonts><font name=\"" + name + "\" filename=\"" + file + "\"/></fonts>");
  return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

std::string g_damaged;
int g_calls = 0;

// A host whose font for "Broken" is a damaged file.
void BrokenResolver(const uwchar_t* family, intn_t, intn_t) {
  ++g_calls;
  if (uwstring(family) == uwstring(u"Broken")) lyt_setfontconfig(Config("Broken", g_damaged).c_str());
}

class FontExports : public ::testing::Test {
protected:
  void SetUp() override {
    lyt_reset();
    lyt_setresolver_font(nullptr);
    GetErrorListText(kNoDocument);
    char pattern[] = "/tmp/qvfontexp-XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  void TearDown() override {
    lyt_setresolver_font(nullptr);
    lyt_reset();
    std::filesystem::remove_all(folder);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string folder;
};

TEST_F(FontExports, FontConfiguration) {
  EXPECT_EQ(lyt_setfontconfig(u"<fonts/>"), 0);
  EXPECT_EQ(lyt_setfontconfig(u"no xml at all"), 1);
  EXPECT_EQ(U8(lyt_geterror()), "error loading font configuration");
  // The error state is not cleared by this export: the earlier code stays.
  EXPECT_EQ(lyt_setfontconfig(Config("Body", kSans).c_str()), 1);
  EXPECT_NE(FindFont(u"Body", 400, false)->familyName, "Helvetica");
  EXPECT_EQ(FindFont(u"Body", 400, false)->familyName, "Liberation Sans");

  // The FONTCONFIG property reads its value at once.
  EXPECT_EQ(lyt_setproperty(0, u"fontconfig", Config("Other", kSans).c_str()), 0);
  EXPECT_EQ(FindFont(u"Other", 400, false)->familyName, "Liberation Sans");

  // lyt_reset empties the registry down to the standard fonts.
  EXPECT_EQ(lyt_reset(), 0);
  EXPECT_EQ(FindFont(u"Body", 400, false)->postScriptName, "Helvetica");
}

TEST_F(FontExports, DamagedFontReportedExceptInsideTheResolver) {
  std::string bytes;
  {
    std::ifstream in(kSans, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.resize(200);  // the table directory names tables past the end
  g_damaged = Write("cut.ttf", bytes);
  lyt_getproperty(0, u"ERRORLIST");  // clears the error state
  EXPECT_EQ(lyt_setfontconfig(Config("Broken", g_damaged).c_str()), 1);
  EXPECT_NE(U8(lyt_geterror()).find("cut.ttf"), std::string::npos) << U8(lyt_geterror());

  lyt_reset();
  g_calls = 0;
  EXPECT_EQ(lyt_setresolver_font(reinterpret_cast<void*>(&BrokenResolver)), 0);
  // The lookup falls back quietly to the default font.
  EXPECT_EQ(FindFont(u"Broken", 400, false)->postScriptName, "Helvetica");
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(GetErrorCode(), 0);
}

TEST_F(FontExports, ImagesAndPageSetups) {
  const size_t before = ImageManager().DataCount();
  EXPECT_EQ(lyt_setimagedata(u"nothing", nullptr, 5, 3), 0);  // no bytes: nothing registered
  EXPECT_EQ(ImageManager().DataCount(), before);
  EXPECT_EQ(lyt_setimagedata(u"abc", "\xFF\xD8", 2, 3), 0);
  EXPECT_EQ(ImageManager().DataCount(), before + 1);
  EXPECT_EQ(lyt_clearimages(), 0);
  EXPECT_EQ(ImageManager().DataCount(), 0u);

  intn_t type = 7, size = 7;
  EXPECT_EQ(lyt_image_getstream(u"", u"", u"nowhere.png", u"PDF", u".png", &type, &size), nullptr);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(U8(lyt_geterror()), "image not found");
  EXPECT_EQ(GetErrorCode(), 450);

  EXPECT_EQ(U8(lyt_xsi_convert(u"page.xsi")), "");
  struct TFakeConverter : IXsiConverter {
    bool Convert(const uwstring& name, uwstring& result, uwstring*) override {
      result = uwstring(u"<page name=\"") + name + u"\"/>";
      return true;
    }
  } converter;
  SetXsiConverter(&converter);
  EXPECT_EQ(U8(lyt_xsi_convert(u"page.xsi")), "<page name=\"page.xsi\"/>");
  SetXsiConverter(nullptr);
}

int g_loads = 0;

TEST_F(FontExports, PrinterDescriptionsStayInsideTheirFolders) {
  struct TFakePPD : IPPDFile {
    bool Load(const uwstring&) override {
      ++g_loads;
      return true;
    }
  };
  SetPPDFileFactory([]() -> std::unique_ptr<IPPDFile> { return std::make_unique<TFakePPD>(); });
  Write("ppd/laser.ppd", "*PPD-Adobe: \"4.3\"\n");
  const std::string secret = Write("secret.ppd", "*PPD-Adobe: \"4.3\"\n");
  lyt_setproperty(0, u"PPDPATH", uwstring::fromUTF8(folder + "/ppd").getTerminatedBuffer());

  g_loads = 0;
  IPPDFile* laser = GetPPDFile(u"LASER.ppd");
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(GetPPDFile(u"laser.PPD"), laser);  // cached under the name, ignoring case
  EXPECT_EQ(g_loads, 1);
  EXPECT_EQ(GetPPDFile(u"../secret.ppd"), nullptr);
  EXPECT_EQ(GetPPDFile(uwstring::fromUTF8(secret)), nullptr);
  EXPECT_NE(GetPPDFile(uwstring::fromUTF8(folder + "/ppd/laser.ppd")), nullptr);
  EXPECT_EQ(GetPPDFile(u"missing.ppd"), nullptr);
  SetPPDFileFactory(nullptr);
  ClearPPDCache();
}

}  // namespace
}  // namespace qvt
