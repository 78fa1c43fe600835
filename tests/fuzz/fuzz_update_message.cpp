// The parameters of a server's update messages (any JSON text, any key): the commands' UIDs
// and keys, and the thumbnail names, which must stay inside the folder they are made in.

#include "frames/UpdateMessageParameters.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

VQ_FUZZ_TARGET(update_message)
{
    vqfuzz::Fields fields(data, size);
    const std::string parameter = fields.Next();
    const std::string key = fields.Next();

    static_cast<void>(UpdateMessageParameters::ViewStudyOriginKey(parameter));
    static_cast<void>(UpdateMessageParameters::CloseStudyUids(parameter));
    const UpdateMessageParameters::RemoteThumbnail remote =
        UpdateMessageParameters::ReadRemoteThumbnail(parameter, std::vector<std::string>{key});
    if (remote.valid) {
        VQ_FUZZ_CHECK(UpdateMessageParameters::IsUidText(remote.seriesUid));
        VQ_FUZZ_CHECK(UpdateMessageParameters::IsUidText(remote.studyUid));
    }
    const std::string folder = "/spool/images/Archive/PAT/";
    const UpdateMessageParameters::ThumbnailNames names =
        UpdateMessageParameters::MakeThumbnailNames(folder, remote.seriesUid);
    if (!names.thumbnail.empty()) {
        // Digits and dots only: no separator, so the name cannot leave the folder.
        VQ_FUZZ_CHECK(names.thumbnail.rfind(folder, 0) == 0);
        VQ_FUZZ_CHECK(names.thumbnail.find('/', folder.size()) == std::string::npos);
        VQ_FUZZ_CHECK(names.remote.find('/', folder.size()) == std::string::npos);
    }
    return 0;
}
