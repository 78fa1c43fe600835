// The readers of the session's own answers (log-on header, features, study statuses, entities,
// facilities) and the GET page unwrapping of a stream given in pieces, which must give what the
// whole-answer form gives whenever the page names "<pre>" early or not at all.

#include "net/ServerProtocol.h"
#include "net/SessionAnswers.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

VQ_FUZZ_TARGET(session_answers)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    UserAccountInfo account;
    UserRoles roles;
    SessionAnswers::ReadPasswordInfo(text, account, roles);
    for (const std::string* date : {&account.passwordExpiration, &account.passwordLock, &account.accountExpiration})
        VQ_FUZZ_CHECK(!date->empty());
    std::string version, url;
    bool required = false;
    SessionAnswers::ReadAvailableUpdate(text, version, url, required);
    VQ_FUZZ_CHECK(version.size() <= ServerProtocol::kMaxKeyValue && url.size() <= ServerProtocol::kMaxKeyValue);
    ServerFeatures features;
    SessionAnswers::ReadFeatures(text, features);
    std::vector<StudyStatusDesc> statuses;
    SessionAnswers::ReadStudyStatuses(text, statuses);
    for (const StudyStatusDesc& status : statuses)
        VQ_FUZZ_CHECK(!status.name.empty() && status.name == status.displayName);
    std::vector<LocationDesc> entities;
    SessionAnswers::ReadApplicationEntities(text, entities);
    std::vector<LocationDesc> locations;
    std::vector<FacilityDesc> facilities;
    SessionAnswers::ReadPatientLocations(text, locations, facilities);
    std::size_t inFacilities = 0;
    for (const FacilityDesc& facility : facilities)
        inFacilities += facility.locations.size();
    VQ_FUZZ_CHECK(inFacilities <= locations.size());

    // The stream in pieces whose lengths come from the input's first bytes.
    std::string streamed;
    ServerProtocol::GetPageUnwrapper unwrapper;
    std::size_t at = 0;
    std::size_t turn = 0;
    while (at < text.size()) {
        const std::size_t piece = 1 + static_cast<unsigned char>(text[turn++ % text.size()]) * 7;
        const std::string_view part = text.substr(at, piece);
        at += part.size();
        unwrapper.Feed(part, false, streamed);
    }
    unwrapper.Feed({}, true, streamed);
    const std::size_t open = text.find("<pre>");
    if (open == std::string_view::npos || open + 5 <= ServerProtocol::kHeaderWindow)
        VQ_FUZZ_CHECK(streamed == ServerProtocol::StripGetWrapping(text));
    VQ_FUZZ_CHECK(streamed.size() <= text.size());
    return 0;
}
