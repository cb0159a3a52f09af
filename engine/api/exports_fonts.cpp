// The exports that configure the library as a whole: the font configuration, the host's
// resolvers, registered image data, image lookups and page-setup conversion.
#include <cstring>

#include "api/errorstate.h"
#include "api/hostsetup.h"
#include "api/qvtypeset.h"
#include "api/uwstring.h"
#include "fonts/fontinfo.h"
#include "fonts/fontxml.h"
#include "graphics/imagemanager.h"

using namespace qvt;

namespace {

// The host hands its callbacks over as object pointers; the bits are the function's.
template <class Fn>
Fn AsFunction(void* pointer) {
    // The bits are copied because C++ does not guarantee a cast from object pointer to function
    // pointer. The assertion stops the build where the two differ in size. Nothing checks the
    // signature: the host must pass a function that matches Fn exactly.
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(pointer));
    std::memcpy(&fn, &pointer, sizeof(fn));
    return fn;
}

}  // namespace

extern "C" {

// Returns the loader's own result; the error state's code is returned only when an exception ends
// the call.
intn_t lyt_setfontconfig(const uwchar_t* configdata) {
    return GuardExport(
        kNoDocument, [&]() -> intn_t { return LoadFontConfiguration(ArgText(configdata)); },
        [] { return GetErrorCode(); });
}

intn_t lyt_setresolver_font(void* fncptr) {
    return GuardExport(
        kNoDocument,
        [&]() -> intn_t {
            FontRegistry().SetResolver(AsFunction<TFontResolver>(fncptr));
            return GetErrorCode();
        },
        [] { return GetErrorCode(); });
}

// Sets a different callback from lyt_setresolver_imagedata. The two have separate function types,
// and since the host passes both as void*, swapping them compiles without complaint.
intn_t lyt_setresolver_image(void* fncptr) {
    return GuardExport(
        kNoDocument,
        [&]() -> intn_t {
            ImageManager().SetImageResolver(AsFunction<TImageResolverFn>(fncptr));
            return GetErrorCode();
        },
        [] { return GetErrorCode(); });
}

intn_t lyt_setresolver_imagedata(void* fncptr) {
    return GuardExport(
        kNoDocument,
        [&]() -> intn_t {
            ImageManager().SetImageDataResolver(AsFunction<TImageDataResolverFn>(fncptr));
            return GetErrorCode();
        },
        [] { return GetErrorCode(); });
}

// The host gets 0 in each case, also when a null buffer or a negative length made the call do
// nothing or an exception ended it. A length of 0 with a non-null buffer does pass the test and is
// handed on.
intn_t lyt_setimagedata(const uwchar_t* objectid, const char* imgbuf, intn_t imgbuflen, intn_t imgtype) {
    return GuardExport(
        kNoDocument,
        [&]() -> intn_t {
            // Without bytes nothing is registered (the host always passes its bytes).
            if (imgbuf && imgbuflen >= 0) ImageManager().SetImageData(ArgText(objectid), imgbuf, imgbuflen, imgtype);
            return 0;
        },
        [] { return 0; });
}

intn_t lyt_clearimages(void) {
    return GuardExport(
        kNoDocument,
        []() -> intn_t {
            ImageManager().Clear();
            return GetErrorCode();
        },
        [] { return GetErrorCode(); });
}

// Both out parameters are optional. On failure the caller sees null, a type and size of 0, and
// error 450 if the image was not found.
const char* lyt_image_getstream(const uwchar_t* partition, const uwchar_t* language, const uwchar_t* filename,
                                const uwchar_t* driverid, const uwchar_t* extensions, intn_t* imgtype,
                                intn_t* imgsize) {
    return GuardExport(
        kNoDocument,
        [&]() -> const char* {
            ClearErrorState();
            // Zeroed before the lookup, so that an early return or an exception does not leave the
            // host with stale values.
            if (imgtype) *imgtype = 0;
            if (imgsize) *imgsize = 0;
            int32_t kind = 0;
            const TImageBytes bytes = ImageManager().LoadImageStream(
                ArgText(partition), ArgText(language), ArgText(filename), ArgText(driverid), ArgText(extensions), kind);
            // Only a missing result counts as not found. An image that exists but holds no bytes
            // passes and reports size 0.
            if (!bytes) {
                lyt_set_error(kNoDocument, 450, u"image not found");
                return nullptr;
            }
            if (imgtype) *imgtype = kind;
            if (imgsize) *imgsize = static_cast<intn_t>(bytes->size());
            return bytes->data();
        },
        []() -> const char* { return nullptr; });
}

const uwchar_t* lyt_xsi_convert(const uwchar_t* xsiname) {
    return GuardExport(
        kNoDocument,
        [&]() -> const uwchar_t* {
            uwstring result;
            // The converter is optional. Without one the result stays empty, and the host receives
            // an empty string rather than an error.
            if (IXsiConverter* converter = GetXsiConverter()) converter->Convert(ArgText(xsiname), result, nullptr);
            // The result is a local, so it goes out through lyt_return_string instead of as a
            // pointer to its own buffer.
            return lyt_return_string(result);
        },
        []() -> const uwchar_t* { return lyt_return_string(uwstring()); });
}

}  // extern "C"
