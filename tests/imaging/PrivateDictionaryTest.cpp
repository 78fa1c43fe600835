#include "imaging/PrivateDictionary.h"

#include "tests/common/TestSupport.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcvrfl.h"
#include "dcmtk/dcmdata/dcvrus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Place { Global, FirstAlias, SecondAlias, Dropped };

const char* PlaceName(Place place)
{
    switch (place) {
    case Place::Global: return "global";
    case Place::FirstAlias: return "first alias";
    case Place::SecondAlias: return "second alias";
    default: return "dropped";
    }
}

using TagSet = std::set<std::pair<Uint16, Uint16>>;

// Where each row must go, worked out from a fresh copy of the toolkit's dictionary (loaded
// as the global one is, before any supplement): a dictionary "has" a tag when an entry
// without private creator is found for it.
std::vector<Place> ExpectedPlaces()
{
    DcmDataDictionary pristine(OFTrue, OFTrue);
    TagSet global, first, second;
    std::vector<Place> places;
    for (const PrivateDictionaryRow& row : PrivateDictionaryTable()) {
        const std::pair<Uint16, Uint16> tag(row.group, row.element);
        const bool standard = row.privateCreator == nullptr;
        if (pristine.findEntry(DcmTagKey(row.group, row.element), nullptr) == nullptr && global.count(tag) == 0) {
            places.push_back(Place::Global);
            if (standard)
                global.insert(tag);
        } else if (first.count(tag) == 0) {
            places.push_back(Place::FirstAlias);
            if (standard)
                first.insert(tag);
        } else if (second.count(tag) == 0) {
            places.push_back(Place::SecondAlias);
            if (standard)
                second.insert(tag);
        } else {
            places.push_back(Place::Dropped);
        }
    }
    return places;
}

bool Holds(const DcmDataDictionary& dictionary, const PrivateDictionaryRow& row)
{
    const DcmDictEntry* entry = dictionary.findEntry(DcmTagKey(row.group, row.element), row.privateCreator);
    return entry != nullptr && std::strcmp(entry->getTagName(), row.keyword) == 0;
}

Place ActualPlace(const PrivateDictionaryRow& row)
{
    if (Holds(FirstAliasDictionary(), row))
        return Place::FirstAlias;
    if (Holds(SecondAliasDictionary(), row))
        return Place::SecondAlias;
    const DcmDataDictionary& global = dcmDataDict.rdlock();
    const bool inGlobal = Holds(global, row);
    dcmDataDict.rdunlock();
    return inGlobal ? Place::Global : Place::Dropped;
}

DcmTagKey TagOf(const char* name)
{
    const DcmDictEntry* entry = FindDictionaryTagByName(name);
    return entry != nullptr ? entry->getKey() : DcmTagKey(0xFFFF, 0xFFFF);
}

TEST(PrivateDictionaryTest, EveryRowSitsWhereTheLiveDictionaryPutsIt)
{
    ASSERT_EQ(PrivateDictionaryTable().size(), 527u);
    LoadPrivateDictionary();
    const std::vector<Place> expected = ExpectedPlaces();
    std::map<Place, int> counts;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PrivateDictionaryRow& row = PrivateDictionaryTable()[i];
        EXPECT_EQ(PlaceName(ActualPlace(row)), std::string(PlaceName(expected[i])))
            << "row " << i << " " << row.keyword;
        ++counts[expected[i]];
    }
    // The repeated (0028,0401..0403) rows are the only second occurrences of a tag.
    EXPECT_EQ(counts[Place::SecondAlias], 3);
    EXPECT_EQ(counts[Place::Dropped], 0);
    EXPECT_GT(counts[Place::Global], 52);  // at least our own attributes are new
    std::cout << "placed: " << counts[Place::Global] << " global, " << counts[Place::FirstAlias] << " first alias, "
              << counts[Place::SecondAlias] << " second alias\n";
}

