/*
 * Parses the first suite of an AETE resource into a ScriptTerminology. AeteReader reads the bytes
 * in order and latches a failure flag on any overrun. The parser can therefore read field after
 * field and test ok() only in its loops and at the end. ReadEvent consumes one event record and
 * skips its reply and direct-parameter fields.
 */
#include "hostkit/script_terminology.h"

namespace hostkit {
namespace {

// Reads the resource front to back; any read past the end marks the reader failed.
class AeteReader {
public:
    explicit AeteReader(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }

    uint8_t Byte() {
        // After a failure every read returns zero, so a count read later as zero also ends its
        // loop.
        if (at_ >= bytes_.size()) return ok_ = false, 0;
        return bytes_[at_++];
    }
    uint16_t Word16() {
        // Each Byte() call sits in its own statement so the low byte is read first; inside one
        // expression the order of the two reads would be unspecified.
        const uint8_t low = Byte();
        return uint16_t(low | Byte() << 8);
    }
    uint32_t Code() {
        const uint16_t low = Word16();
        return uint32_t(low) | uint32_t(Word16()) << 16;
    }
    std::string PascalString() {
        const size_t length = Byte();
        // The subtraction cannot underflow: a failed Byte() is caught first, and otherwise at_
        // never passes the size.
        if (!ok_ || bytes_.size() - at_ < length) return ok_ = false, std::string();
        std::string text(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + length));
        at_ += length;
        return text;
    }

private:
    const std::vector<uint8_t> &bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

TerminologyEvent ReadEvent(AeteReader &in) {
    TerminologyEvent event;
    event.name = in.PascalString();
    event.description = in.PascalString();
    event.eventClass = in.Code();
    event.id = in.Code();
    in.Code();          // reply type
    in.PascalString();  // reply description
    in.Word16();        // reply flags
    in.Code();          // direct parameter type
    in.PascalString();  // direct parameter description
    in.Word16();        // direct parameter flags
    const uint16_t count = in.Word16();
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        TerminologyParameter parameter;
        parameter.name = in.PascalString();
        parameter.key = in.Code();
        parameter.type = in.Code();
        parameter.description = in.PascalString();
        parameter.flags = in.Word16();
        event.parameters.push_back(std::move(parameter));
    }
    return event;
}

}  // namespace

bool ParseAete(const std::vector<uint8_t> &bytes, ScriptTerminology &terminology) {
    terminology = {};
    AeteReader in(bytes);
    if (in.Word16() != 1) return false;  // resource header
    in.Word16();                         // version
    in.Word16();                         // language
    in.Word16();                         // script
    // This is the suite count; at least one suite is needed, and only the first is read.
    if (in.Word16() < 1 || !in.ok()) return false;
    terminology.suiteName = in.PascalString();
    in.PascalString();  // description
    terminology.suiteId = in.Code();
    in.Word16();  // level
    in.Word16();  // version
    const uint16_t events = in.Word16();
    // in.ok() stops the loop at the first overrun. An event read only partly is still appended,
    // but ParseAete then returns false.
    for (uint16_t i = 0; i < events && in.ok(); ++i) terminology.events.push_back(ReadEvent(in));
    return in.ok();
}

}  // namespace hostkit
