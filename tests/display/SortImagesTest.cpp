// The display order of a series window: the edge cases on small constructed series, a
// randomized comparison with a plain insertion sort written here, and the PET stack of the test
// data (as stored, with Instance Numbers cleared, and with content times set). The cells hold
// real images: attributes set here on constructed ones, read from the files on the others.

#include "config/DataFromINI.h"
#include "display/AWindow.h"
#include "display/StackImage.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/TestSupport.h"
#include "tests/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A constructed image: its name is its SOP instance UID.
std::string NameOf(const AImage* image)
{
    return image != nullptr ? image->ImageSopUID : "-";
}

std::optional<double> StackOf(const AImage& image)
{
    return image.stackPosition ? std::optional<double>(*image.stackPosition) : std::nullopt;
}

class SortImagesTest : public ::testing::Test {
protected:
    void SetUp() override { gDataFromINI = &settings_; }
    void TearDown() override { gDataFromINI = nullptr; }

    // A window whose cells show the given images (null for an empty cell), in that order.
    void Fill(const std::vector<AImage*>& images)
    {
        window_.cells.clear();
        for (AImage* image : images)
            Push(image);
        window_.series = &series_;
    }
    void Push(AImage* image)
    {
        auto cell = std::make_unique<AImagearea>();
        cell->SetImage(image);
        window_.AddImagearea(std::move(cell));
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& cell : window_.cells)
            names.push_back(NameOf(cell->GetImage()));
        return names;
    }

    CDataFromINI settings_;
    ASeries series_;
    AWindow window_;
};

// Images live in a list that never moves them (cells point to them).
std::unique_ptr<AImage> Make(const std::string& name, int instance, double z = 0, bool known = true)
{
    auto image = std::make_unique<AImage>();
    image->ImageSopUID = name;
    image->imgnum = instance;
    image->zpx = 10;
    image->zpy = 20;
    image->zpz = z;
    image->metaInfoLoaded = known ? 1 : 0;
    image->imageDate = "20240101";
    image->imageTime = "120000";
    return image;
}

TEST(CompareImageUIDs, ContentDateThenTimeAsBytes)
{
    struct Case {
        const char* dateA;
        const char* timeA;
        const char* dateB;
        const char* timeB;
        int sign;
    };
    const Case cases[] = {
        {"20240101", "235959", "20240102", "000000", -1},  {"20240102", "000000", "20240101", "235959", 1},
        {"20240101", "101010", "20240101", "101011", -1},  {"20240101", "101010", "20240101", "101010", 0},
        {"20240101", "1010", "20240101", "101000", -1},    {"", "", "20240101", "", -1},
        {"20240101", "101010.5", "20240101", "101010", 1}, {"20240101", "\xC0", "20240101", "A", 1},
    };
    for (const Case& c : cases) {
        AImage a, b;
        a.imageDate = c.dateA;
        a.imageTime = c.timeA;
        b.imageDate = c.dateB;
        b.imageTime = c.timeB;
        const int r = CUtilities::CompareImageUIDs(&a, &b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.dateA << " " << c.timeA << " / " << c.dateB << " " << c.timeB;
    }
}

TEST_F(SortImagesTest, EdgeCases)
{
    // One cell is left alone.
    auto lone = Make("lone", 5);
    Fill({lone.get()});
    EXPECT_EQ(window_.SortImages(0, 0), 0);
    EXPECT_EQ(window_.cells[0]->orderNumber, -1);
    EXPECT_FALSE(series_.ReferenceLine);

    // Nothing known in cells 0..3: placing cell 3 alone exchanges cells 0 and 3; the whole range
    // changes nothing; neither sets order numbers.
    std::unique_ptr<AImage> u[5] = {Make("a", 4, 0, false), Make("b", 3, 1, false), Make("c", 2, 2, false),
                                    Make("d", 1, 3, false), Make("e", 0, 4, true)};
    Fill({u[0].get(), u[1].get(), u[2].get(), u[3].get()});
    EXPECT_EQ(window_.SortImages(3, 3), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"d", "b", "c", "a"}));
    EXPECT_EQ(window_.cells[0]->orderNumber, -1);
    Fill({u[0].get(), u[1].get(), u[2].get(), u[3].get()});
    EXPECT_EQ(window_.SortImages(0, 3), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A known image beyond last does not count.
    Fill({u[0].get(), u[1].get(), u[2].get(), u[3].get(), u[4].get()});
    EXPECT_EQ(window_.SortImages(2, 3), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a", "d", "e"}));
}

TEST_F(SortImagesTest, EqualInstanceNumbersFollowTheAxisOnlyWhenItIsMade)
{
    // Instance Numbers all 0. The first two known images (z 10, then z 14) fix the axis's
    // direction: increasing z. The image at z 4 lies behind the first and gets a negative position.
    auto unknown = Make("unknown", 0, 0, false);
    auto a = Make("z10", 0, 10), b = Make("z14", 0, 14), c = Make("z12", 0, 12), d = Make("z4", 0, 4);
    auto e = Make("z16", 0, 16);
    a->imageTime = "120005";
    b->imageTime = "120001";
    c->imageTime = "120003";
    d->imageTime = "120004";
    e->imageTime = "120002";
    Fill({unknown.get(), a.get(), b.get(), c.get(), d.get(), e.get()});
    EXPECT_EQ(window_.SortImages(0, 5), 4);
    // Known images move in front of the unknown one.
    EXPECT_EQ(Names(), (std::vector<std::string>{"z4", "z10", "z12", "z14", "z16", "unknown"}));
    ASSERT_TRUE(series_.ReferenceLine);
    EXPECT_EQ(series_.ReferenceLine->point.z, 10);
    EXPECT_EQ(series_.ReferenceLine->direction.z, 4);
    EXPECT_EQ(StackOf(*a), 0);
    EXPECT_EQ(StackOf(*b), 4);
    EXPECT_EQ(StackOf(*d), -6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window_.cells[i]->orderNumber, i);

    // A later sort of the same series keeps the axis and orders by content date and time.
    const C3dLine* axis = series_.ReferenceLine.get();
    EXPECT_EQ(window_.SortImages(0, 5), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"z14", "z16", "z12", "z4", "z10", "unknown"}));
    EXPECT_EQ(series_.ReferenceLine.get(), axis);
    // Order numbers, once set, stay.
    EXPECT_EQ(window_.cells[0]->orderNumber, 3);
}

