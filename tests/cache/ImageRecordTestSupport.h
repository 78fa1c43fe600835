#pragma once
// What the tests of the image rows and the cache writer share: image headers read from the
// test files with the image model, the value dcmdump shows for a tag (the oracle), a cached
// study row, and image records made from one read header.

#include "cache/GlobbItem.h"
#include "imaging/AImage.h"
#include "tests/cache/CacheTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vqtest {

// The header of a test file, read by the image model.
inline std::unique_ptr<AImage> LoadTestImage(const std::string& name)
{
    auto image = std::make_unique<AImage>();
    image->fullLocalPath = (TestDataDir() / name).string();
    image->fileName = name;
    image->objectKind = kObjectImage;
    if (!image->LoadImageMetaInfo(true))
        return nullptr;
    return image;
}

// dcmdump's reading of a test file, UIDs numeric.
inline std::string DumpFile(const std::string& name)
{
    return RunAndCapture({"dcmdump", "-q", "-Un", (TestDataDir() / name).string()});
}

// The value of the tag ("0028,0010") on its first line of the dump: the text inside [] or the
// number after the VR; empty when the tag is not there.
inline std::string DumpValue(const std::string& dump, const std::string& tag)
{
    const std::size_t at = dump.find("(" + tag + ")");
    if (at == std::string::npos)
        return "";
    const std::string line = dump.substr(at, dump.find('\n', at) - at);
    const std::size_t open = line.find('[');
    if (open != std::string::npos && open < line.find('#'))
        return line.substr(open + 1, line.find(']') - open - 1);
    const std::size_t start = tag.size() + 6;
    return line.substr(start, line.find(' ', start) - start);
}

// A cached study row of CACHE_GLOBA with its local status (NULL for -2).
inline void AddCachedStudy(const CObjID& study, const std::string& patientId, int localStatus,
                           const std::string& studyKey = "")
{
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    ASSERT_TRUE(command);
    command->SetCommandText("INSERT INTO CACHE_GLOBA(ServerNick, Facility, StudyUID, PatientID, StudyLocalStatus, "
                            "StudyKey) VALUES (?, ?, ?, ?, ?, ?)");
    command->Prepare();
    command->BindText(1, study.GetServerNick());
    command->BindText(2, study.GetFacility().GetKey());
    command->BindText(3, study.GetUID());
    command->BindText(4, patientId);
    if (localStatus == -2)
        command->BindNull(5);
    else
        command->BindInt(5, localStatus);
    command->BindText(6, studyKey);
    command->ExecuteNonQuery(true);
}

// The record of an image of the study, with the object file name CACHE_GLOBB lists.
inline std::unique_ptr<CGlobbItem> MakeItem(const CObjID& study, const std::string& patientId, const std::string& sop,
                                            const std::string& file, int cacheStatus = 2)
{
    auto item = std::make_unique<CGlobbItem>(patientId, study.GetUID(), "1.2.3.9", sop, file);
    item->m_strServerNick = study.GetServerNick();
    item->m_Facility = study.GetFacility();
    item->m_nCacheStatus = cacheStatus;
    return item;
}

// A copy of a read header standing for another image of the study.
inline std::unique_ptr<AImage> CopyImage(const AImage& header, const std::string& sop)
{
    std::unique_ptr<AImage> copy(header.Clone());
    copy->ImageSopUID = sop;
    return copy;
}

}  // namespace vqtest
