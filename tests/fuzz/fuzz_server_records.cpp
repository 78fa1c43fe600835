// The record rules over a server's answer: the splitter, each record's header readers, the
// error mark, the GET wrapping and the raw header lines. Every record must lie inside the data
// and follow the one before it.

#include "net/ServerProtocol.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Splits the input into records twice, once as given and once with its GET wrapping stripped, and
// aborts when a result breaks the layout or a length limit. The raw header and address readers run
// once, on the unstripped text.
VQ_FUZZ_TARGET(server_records)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string_view answer : {text, ServerProtocol::StripGetWrapping(text)}) {
        bool malformed = false;
        std::size_t next = 0;
        for (const ServerProtocol::Record& record : ServerProtocol::SplitRecords(answer, &malformed)) {
            // Offsets and pointers are both compared, so header and body must be adjacent views
            // into the answer itself, not copies. Bytes may remain after the last record.
            if (record.offset != next || record.header.empty() || record.header.size() > 2048 ||
                record.header.data() != answer.data() + record.offset ||
                record.body.data() != record.header.data() + record.header.size() ||
                record.offset + record.header.size() + record.body.size() > answer.size())
                std::abort();
            // A 40-byte header at offset 0 with a 100-byte body puts the next record at 140.
            next = record.offset + record.header.size() + record.body.size();
            std::string value;
            for (const char* key : {"PatientID", "ImageFilename", "StudyUID", "BodySize", "Glob"}) {
                if (ServerProtocol::HeaderValue(record.header, key, value) && value.size() > 511)
                    std::abort();
            }
            bool missing = false;
            // A record the splitter returned must state a body size that is not negative.
            if (ServerProtocol::BodySize(record.header, &missing) < 0 || missing)
                std::abort();
            ServerProtocol::RecordType(record.header);
        }
        std::string error;
        if (ServerProtocol::ErrorMark(answer, error) && error.size() > 1023)
            std::abort();
        ServerProtocol::RecordType(answer);
    }
    std::string value;
    if (ServerProtocol::RawHeaderValue(text, "Location: ", value) && value.size() > 8192)
        std::abort();
    ServerProtocol::Address address;
    // substr clamps to the text's end, so shorter input passes whole.
    if (ServerProtocol::SplitAddress(text.substr(0, 4096), address) &&
        (address.host.empty() || address.port < 1 || address.port > 65535 || address.object.empty()))
        std::abort();
    return 0;
}
