// The artwork the splash and the login draw: each resource is there and
// readable in this build (SVG, or the PNG the build rendered from it).
#include "ui/SvgImage.h"

#include <gtest/gtest.h>

TEST(SvgImageTest, TheArtworkIsThereInThisBuild) {
    for (const char* resource : {":/art/splash.svg", ":/art/login-header.svg"}) {
        TSvgImage image(resource, true);
        EXPECT_TRUE(image.IsValid()) << resource;
    }
    EXPECT_FALSE(TSvgImage(":/art/none.svg", true).IsValid());
}