TEST(PrivateDictionaryTest, NamesResolve)
{
    LoadPrivateDictionary();
    // An old keyword through the first alias dictionary; the current one through the toolkit's.
    const DcmDictEntry* imageDate = FindDictionaryTagByName("ImageDate");
    ASSERT_NE(imageDate, nullptr);
    EXPECT_EQ(imageDate->getKey(), DcmTagKey(0x0008, 0x0023));
    EXPECT_EQ(FirstAliasDictionary().findEntry("ImageDate"), imageDate);
    EXPECT_EQ(TagOf("ContentDate"), DcmTagKey(0x0008, 0x0023));
    EXPECT_EQ(FirstAliasDictionary().findEntry("ContentDate"), nullptr);

    EXPECT_EQ(TagOf("Patient ID"), DcmTagKey(0x0010, 0x0020));
    EXPECT_EQ(TagOf("PatientID"), DcmTagKey(0x0010, 0x0020));
    EXPECT_EQ(TagOf(" Patient  Name "), DcmTagKey(0x0010, 0x0010));
    EXPECT_EQ(TagOf("ColumnsForNthOrderCoefficients"), DcmTagKey(0x0028, 0x0401));
    EXPECT_EQ(TagOf("TransformVersionNumber"), DcmTagKey(0x0028, 0x0401));
    EXPECT_EQ(SecondAliasDictionary().findEntry("TransformVersionNumber"),
              FindDictionaryTagByName("TransformVersionNumber"));
    EXPECT_EQ(TagOf("VostPersonInformationSequence"), DcmTagKey(0x0021, 0xFF00));
    EXPECT_EQ(TagOf("VostRemoteIPAddress"), DcmTagKey(0x0021, 0xFFA8));
    EXPECT_EQ(TagOf("PhilipsMRImagingDD001"), DcmTagKey(0x2005, 0x105F));

    // Stored with their blanks, so our entries are never found by a name. The toolkit's own
    // private dictionary (whose reader drops blanks) may know the blank-free name.
    for (const char* stored : {"FH Angulation", "MIPStartSlice Name="}) {
        const PrivateDictionaryRow* ours = nullptr;
        for (const PrivateDictionaryRow& row : PrivateDictionaryTable()) {
            if (std::strcmp(row.keyword, stored) == 0)
                ours = &row;
        }
        ASSERT_NE(ours, nullptr);
        EXPECT_NE(ActualPlace(*ours), Place::Dropped) << stored;
        const DcmDictEntry* found = FindDictionaryTagByName(stored);
        if (found != nullptr) {
            EXPECT_STRNE(found->getTagName(), stored);
            EXPECT_EQ(found->getKey(), DcmTagKey(ours->group, ours->element));
        }
    }
    EXPECT_EQ(FindDictionaryTagByName(nullptr), nullptr);
    EXPECT_EQ(FindDictionaryTagByName(""), nullptr);
    EXPECT_EQ(FindDictionaryTagByName("NoSuchAttributeAnywhere"), nullptr);
}

TEST(PrivateDictionaryTest, SecondLoadChangesNothing)
{
    LoadPrivateDictionary();
    const int first = FirstAliasDictionary().numberOfEntries();
    const int second = SecondAliasDictionary().numberOfEntries();
    const int global = dcmDataDict.rdlock().numberOfEntries();
    dcmDataDict.rdunlock();
    LoadPrivateDictionary();
    EXPECT_EQ(FirstAliasDictionary().numberOfEntries(), first);
    EXPECT_EQ(SecondAliasDictionary().numberOfEntries(), second);
    EXPECT_EQ(dcmDataDict.rdlock().numberOfEntries(), global);
    dcmDataDict.rdunlock();
}

// Rows the supplement adds as new entries give their VR to data read without explicit VRs.
TEST(PrivateDictionaryTest, ImplicitDatasetsTakeTheSupplementsVR)
{
    LoadPrivateDictionary();
    vqtest::TempDir temp;
    const std::string path = (temp / "implicit.dcm").string();
    {
        DcmFileFormat file;
        DcmDataset* dataset = file.getDataset();
        auto* angle = new DcmFloatingPointSingle(DcmTag(0x0040, 0x075A, EVR_FL));
        angle->putFloat32(12.5f);
        dataset->insert(angle);
        auto* triplet = new DcmUnsignedShort(DcmTag(0x1000, 0x0001, EVR_US));
        triplet->putUint16Array(std::vector<Uint16>{1, 2, 3}.data(), 3);
        dataset->insert(triplet);
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianImplicit).good());
    }
    const std::vector<Place> expected = ExpectedPlaces();
    std::map<std::pair<Uint16, Uint16>, const char*> supplementVR;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PrivateDictionaryRow& row = PrivateDictionaryTable()[i];
        if (expected[i] == Place::Global && row.privateCreator == nullptr)
            supplementVR[{row.group, row.element}] = row.vr;
    }
    // The toolkit's dictionary lacks both, so their VRs come from the supplement.
    ASSERT_STREQ(supplementVR[std::make_pair(Uint16{0x0040}, Uint16{0x075A})], "FL");
    ASSERT_STREQ(supplementVR[std::make_pair(Uint16{0x1000}, Uint16{0x0001})], "US");
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    DcmElement* element = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DcmTagKey(0x0040, 0x075A), element).good());
    EXPECT_EQ(element->getVR(), EVR_FL);
    float angle = 0;
    EXPECT_TRUE(element->getFloat32(angle).good());
    EXPECT_EQ(angle, 12.5f);
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DcmTagKey(0x1000, 0x0001), element).good());
    EXPECT_EQ(element->getVR(), EVR_US);
    EXPECT_EQ(element->getVM(), 3u);
}

