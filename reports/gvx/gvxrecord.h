#pragma once
// GVX command records: one parsed line of the page-description text with its typed
// arguments, reference counted because a record may sit in several pages at once.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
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
using TGvxArg = std::variant<TByte, TInteger, TDouble, TBoolean, TString>;

// A typed getter met an argument of another kind.
class EInvalidCast : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The typed argument list shared by records and path commands.
class TGvxArgList {
public:
    void addArg(TGvxArg arg) { fcmdargs.push_back(std::move(arg)); }
    bool hasArg(int32_t idx) const { return idx >= 0 && static_cast<size_t>(idx) < fcmdargs.size(); }
    int32_t argCount() const { return static_cast<int32_t>(fcmdargs.size()); }
    int32_t getIntArg(int32_t idx) const { return get<TInteger>(idx).fvalue; }
    double getDblArg(int32_t idx) const { return get<TDouble>(idx).fvalue; }
    uint8_t getByteArg(int32_t idx) const { return get<TByte>(idx).fvalue; }
    bool getBoolArg(int32_t idx) const { return get<TBoolean>(idx).fvalue; }
    const std::string& getStringArg(int32_t idx) const { return get<TString>(idx).fvalue; }
    void reserveArgs(size_t n) { fcmdargs.reserve(n); }

private:
    template <class T>
    const T& get(int32_t idx) const
    {
        if (!hasArg(idx))
            throw std::out_of_range("list index out of bounds (" + std::to_string(idx) + ")");
        if (const T* v = std::get_if<T>(&fcmdargs[static_cast<size_t>(idx)]))
            return *v;
        throw EInvalidCast("invalid type cast");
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
