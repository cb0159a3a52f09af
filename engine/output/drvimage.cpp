/*
 * Keeps the process-wide pointer to the image registry, which it does not own, and packs and
 * unpacks pixel bytes with zlib. TDeflater gathers the compressed stream in memory over calls of
 * Add until Finish hands it over. TInflater decompresses straight into the caller's buffer. Both
 * remember a failure in ok, after which they feed zlib no more data.
 */
#include "output/drvimage.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qvt {

namespace {
IDRVImageRegistry* gRegistry = nullptr;
}

IDRVImageRegistry* GetDriverImageRegistry() { return gRegistry; }

IDRVImageRegistry* SetDriverImageRegistry(IDRVImageRegistry* registry) {
    IDRVImageRegistry* previous = gRegistry;
    gRegistry = registry;
    return previous;
}

uwstring DamagedImageMessage(const uwstring& name) {
    return u"Image \"" + name + u"\" is damaged: left out";
}

// --- deflated pixels --------------------------------------------------------------------

struct TDeflater::TState {
    z_stream zs{};
};

TDeflater::TDeflater() : state(std::make_unique<TState>()) {
    // The default level: pixel rows of a large image compress nearly as well and much faster
    // than at the highest one.
    ok = deflateInit(&state->zs, Z_DEFAULT_COMPRESSION) == Z_OK;
}

TDeflater::~TDeflater() {
    if (ok) deflateEnd(&state->zs);
}

// A full buffer means zlib may hold more output, so the loop goes on; with Z_FINISH it also waits
// for Z_STREAM_END. If the output ended exactly at the buffer's end, the extra call returns
// Z_BUF_ERROR, which does not count as a failure.
void TDeflater::Run(int flush) {
    char buffer[65536];
    int result;
    do {
        state->zs.next_out = reinterpret_cast<Bytef*>(buffer);
        state->zs.avail_out = sizeof buffer;
        result = deflate(&state->zs, flush);
        if (result == Z_STREAM_ERROR) {
            ok = false;
            return;
        }
        out.append(buffer, sizeof buffer - state->zs.avail_out);
    } while (state->zs.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

void TDeflater::Add(const char* bytes, size_t length) {
    while (ok && length > 0) {
        // zlib counts input in a 32-bit uInt, so longer data goes in as several pieces.
        const size_t piece = std::min<size_t>(length, UINT_MAX / 2);
        state->zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        state->zs.avail_in = static_cast<uInt>(piece);
        Run(Z_NO_FLUSH);
        bytes += piece;
        length -= piece;
    }
}

bool TDeflater::Finish(std::string& result) {
    if (ok) {
        state->zs.next_in = nullptr;
        state->zs.avail_in = 0;
        Run(Z_FINISH);
    }
    out.shrink_to_fit();
    result.swap(out);
    return ok;
}

struct TInflater::TState {
    z_stream zs{};
    const std::string* source = nullptr;
};

TInflater::TInflater(const std::string& deflated) : state(std::make_unique<TState>()) {
    // Only a pointer is kept, so the deflated string must outlive this object unchanged.
    state->source = &deflated;
    state->zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    state->zs.avail_in = static_cast<uInt>(std::min<size_t>(deflated.size(), UINT_MAX));
    ok = deflated.size() <= UINT_MAX && inflateInit(&state->zs) == Z_OK;
}

TInflater::~TInflater() {
    // Null when inflateInit was not reached, as for input above UINT_MAX bytes.
    if (state->zs.state) inflateEnd(&state->zs);
}

bool TInflater::Read(char* bytes, size_t length) {
    while (ok && length > 0) {
        const size_t piece = std::min<size_t>(length, UINT_MAX / 2);
        state->zs.next_out = reinterpret_cast<Bytef*>(bytes);
        state->zs.avail_out = static_cast<uInt>(piece);
        const int result = inflate(&state->zs, Z_NO_FLUSH);
        const size_t produced = piece - state->zs.avail_out;
        bytes += produced;
        length -= produced;
        // The stream ended before the request was filled; ending exactly with the last byte asked
        // for is fine.
        if (result == Z_STREAM_END && length > 0) ok = false;
        else if (result != Z_OK && result != Z_STREAM_END) ok = false;
    }
    return ok;
}

}  // namespace qvt
