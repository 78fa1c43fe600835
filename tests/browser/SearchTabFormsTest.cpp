/*
 * Checks the templates of the four search forms, first as data and then as real widgets. For each
 * form the template's id, size and control ids are compared with a table, every control except the
 * combo boxes is tested against the form's right and lower edges, and the template is then built
 * into a widget and rendered.
 */
#include "browser/SearchTabForms.h"

#include "platform/DialogTemplate.h"

#include <QComboBox>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Labels share the static id and cannot be told apart by it, so they are left out. A set also
// hides a repeated id, so this shows presence but not uniqueness.
std::set<int> SearchFormIds(int form)
{
    std::set<int> ids;
    for (const auto& control : searchform::MakeTemplate(form).controls)
        if (control.id != platform::IDC_STATIC)
            ids.insert(control.id);
    return ids;
}

TEST(SearchTabForms, EachFormHoldsTheControlsOfItsColumn)
{
    const std::set<int> full = {1312, 1305, 1304, 1545};
    struct Case {
        int form;
        int templateId;
        int height;
        std::set<int> with;
        std::set<int> without;
    };
    // Each row names both the controls the form must hold and those it must lack, so a control
    // moved to the wrong form fails twice. Form 3 holds all the optional ones and lacks none.
    const std::vector<Case> cases = {
        {0, 191, 289, {1312, 1305, 1304, 1545, 1315, 1541}, {200, 1542, 1608}},
        {1, 335, 247, {1315}, {1312, 1305, 1304, 1545, 200, 1542, 1608}},
        {2, 413, 265, {1315, 200, 1542}, {1312, 1305, 1304, 1545, 1608}},
        {3, 396, 289, {1312, 1305, 1304, 1545, 200, 1542, 1608, 1315}, {}},
    };
    // The controls every form has.
    const std::set<int> common = {209, 1617, 228, 1621, 220, 193, 192, 198,  194,  195,  196, 231,
                                  234, 201,  233, 197,  225, 226, 199, 1470, 1314, 1303, 404, 1614,
                                  205, 206,  208, 227,  207, 212, 217, 213,  214,  215};
    for (const Case& c : cases) {
        const platform::DialogTemplate form = searchform::MakeTemplate(c.form);
        EXPECT_EQ(form.id, c.templateId);
        EXPECT_EQ(form.width, 372);
        EXPECT_EQ(form.height, c.height);
        const std::set<int> ids = SearchFormIds(c.form);
        for (int id : common)
            EXPECT_TRUE(ids.count(id)) << c.form << " lacks " << id;
        for (int id : c.with)
            EXPECT_TRUE(ids.count(id)) << c.form << " lacks " << id;
        for (int id : c.without)
            EXPECT_FALSE(ids.count(id)) << c.form << " holds " << id;
        // Every control lies inside the form.
        for (const auto& control : form.controls) {
            if (control.kind == platform::DialogControlKind::ComboBox)
                continue;  // a drop-down's height is its open list
            EXPECT_LE(control.x + control.width, form.width) << c.form << ": " << control.id;
            EXPECT_LE(control.y + control.height, form.height) << c.form << ": " << control.id;
        }

        QWidget dialog;
        ASSERT_TRUE(platform::BuildDialogFromTemplate(dialog, form));
        // The age list is looked up by its id in the built dialog, which shows that the template's
        // items reach the widget. Nine entries make index 8 the last, and the leading space
        // belongs to its text.
        auto* ages = platform::GetDlgItemAs<QComboBox>(dialog, 195);
        ASSERT_NE(ages, nullptr);
        EXPECT_EQ(ages->count(), 9);
        EXPECT_EQ(ages->itemText(8).toStdString(), " Age between");
        dialog.show();
        const QImage image = dialog.grab().toImage();
        EXPECT_FALSE(image.isNull());
        // Pictures are written only when the variable names a folder. The folder must exist
        // already, and a failed save does not fail the test.
        if (const char* folder = std::getenv("VQ_TEST_PNG_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/search-form-" + std::to_string(c.form) + ".png"));
    }
    static_cast<void>(full);
}

}  // namespace
