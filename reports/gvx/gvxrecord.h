#pragma once
// GVX command records: one parsed line of the page-description text with its typed
// arguments, reference counted because a record may sit in several pages at once.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class TGvxRenderer;

enum class TGVXOpType : uint8_t {
    gvxV, gvxDS, gvxDF, gvxPF, gvxNP, gvxEP, gvxSP, gvxF, gvxFx, gvxT, gvxRT, gvxDL, gvxDR, gvxFR, gvxCR,
    gvxFCR, gvxFCG, gvxTCR, gvxTCG, gvxLCR, gvxLCG, gvxPB, gvxDB, gvxDM, gvxDP, gvxFP, gvxCP, gvxPC, gvxVC,
    gvxP, gvxPI, gvxCH, gvxDPb, gvxDPm, gvxDPl, gvxDPz, gvxDPc, gvxDPf, gvxCPb, gvxCPm, gvxCPl, gvxCPz,
    gvxCPc, gvxCPf, gvxCPr, gvxFGl, gvxFGr, gvxMI, gvxSVGbp, gvxSVGep, gvxSVGbg, gvxSVGeg, gvxCT, gvxRCT,
    gvxCTC, gvxTM, gvxEO
};

// The argument values; texts are UTF-8.
struct TByte { uint8_t fvalue = 0; };
struct TInteger { int32_t fvalue = 0; };
struct TDouble { double fvalue = 0; };
struct TBoolean { bool fvalue = false; };
struct TString { std::string fvalue; };

// A typed getter met an argument of another kind.
class EInvalidCast : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// One argument of any of the five kinds in 16 bytes: a page holds many of them.
class TGvxArg {
public:
    enum TKind : uint8_t { kByte, kInteger, kDouble, kBoolean, kString };

    TGvxArg(TByte v) : fkind(kByte) { fu.b = v.fvalue; }
    TGvxArg(TInteger v) : fkind(kInteger) { fu.i = v.fvalue; }
    TGvxArg(TDouble v) : fkind(kDouble) { fu.d = v.fvalue; }
    TGvxArg(TBoolean v) : fkind(kBoolean) { fu.bo = v.fvalue; }
    TGvxArg(const TString& v) : fkind(kString) { setText(v.fvalue); }
    TGvxArg(const TGvxArg& o) : fkind(o.fkind), flen(o.flen), fu(o.fu)
    {
        if (fkind == kString)
            setText(o.text());
    }
    TGvxArg(TGvxArg&& o) noexcept : fkind(o.fkind), flen(o.flen), fu(o.fu) { o.fkind = kByte; }
    TGvxArg& operator=(TGvxArg o) noexcept
    {
        std::swap(fkind, o.fkind);
        std::swap(flen, o.flen);
        std::swap(fu, o.fu);
        return *this;
    }
    ~TGvxArg()
    {
        if (fkind == kString)
            delete[] fu.s;
    }

    TKind kind() const { return fkind; }
    uint8_t byteValue() const { return fu.b; }
    int32_t intValue() const { return fu.i; }
    double doubleValue() const { return fu.d; }
    bool boolValue() const { return fu.bo; }
    std::string_view text() const { return fkind == kString && flen ? std::string_view(fu.s, flen) : std::string_view(); }

private:
    void setText(std::string_view t)
    {
        flen = static_cast<uint32_t>(t.size());
        fu.s = nullptr;
        if (flen) {
            fu.s = new char[flen];
            std::memcpy(fu.s, t.data(), flen);
        }
    }

    TKind fkind;
    uint32_t flen = 0;
    union {
        uint8_t b;
        int32_t i;
        double d;
        bool bo;
        char* s;
    } fu{};
};

// The typed argument list shared by records and path commands.
class TGvxArgList {
public:
    void addArg(TGvxArg arg) { fcmdargs.push_back(std::move(arg)); }
    bool hasArg(int32_t idx) const { return idx >= 0 && static_cast<size_t>(idx) < fcmdargs.size(); }
    int32_t argCount() const { return static_cast<int32_t>(fcmdargs.size()); }
    int32_t getIntArg(int32_t idx) const { return get(idx, TGvxArg::kInteger).intValue(); }
    double getDblArg(int32_t idx) const { return get(idx, TGvxArg::kDouble).doubleValue(); }
    uint8_t getByteArg(int32_t idx) const { return get(idx, TGvxArg::kByte).byteValue(); }
    bool getBoolArg(int32_t idx) const { return get(idx, TGvxArg::kBoolean).boolValue(); }
    std::string getStringArg(int32_t idx) const { return std::string(get(idx, TGvxArg::kString).text()); }
    void reserveArgs(size_t n) { fcmdargs.reserve(n); }

private:
    const TGvxArg& get(int32_t idx, TGvxArg::TKind kind) const
    {
        if (!hasArg(idx))
            throw std::out_of_range("list index out of bounds (" + std::to_string(idx) + ")");
        const TGvxArg& a = fcmdargs[static_cast<size_t>(idx)];
        if (a.kind() != kind)
            throw EInvalidCast("invalid type cast");
        return a;
    }
    std::vector<TGvxArg> fcmdargs;
};

// One parsed command. Created with one reference; the last Release destroys it.
class TGvxRecord : public TGvxArgList {
public:
    static TGvxRecord* Create(TGVXOpType typ) { return new TGvxRecord(typ); }
    TGvxRecord(const TGvxRecord&) = delete;
    TGvxRecord& operator=(const TGvxRecord&) = delete;

    void addref() { ++frefcount; }
    void Release()
    {
        if (--frefcount <= 0)
            delete this;
    }
    int32_t refcount() const { return frefcount; }
    TGVXOpType cmdtype() const { return fcmdtype; }

    // Replays the record on the renderer's device; false for the commands that draw
    // nothing by themselves (V, DM, P, CH).
    bool execute(TGvxRenderer& renderer) const;

private:
    explicit TGvxRecord(TGVXOpType typ) : fcmdtype(typ) {}
    ~TGvxRecord() = default;

    int32_t frefcount = 1;
    TGVXOpType fcmdtype;
};

} // namespace qv
