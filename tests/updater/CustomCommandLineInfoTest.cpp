/*
 * Checks how an argument list is split into a manifest address and the arguments passed on in
 * their order.
 */
#include "updater/CustomCommandLineInfo.h"

#include <gtest/gtest.h>

using updater::CCustomCommandLineInfo;

TEST(CustomCommandLineInfo, FirstIsTheAddressTheRestGoOnWithFlagsAsSlash)
{
    // Only a leading dash changes: "-u" becomes "/u" and a lone "-" becomes "/". Blanks and the
    // empty argument stay as they are.
    const CCustomCommandLineInfo info(
        {"https://h/u/update.ini", "/server", "x", "-u", "y", "z", "with blank", "-", "", "/pass:se cret"});
    EXPECT_EQ(info.GetManifestAddress(), "https://h/u/update.ini");
    EXPECT_EQ(info.GetArguments(),
              (std::vector<std::string>{"/server", "x", "/u", "y", "z", "with blank", "/", "", "/pass:se cret"}));
}

TEST(CustomCommandLineInfo, EmptyAndAddressOnly)
{
    EXPECT_EQ(CCustomCommandLineInfo({}).GetManifestAddress(), "");
    EXPECT_TRUE(CCustomCommandLineInfo({}).GetArguments().empty());
    EXPECT_TRUE(CCustomCommandLineInfo({"https://h/update.ini"}).GetArguments().empty());
}
