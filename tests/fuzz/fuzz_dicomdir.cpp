// A DICOMDIR from outside through the reader: the input is written as the DICOMDIR of an
// otherwise empty medium folder and read as a medium is, the tree walk, the sequential walk of
// our makers' media and the completion pass included. The read must never write: the file's
// bytes are the input's afterwards.

#include "cache/DicomDirReader.h"
#include "tests/fuzz/FuzzTarget.h"

#include <stdlib.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string& MediumFolder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz_dicomdir_XXXXXX";
        const char* made = mkdtemp(name);
        if (made == nullptr)
            abort();
        return std::string(made);
    }();
    return folder;
}

}  // namespace

// The toolkit's parser throws on some damaged files and is not exception-safe: what it had read
// then stays allocated. Those leaks are the toolkit's; every other leak is still reported.
VQ_FUZZ_LEAK_SUPPRESSIONS(dicomdir)
{
    return "leak:libdcmdata.so\n";
}

VQ_FUZZ_TARGET(dicomdir)
{
    const std::string path = MediumFolder() + "/DICOMDIR";
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }

    DicomDirReader reader(MediumFolder(), "DICOMDIR");
    for (int p = 0; p < reader.GetRecordCount(); ++p) {
        const DicomDirPatientRecord* patient = reader.GetRecord(p);
        for (const auto& study : patient->studies)
            for (const auto& series : study->series)
                for (const auto& image : series->images)
                    (void)DicomDirReader::RecordTypeForSopClass(image->sopClassUID);
    }
    reader.Clear();

    std::ifstream in(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (after != input)
        abort();
    return 0;
}
