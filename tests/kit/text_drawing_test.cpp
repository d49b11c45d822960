// text_drawing_test.cpp: the kit's text on plain images — placement, anti-aliasing, no key-white
// pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "tests/images.h"

namespace {

using kit::colour;

const char face[] = "\xBA\xDA\xCC\xE5";           // "黑体"
const char score_text[] = "\xB7\xD6\xCA\xFD:50";  // "分数:50"
const char message_text[] =
    "\x22"
    "A,W,S,D"
    "\x22"
    "\xD2\xC6\xB6\xAF\xCA\xD3\xBF\xDA";

// An image in one colour, set up for text as the board sets it up.
image_ptr text_image(int width, int height, colour background) {
    image_ptr image(kit::new_image(width, height));
    kit::set_background_colour(background, *image);
    kit::clear_image(*image);
    kit::set_line_colour(0xFFFAFAFA, *image);
    kit::set_font(20, face, *image);
    return image;
}

// The smallest rectangle around every pixel that differs from the background.
struct extent {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
    int changed = 0;
};

extent changed_extent(const kit::IMAGE& image, colour background) {
    extent e;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) == background) continue;
            ++e.changed;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

TEST(TextTest, GlyphsLieInTheCharacterCellsRightOfTheOrigin) {
    const colour background = 0xFF282864;
    auto image = text_image(240, 60, background);
    kit::draw_text(5, 20, message_text, *image);
    const extent e = changed_extent(*image, background);
    ASSERT_GT(e.changed, 50);
    EXPECT_GE(e.left, 5);
    EXPECT_LE(e.left, 8);  // the opening quote mark starts near the origin
    EXPECT_GE(e.top, 20);
    EXPECT_LT(e.bottom, 40);     // one 20-pixel cell high
    EXPECT_GT(e.right, 5 + 80);  // seven narrow and four Chinese characters
}

