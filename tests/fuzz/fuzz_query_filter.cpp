// Local trimming of a study list: the filter's texts (result limit, lists, patterns, date and
// time bounds, "Last N" counts) and the list itself come from the input. The trimmed list keeps
// its counts in step with its chains, holds no patient without studies, and the date words of a
// search built from the same texts turn into dates without failing.

#include "model/GLOBAFile.h"
#include "model/GlobaQueryFilter.h"
#include "config/GlobaQueryParameters.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

VQ_FUZZ_TARGET(query_filter)
{
    vqfuzz::Fields fields(data, size);
    GlobaQueryFilter filter;
    for (std::string* text : {&filter.MaximumResults, &filter.StudyBodyPart, &filter.StudyModality,
                              &filter.StudiesOriginTitle, &filter.StudyAccessionNumberLike, &filter.StudyStatus,
                              &filter.LocationName, &filter.Priority, &filter.SiteKey, &filter.FacilityAETitles,
                              &filter.StudyDate, &filter.StudyTime, &filter.StudyLastDays, &filter.StudyLastHours})
        *text = fields.Next();
    filter.SearchByDate = static_cast<int>(fields.NextNumber(6));
    filter.Now = static_cast<std::int64_t>(fields.NextNumber(256)) * 86400 * 365;
    const std::string listText = fields.Next();

    GLOBAFile list;
    list.Parse(listText, "srv");
    const int before = list.GetStudyCount();
    list.ApplyQueryFilter(&filter);
    int patients = 0;
    int studies = 0;
    for (GLOBAFile::Patient* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p)) {
        ++patients;
        VQ_FUZZ_CHECK(p->GetFirstStudy() != nullptr);
        for (GLOBAFile::Study* s = p->GetFirstStudy(); s != nullptr; s = s->GetNextStudy()) {
            VQ_FUZZ_CHECK(s->GetPatient() == p);
            ++studies;
        }
    }
    VQ_FUZZ_CHECK(patients == list.GetPatientCount());
    VQ_FUZZ_CHECK(studies == list.GetStudyCount());
    VQ_FUZZ_CHECK(studies <= before);

    GlobaQueryParameters search("fuzz");
    search.StudyDate = filter.StudyDate;
    search.StudyTime = filter.StudyTime;
    search.normalizationQueryParameters(filter.Now);
    return 0;
}