// The answer a walk over the three dictionaries gives, without anything remembered.
const DcmDictEntry* WalkForName(const std::string& name)
{
    const DcmDictEntry* entry = dcmDataDict.rdlock().findEntry(name.c_str());
    dcmDataDict.rdunlock();
    if (entry == nullptr)
        entry = FirstAliasDictionary().findEntry(name.c_str());
    if (entry == nullptr)
        entry = SecondAliasDictionary().findEntry(name.c_str());
    return entry;
}

TEST(PrivateDictionaryTest, RepeatedLookupsAnswerAsTheWalkDoes)
{
    LoadPrivateDictionary();
    std::vector<std::string> names;
    for (const PrivateDictionaryRow& row : PrivateDictionaryTable())
        names.emplace_back(row.keyword);
    for (const char* name : {"PatientName", "ImageDate", "ContentDate", "TransformVersionNumber", "NoSuchName"})
        names.emplace_back(name);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& name : names) {
            std::string key = name;
            key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
            EXPECT_EQ(FindDictionaryTagByName(name.c_str()), WalkForName(key)) << name << ", round " << round;
        }
    }
}

// Another part of the program may change the toolkit's dictionary: an entry replaced under
// its tag (the toolkit deletes the old one) and one added. A name looked up before must not
// lead to a deleted entry (AddressSanitizer would see it read) nor miss a new one. The
// entries stay (the toolkit deletes none on request); their creator is this test's own.
TEST(PrivateDictionaryTest, LookupsFollowChangesToTheToolkitsDictionary)
{
    LoadPrivateDictionary();
    const char* const creator = "VQ DICTIONARY CHANGES";
    // Names of this run's own, so that a repeated run (--gtest_repeat) starts from names the
    // dictionary does not know yet.
    static int run = 0;
    ++run;
    const std::string firstName = "VqChangesFirstName" + std::to_string(run);
    const std::string secondName = "VqChangesSecondName" + std::to_string(run);
    const std::string thirdName = "VqChangesThirdName" + std::to_string(run);
    const auto add = [&](Uint16 element, const std::string& name) {
        dcmDataDict.wrlock().addEntry(
            new DcmDictEntry(0x0009, element, DcmVR("LO"), name.c_str(), 1, 1, nullptr, OFTrue, creator));
        dcmDataDict.wrunlock();
    };
    add(0x0010, firstName);
    const DcmDictEntry* first = FindDictionaryTagByName(firstName.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getKey(), DcmTagKey(0x0009, 0x0010));

    add(0x0010, secondName);  // the same tag and creator: the first entry is deleted
    EXPECT_EQ(FindDictionaryTagByName(firstName.c_str()), nullptr);
    const DcmDictEntry* second = FindDictionaryTagByName(secondName.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->getTagName(), secondName.c_str());

    EXPECT_EQ(FindDictionaryTagByName(thirdName.c_str()), nullptr);
    add(0x0011, thirdName);
    const DcmDictEntry* third = FindDictionaryTagByName(thirdName.c_str());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->getKey(), DcmTagKey(0x0009, 0x0011));

    EXPECT_EQ(TagOf("PatientName"), DcmTagKey(0x0010, 0x0010));
}

TEST(PrivateDictionaryTest, EightThreadsGetTheSameAnswers)
{
    std::vector<const char*> names;
    for (const PrivateDictionaryRow& row : PrivateDictionaryTable())
        names.push_back(row.keyword);
    for (const char* name : {"PatientName", "Patient ID", "ContentDate", "Rows", "NoSuchName", "Study Date"})
        names.push_back(name);
    std::vector<const DcmDictEntry*> baseline;
    for (const char* name : names)
        baseline.push_back(FindDictionaryTagByName(name));
    std::vector<std::vector<const DcmDictEntry*>> answers(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&names, &answers, t] {
            for (int round = 0; round < 2; ++round) {
                std::vector<const DcmDictEntry*> found;
                for (const char* name : names)
                    found.push_back(FindDictionaryTagByName(name));
                answers[static_cast<std::size_t>(t)] = found;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(answers[static_cast<std::size_t>(t)], baseline) << t;
    int unresolved = 0;
    for (const DcmDictEntry* entry : baseline)
        unresolved += entry == nullptr ? 1 : 0;
    // At most the two blank-holding keywords and the unknown name.
    EXPECT_GE(unresolved, 1);
    EXPECT_LE(unresolved, 3);
}

}  // namespace