TEST_F(SortImagesTest, PositionsNearlyPerpendicularToTheAxisCountAsZero)
{
    // Axis from (10, 20, 0) along z; the third image is 100 mm aside and 4 mm up: cosine 0.04.
    auto a = Make("first", 0, 0), b = Make("second", 0, 10), c = Make("aside", 0, 4), d = Make("below", 0, -1);
    c->zpx = 110;
    d->imageTime = "110000";  // earlier, but its position decides
    c->imageTime = "100000";
    Fill({a.get(), b.get(), c.get(), d.get()});
    window_.SortImages(0, 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"below", "aside", "first", "second"}));
    EXPECT_EQ(StackOf(*c), 0);
    EXPECT_EQ(StackOf(*d), std::nullopt);  // the last image placed was never scanned
}

TEST_F(SortImagesTest, UltrasoundLoopsLastWithTheAdvancedOrder)
{
    // Ultrasound images of an ultrasound study: the loops are its multi-frame images.
    settings_.Modalities = {"US"};
    settings_.ModalityValues = {{"US"}};
    AStudy study;
    study.Modality = "US";
    ASeries* series = study.AddSeries(std::make_unique<ASeries>());
    AImage* loop = series->AddImage(Make("loop", 1));
    AImage* s2 = series->AddImage(Make("still2", 2));
    AImage* s3 = series->AddImage(Make("still3", 3));
    AImage* loop2 = series->AddImage(Make("loop0", 0));
    loop->numberOfFrames = 12;
    loop2->numberOfFrames = 30;
    ASSERT_FALSE(loop->IsNotUltrasoundCine());
    ASSERT_TRUE(s2->IsNotUltrasoundCine());
    Fill({s3, loop, loop2, s2});
    EXPECT_EQ(window_.SortImages(0, 3), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"loop0", "loop", "still2", "still3"}));

    settings_.AdvancedUSSorting = true;
    ASeries other;
    window_.series = &other;
    EXPECT_EQ(window_.SortImages(0, 3), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"still2", "still3", "loop0", "loop"}));
}