TEST(TextTest, AntiAliasedInTheTextColourAndNeverPureWhite) {
    const colour background = 0xFF282864;
    auto image = text_image(200, 40, background);
    kit::draw_text(5, 5, score_text, *image);
    int full = 0, partial = 0;
    for (colour pixel : image->pixels) {
        EXPECT_NE(pixel & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(pixel >> 24, 0xFFu);  // the image's alpha is kept
        if (pixel == 0xFFFAFAFA)
            ++full;
        else if (pixel != background)
            ++partial;
    }
    EXPECT_GT(full, 10);
    EXPECT_GT(partial, 10);  // edges blend the text colour with what is beneath
}

TEST(TextTest, PixelsTouchedOverWhiteAreNeverLeftPureWhite) {
    // Which pixels the glyphs touch shows on black; on white, each of them must differ from the
    // key colour, or the window would show the glow through the text.
    auto on_black = text_image(200, 40, 0xFF000000);
    auto on_white = text_image(200, 40, 0xFFFFFFFF);
    kit::draw_text(3, 4, message_text, *on_black);
    kit::draw_text(3, 4, message_text, *on_white);
    int touched = 0;
    for (size_t i = 0; i < on_black->pixels.size(); ++i) {
        if (on_black->pixels[i] == 0xFF000000) {
            EXPECT_EQ(on_white->pixels[i], 0xFFFFFFFFu);
            continue;
        }
        ++touched;
        EXPECT_NE(on_white->pixels[i], 0xFFFFFFFFu) << "pixel " << i;
    }
    EXPECT_GT(touched, 50);
}

TEST(TextTest, NonWhitePixelsNeverTurnWhite) {
    auto image = text_image(200, 40, 0xFFFFFFFE);
    kit::draw_text(3, 4, message_text, *image);
    for (colour pixel : image->pixels) EXPECT_NE(pixel & 0xFFFFFF, 0xFFFFFFu);
}

TEST(TextTest, ClippedAtTheImageEdgesOnly) {
    const colour background = 0xFF282864;
    auto whole = text_image(240, 40, background);
    kit::draw_text(0, 0, score_text, *whole);
    auto cut = text_image(30, 12, background);
    kit::draw_text(-6, -6, score_text, *cut);  // cut on the left and at the top
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(cut->at(x, y), whole->at(x + 6, y + 6)) << x << "," << y;

    auto off_right = text_image(30, 12, background);
    kit::draw_text(22, 2, score_text, *off_right);  // runs off the right and the bottom
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(off_right->at(x, y),
                      x >= 22 && y >= 2 ? whole->at(x - 22, y - 2) : background)
                << x << "," << y;
    EXPECT_GT(changed_extent(*off_right, background).changed, 0);

    // Text wholly off the image, however far, leaves every pixel as it was.
    const kit::pixel_store before = off_right->pixels;
    kit::draw_text(1000, 1000, score_text, *off_right);
    kit::draw_text(-1000, 0, score_text, *off_right);
    kit::draw_text(2147483647, -2147483647 - 1, score_text, *off_right);
    kit::draw_text(-2147483647 - 1, 2147483647, score_text, *off_right);
    EXPECT_EQ(off_right->pixels, before);
}

TEST(TextTest, DifferentTextsDifferAndTheSameTextRepeats) {
    const colour background = 0xFF282864;
    auto first = text_image(120, 30, background);
    auto again = text_image(120, 30, background);
    auto other = text_image(120, 30, background);
    kit::draw_text(5, 5, "-15,27", *first);
    kit::draw_text(5, 5, "-15,27", *again);
    kit::draw_text(5, 5, "-15,28", *other);
    EXPECT_EQ(first->pixels, again->pixels);
    EXPECT_NE(first->pixels, other->pixels);
}

TEST(TextTest, EmptyTextDrawsNothing) {
    const colour background = 0xFF282864;
    auto image = text_image(50, 30, background);
    kit::draw_text(5, 5, "", *image);
    EXPECT_EQ(changed_extent(*image, background).changed, 0);
}

TEST(TextTest, NothingIsFilledBehindTheGlyphs) {
    const colour background = 0xFF102030;
    auto image = text_image(80, 40, background);
    image->at(10, 10) = 0xFF405060;  // the character cell's corner, where no glyph reaches
    kit::draw_text(10, 10, "8", *image);
    EXPECT_EQ(image->at(10, 10), 0xFF405060u);
    EXPECT_EQ(image->at(9, 9), background);  // outside the text's cells
    EXPECT_GT(changed_extent(*image, background).changed, 10);
}

// Runs the drawing in a fresh process whose fontconfig sees only the given font folder (none
// when empty), so the font is looked up anew; the process exits 0 when the text drew as
// `expect_glyphs` says.
void draw_with_fonts_from(const std::string& font_dir, bool expect_glyphs) {
    const auto scratch =
        std::filesystem::temp_directory_path() / ("velmora-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch / "cache");
    const auto config = scratch / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                          << (font_dir.empty() ? "" : "<dir>" + font_dir + "</dir>\n")
                          << "<cachedir>" << (scratch / "cache").string() << "</cachedir>\n"
                          << "</fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
    auto image = text_image(200, 40, 0xFF282864);
    kit::draw_text(5, 5, score_text, *image);
    kit::draw_text(5, 5, message_text, *image);  // the warning is not repeated
    const bool drawn = changed_extent(*image, 0xFF282864).changed > 0;
    std::filesystem::remove_all(scratch);
    std::exit(drawn == expect_glyphs ? 0 : 1);
}

TEST(TextFallbackTest, WithoutAnyFontTextIsSkippedWithOneLineOnStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: no font opened yet
    EXPECT_EXIT(draw_with_fonts_from("", false), testing::ExitedWithCode(0),
                "^velmora: no font could be opened, text is not drawn\n$");
}

TEST(TextFallbackTest, WithoutAChineseFontAnyFontDrawsWithOneLineOnStderr) {
    const std::string latin_fonts = "/usr/share/fonts/truetype/dejavu";
    if (!std::filesystem::exists(latin_fonts)) GTEST_SKIP() << "no DejaVu fonts here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(draw_with_fonts_from(latin_fonts, true), testing::ExitedWithCode(0),
                "^velmora: no Chinese font found, text drawn with [^\n]*dejavu[^\n]*; on Debian "
                "and Ubuntu, install the package fonts-wqy-microhei\n$");
}

// The window shows only what its image's drawing touched, so every drawing call must add each
// pixel it changes, at 1x and at fractional scales, cut at the image's edges. Each call draws on
// an image striped in two colours, so that any pixel it paints differs from what was there.
TEST(TouchedTest, EveryDrawingCallTouchesEachPixelItChanges) {
    const struct {
        const char* name;
        void (*draw)(kit::IMAGE&);
    } calls[] = {
        {"rectangle", [](kit::IMAGE& i) { kit::draw_rectangle(-5, 20, 40, 61, i); }},
        {"line across", [](kit::IMAGE& i) { kit::draw_line(3.5f, 70, 77, 70, i); }},
        {"line slanted", [](kit::IMAGE& i) { kit::draw_line(10, 10, 70, 95.5f, i); }},
        {"disc", [](kit::IMAGE& i) { kit::fill_disc(75, 5, 12, i); }},
        {"glow", [](kit::IMAGE& i) { kit::fill_disc_blended(40, 99, 30, i); }},
        {"clear area",
         [](kit::IMAGE& i) {
             kit::clear_area({31, -4, 57, 18}, i);
         }},
        {"keyed copy within",
         [](kit::IMAGE& i) {
             const image_ptr source = text_image(30, 30, 0xFF102030);
             kit::putimage_transparent(i, *source, 50, 50, 0xFFFFFFFF, {55, 40, 100, 70});
         }},
        {"text", [](kit::IMAGE& i) { kit::draw_text(60, 80, score_text, i); }},
    };
    for (const int q : {4, 6, 11}) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.name) + " at quarters " + std::to_string(q));
            image_ptr image(kit::new_image(90, 100, q));
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x)
                    image->at(x, y) = (x + y) % 2 ? 0xFF0000FF : 0xFF00FF00;
            kit::set_line_colour(0xFFFAFAFA, *image);
            kit::set_fill_colour(0x80FF0000, *image);
            kit::set_background_colour(0xFF282828, *image);
            kit::set_line_width(3, *image);
            kit::set_font(20, face, *image);
            const kit::pixel_store before = image->pixels;
            image->touched = {};
            call.draw(*image);
            const touch_count count = count_touched(before, *image);
            EXPECT_GT(count.changed, 0);
            EXPECT_EQ(count.outside, 0) << count.changed << " changed";
            const kit::region t = image->touched.bounds();
            EXPECT_GE(t.left, 0);
            EXPECT_GE(t.top, 0);
            EXPECT_LE(t.right, image->width);
            EXPECT_LE(t.bottom, image->height);
        }
    }
}

