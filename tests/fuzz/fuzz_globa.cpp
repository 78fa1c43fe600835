// Both study-list readers on the same bytes: the study-list reader as a server's search answer
// and the series-list reader as the answer for the study the seeds name; then the digests and
// kinds the writers compute from what was read.

#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

VQ_FUZZ_TARGET(globa)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    GLOBAFile studies;
    studies.Parse(text, "srv");
    unsigned char globaHash[GLOBAFile::Study::kGlobaHashSize];
    for (GLOBAFile::Patient* p = studies.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p)) {
        for (GLOBAFile::Study* s = p->GetFirstStudy(); s != nullptr; s = s->GetNextStudy()) {
            s->CalcGlobaHash(globaHash);
            DiscordanceFromText(*s);
        }
    }

    GLOBBFile series("", CObjID("srv", CFacility("North Clinic"), "1.2.840.1.100"), "1.2.840.1.100");
    series.Parse(text);
    series.SetImageKinds();
    unsigned char globbHash[GLOBBFile::kGlobbHashBufferSize];
    series.CalcGlobbHash(globbHash);
    return 0;
}