TEST_F(SortImagesTest, PlacingOneNewCell)
{
    auto a = Make("a", 2), b = Make("b", 3), c = Make("c", 4), n = Make("new", 1), m = Make("mid", 3);
    Fill({a.get(), b.get(), c.get(), n.get()});
    // The new image sorts first: every earlier cell shifts by one, the result is 0.
    EXPECT_EQ(window_.SortImages(3, 3), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "a", "b", "c"}));
    // An equal Instance Number goes after the cells already there (the order is stable).
    Push(m.get());
    EXPECT_EQ(window_.SortImages(4, 4), 4 - 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "a", "b", "mid", "c"}));
    // Nothing moves: the result is first.
    EXPECT_EQ(window_.SortImages(4, 4), 4);
    // A range outside the list does nothing.
    EXPECT_EQ(window_.SortImages(7, 9), 0);
    EXPECT_EQ(window_.SortImages(-1, 2), 0);
}

// A patient, study and series above images read from files, as the study model builds them.
struct FileTree {
    FileTree() : patient(CObjID("srv", "site", "PID"), "", "", nullptr)
    {
        study = patient.AddStudy(std::make_unique<AStudy>());
        series = study->AddSeries(std::make_unique<ASeries>());
    }
    AImage* Add(const fs::path& file)
    {
        auto image = std::make_unique<AImage>();
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->objectKind = kObjectImage;
        return series->AddImage(std::move(image));
    }
    APatient patient;
    AStudy* study;
    ASeries* series;
};