// Clearing an area and copying within one leave every pixel outside the area's screen pixels.
TEST(TouchedTest, AreaCallsPaintOnlyInsideTheirArea) {
    for (const int q : {4, 5, 6, 11}) {
        SCOPED_TRACE("quarters " + std::to_string(q));
        const kit::region area{13, 7, 41, 29};
        const int64_t left = kit::on_screen(area.left, q), right = kit::on_screen(area.right, q);
        const int64_t top = kit::on_screen(area.top, q), bottom = kit::on_screen(area.bottom, q);
        image_ptr cleared(kit::new_image(50, 40, q));
        kit::set_background_colour(0xFF123456, *cleared);
        cleared->touched = {};
        kit::clear_area(area, *cleared);
        image_ptr copied(kit::new_image(50, 40, q));
        image_ptr source(kit::new_image(50, 40, q));
        kit::set_background_colour(0xFF654321, *source);
        kit::clear_image(*source);
        kit::putimage_transparent(*copied, *source, 0, 0, 0xFFFFFFFF, area);
        for (int y = 0; y < cleared->height; ++y)
            for (int x = 0; x < cleared->width; ++x) {
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                ASSERT_EQ(cleared->at(x, y), inside ? 0xFF123456u : 0xFF000000u) << x << "," << y;
                ASSERT_EQ(copied->at(x, y), inside ? 0xFF654321u : 0xFF000000u) << x << "," << y;
            }
        EXPECT_EQ(cleared->touched.bounds(),
                  (kit::region{int(left), int(top), int(right), int(bottom)}));
    }
}

}  // namespace