std::vector<fs::path> PetFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(vqtest::TestDataDir() / "kos-pet" / "images"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(SortImagesTest, CdModeLoadsUnknownImagesFirst)
{
    if (!vqtest::HaveTestData())
        GTEST_SKIP() << "no test data";
    settings_.CDMode = true;
    // "b" is the PET slice with Instance Number 1, read from its file during the sort; "c" names a
    // file that does not exist and stays unknown.
    FileTree tree;
    auto a = Make("a", 3);
    AImage* b = tree.Add(PetFiles()[5]);
    AImage* c = tree.Add(vqtest::TestDataDir() / "kos-pet" / "images" / "missing.dcm");
    c->ImageSopUID = "c";
    Fill({a.get(), b, nullptr, c});
    window_.SortImages(0, 3);
    EXPECT_TRUE(b->IsMetaInfoLoaded());
    EXPECT_EQ(b->imgnum, 1);
    EXPECT_FALSE(c->IsMetaInfoLoaded());
    // The empty cell is passed over; the still unknown image stops the scan.
    EXPECT_EQ(Names(), (std::vector<std::string>{b->ImageSopUID, "a", "-", "c"}));
}

// ---- a plain insertion sort written from the rules, over a model of the window ---------------

struct ModelImage {
    bool present = true;
    bool known = true;
    int instance = 0;
    double z = 0;
    std::string date;
    std::string time;
    bool loop = false;
    std::optional<double> stack;
};

struct ModelSeries {
    bool hasAxis = false;
    double z0 = 0;
    double dz = 0;
};

// Cells hold indexes into the images (or -1 for an empty cell). Images lie on the line x = 10,
// y = 20 at whole-millimetre z, so every distance along the axis is exact.
int PlainSort(std::vector<int>& cells, std::vector<ModelImage>& images, ModelSeries& series, bool advanced, int first,
              int last)
{
    const auto isKnown = [&](int cell) { return cell >= 0 && images[cell].known; };
    if (cells.size() < 2)
        return 0;
    bool makeAxis = false;
    if (!series.hasAxis) {
        std::vector<int> found;
        for (int c : cells)
            if (isKnown(c) && found.size() < 2)
                found.push_back(c);
        if (found.size() == 2) {
            series = {true, images[found[0]].z, images[found[1]].z - images[found[0]].z};
            images[found[0]].stack = 0;
            images[found[1]].stack = std::abs(series.dz);
            makeAxis = true;
        }
    }
    if (std::none_of(cells.begin(), cells.begin() + last + 1, isKnown)) {
        if (first > 0)
            std::swap(cells[0], cells[first]);
        return 0;
    }
    const auto along = [&](const ModelImage& image) {
        if (series.dz == 0 || image.z == series.z0)
            return 0.0;
        return series.dz > 0 ? image.z - series.z0 : series.z0 - image.z;
    };
    int result = first;
    for (int i = first; i <= last; ++i) {
        const int mine = cells[i];
        if (!isKnown(mine))
            continue;
        const ModelImage& I = images[mine];
        const bool keyI = advanced && !I.loop;
        const double posI = makeAxis ? along(I) : 0;
        int place = -1;
        for (int k = 0; k < i; ++k) {
            if (cells[k] < 0)
                continue;
            ModelImage& J = images[cells[k]];
            if (!J.known) {
                place = k;
                break;
            }
            const bool keyJ = advanced && !J.loop;
            if (keyI != keyJ) {
                if (keyI) {
                    place = k;
                    break;
                }
                continue;
            }
            if (I.instance < J.instance) {
                place = k;
                break;
            }
            if (I.instance > J.instance)
                continue;
            double posJ = 0;
            if (makeAxis) {
                if (!J.stack)
                    J.stack = along(J);
                posJ = *J.stack;
            }
            if (posJ > posI) {
                place = k;
                break;
            }
            if (posJ < posI)
                continue;
            if (I.date < J.date || (I.date == J.date && I.time < J.time)) {
                place = k;
                break;
            }
        }
        if (place >= 0) {
            cells.erase(cells.begin() + i);
            cells.insert(cells.begin() + place, mine);
            result = place;
        }
    }
    return result;
}

TEST_F(SortImagesTest, MatchesAPlainInsertionSortOnRandomWindows)
{
    std::mt19937 random(20240522);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> dates = {"20240101", "20240102", ""};
    const std::vector<std::string> times = {"080000", "080000.5", "093000", ""};
    settings_.Modalities = {"US"};
    settings_.ModalityValues = {{"US"}};
    AStudy usStudy;
    usStudy.Modality = "US";
    ASeries* usSeries = usStudy.AddSeries(std::make_unique<ASeries>());
    int moved = 0;
    for (int round = 0; round < 3000; ++round) {
        const int count = 1 + pick(14);
        const bool advanced = pick(2) == 0;
        settings_.AdvancedUSSorting = advanced;
        std::vector<ModelImage> model(count);
        std::vector<std::unique_ptr<AImage>> images(count);
        std::vector<int> modelCells(count);
        // The loops are multi-frame images of an ultrasound study.
        for (int i = 0; i < count; ++i) {
            ModelImage& m = model[i];
            m.present = pick(12) != 0;
            m.known = pick(5) != 0;
            m.instance = pick(4);
            m.z = pick(7) - 3;
            m.date = dates[pick(3)];
            m.time = times[pick(4)];
            m.loop = pick(4) == 0;
            modelCells[i] = m.present ? i : -1;
            images[i] = Make(std::to_string(i), m.instance, m.z, m.known);
            AImage& t = *images[i];
            t.imageDate = m.date;
            t.imageTime = m.time;
            t.numberOfFrames = m.loop ? 8 : 1;
            t.parentSeries = usSeries;
        }
        std::vector<AImage*> pointers;
        for (int i = 0; i < count; ++i)
            pointers.push_back(model[i].present ? images[i].get() : nullptr);
        series_.ReferenceLine.reset();
        Fill(pointers);
        ModelSeries modelSeries;

        // A few sorts of the same series: the first makes the axis, the later ones go without.
        for (int pass = 0; pass < 3; ++pass) {
            int first = pick(count);
            int last = first + pick(count - first);
            if (pick(3) == 0) {
                first = 0;
                last = count - 1;
            }
            // Attributes that arrive between two sorts.
            if (pass > 0) {
                const int j = pick(count);
                model[j].known = true;
                images[j]->metaInfoLoaded = 1;
            }
            const std::vector<int> before = modelCells;
            const int expected = PlainSort(modelCells, model, modelSeries, advanced, first, last);
            const int got = window_.SortImages(first, last);
            std::vector<int> order;
            for (const auto& cell : window_.cells)
                order.push_back(cell->GetImage() != nullptr ? std::stoi(cell->GetImage()->ImageSopUID) : -1);
            ASSERT_EQ(got, expected) << "round " << round << " pass " << pass << " range " << first << ".." << last;
            // Empty cells are told apart by where they were.
            std::vector<int> expectedOrder = modelCells;
            ASSERT_EQ(order.size(), expectedOrder.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                if (expectedOrder[i] >= 0)
                    ASSERT_EQ(order[i], expectedOrder[i]) << "round " << round << " pass " << pass << " cell " << i;
                else
                    ASSERT_EQ(order[i], -1) << "round " << round << " pass " << pass << " cell " << i;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(StackOf(*images[i]), model[i].stack) << "round " << round << " image " << i;
            moved += before != modelCells;
        }
    }
    EXPECT_GT(moved, 3000);  // the rounds do move cells
}

}  // namespace

namespace {

// ---- the PET stack of the test data ---------------------------------------------------------

// The image of the file, its attributes read by the image object; named after the file.
AImage* FromFile(FileTree& tree, const fs::path& file)
{
    AImage* image = tree.Add(file);
    EXPECT_TRUE(image->LoadImageMetaInfo(false)) << file;
    image->ImageSopUID = file.stem().string();
    return image;
}

void Modify(const fs::path& file, const std::string& assignment)
{
    const std::string command = "dcmodify -nb -m \"" + assignment + "\" \"" + file.string() + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(SortImagesTest, PetStackByInstanceNumber)
{
    if (!vqtest::HaveTestData())
        GTEST_SKIP() << "no test data";
    FileTree tree;
    std::vector<AImage*> images;
    for (const fs::path& file : PetFiles())
        images.push_back(FromFile(tree, file));
    ASSERT_EQ(images.size(), 10u);
    // The order that dcmdump +P 0020,0013 +P 0020,0032 shows: Instance Numbers 1 to 10.
    const std::vector<std::string> byInstance = {"000005", "000003", "000001", "000002", "000004",
                                                 "000006", "000008", "000009", "000000", "000007"};
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::vector<AImage*> shuffled;
        for (AImage* image : images) {
            image->stackPosition.reset();
            shuffled.push_back(image);
        }
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        series_.ReferenceLine.reset();
        Fill(shuffled);
        window_.SortImages(0, 9);
        EXPECT_EQ(Names(), byInstance) << "round " << round;
    }

    // A new cell placed alone lands where the full sort puts it.
    for (std::size_t added = 0; added < images.size(); ++added) {
        std::vector<AImage*> rest;
        for (std::size_t i = 0; i < images.size(); ++i)
            if (i != added)
                rest.push_back(images[i]);
        std::shuffle(rest.begin(), rest.end(), random);
        series_.ReferenceLine.reset();
        Fill(rest);
        window_.SortImages(0, 8);
        Push(images[added]);
        const int place = window_.SortImages(9, 9);
        EXPECT_EQ(Names(), byInstance) << images[added]->ImageSopUID;
        EXPECT_EQ(Names()[place], images[added]->ImageSopUID);
    }
}

TEST_F(SortImagesTest, PetStackWithoutInstanceNumbersFollowsTheAxisThenContentTime)
{
    if (!vqtest::HaveTestData())
        GTEST_SKIP() << "no test data";
    // Copies made here with dcmodify: Instance Numbers 0.
    const vqtest::TempDir dir;
    std::vector<fs::path> copies;
    for (const fs::path& file : PetFiles()) {
        copies.push_back(dir / file.filename().string());
        fs::copy_file(file, copies.back());
        Modify(copies.back(), "(0020,0013)=0");
    }
    FileTree tree;
    std::vector<AImage*> images;
    for (const fs::path& file : copies)
        images.push_back(FromFile(tree, file));
    for (const AImage* image : images)
        ASSERT_EQ(image->imgnum, 0) << image->ImageSopUID;

    std::mt19937 random(11);
    std::vector<AImage*> shuffled = images;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    Fill(shuffled);
    window_.SortImages(0, 9);

    // Expected: by the signed distance along the line from the first to the second image of the
    // shuffled list (the images all have the same x and y), ties in their list order.
    const double z1 = shuffled[0]->zpz;
    const double direction = shuffled[1]->zpz > z1 ? 1 : -1;
    std::vector<AImage*> expected = shuffled;
    std::stable_sort(expected.begin(), expected.end(), [&](const AImage* a, const AImage* b) {
        return (a->zpz - z1) * direction < (b->zpz - z1) * direction;
    });
    std::vector<std::string> expectedNames;
    for (const AImage* image : expected)
        expectedNames.push_back(image->ImageSopUID);
    EXPECT_EQ(Names(), expectedNames);

    // The files share one content date and time; give them distinct times in another order (with
    // dcmodify) and sort the same series again: the axis stays, and the times decide.
    const std::vector<int> timeRank = {3, 9, 0, 6, 1, 8, 4, 2, 7, 5};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "(0008,0033)=1200%02d", timeRank[i]);
        Modify(copies[i], text);
        FileTree reread;
        images[i]->imageTime = FromFile(reread, copies[i])->imageTime;
    }
    ASSERT_TRUE(series_.ReferenceLine);
    window_.SortImages(0, 9);
    std::vector<std::string> byTime(10);
    for (std::size_t i = 0; i < copies.size(); ++i)
        byTime[timeRank[i]] = images[i]->ImageSopUID;
    EXPECT_EQ(Names(), byTime);
}

}  // namespace
