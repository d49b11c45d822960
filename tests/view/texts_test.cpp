// texts_test.cpp: the game's texts in both languages, and the English ones measured against the
// status line and the message box at every scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kit/kit.h"
#include "view/view.h"

namespace {

constexpr text_id message_line_texts[] = {
    text_id::initial_message, text_id::already_opened, text_id::stepped_on_mine,
    text_id::already_flagged, text_id::flag_on_opened, text_id::flagged_a_mine,
    text_id::wrong_flag,      text_id::saving_failed,  text_id::saved_again,
};

// How far the text's ink reaches, in screen pixels from its origin, drawn at scale q in the
// status bar's font into an image wider than any line; 0 when nothing is drawn.
int width_at(const std::string& text, int q) {
    std::unique_ptr<kit::IMAGE, void (*)(kit::IMAGE*)> image(kit::new_image(1000, 40, q),
                                                             kit::delete_image);
    kit::set_background_colour(covered_colour, *image);
    kit::clear_image(*image);
    kit::set_line_colour(text_colour, *image);
    kit::set_font(status_font_height, kit::default_face_gbk, *image);
    kit::draw_text(0, 0, text.c_str(), *image);
    int reach = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if ((image->at(x, y) & 0xFFFFFF) != (covered_colour & 0xFFFFFF))
                reach = std::max(reach, x + 1);
    return reach;
}

}  // namespace

TEST(Texts, EachIsItsOwnInEachLanguageTheEnglishPrintableAscii) {
    for (int i = 0; i < static_cast<int>(text_id::count); ++i) {
        const auto id = static_cast<text_id>(i);
        const std::string chinese = game_text(id, language::chinese);
        const std::string english = game_text(id, language::english);
        EXPECT_FALSE(english.empty()) << i;
        EXPECT_NE(chinese, english) << i;
        for (const char c : english) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << i << ": " << english;
        player_language = language::english;
        EXPECT_EQ(std::string(game_text(id)), english) << i;
        player_language = language::chinese;
        EXPECT_EQ(std::string(game_text(id)), chinese) << i;
    }
    // The game's own first message, byte for byte.
    EXPECT_EQ(std::string(game_text(text_id::initial_message, language::chinese)),
              std::string(initial_status_message));
}

// At every quarter scale each English message ends inside the message line's ring, 5 units in
// from its left, and the score's label with a long score inside the score box.
TEST(Texts, EnglishFitsTheStatusLineAtEveryScale) {
    for (int q = kit::quarters_1x; q <= kit::largest_quarters; ++q) {
        const int left = static_cast<int>(kit::on_screen(5, q));
        const int ring = kit::screen_length(1, q);
        const int message_end = static_cast<int>(kit::on_screen(board_width, q)) - ring;
        for (const text_id id : message_line_texts) {
            const std::string text = game_text(id, language::english);
            const int width = width_at(text, q);
            EXPECT_GT(width, 0) << "no font: " << text;
            EXPECT_LE(left + width, message_end) << "at " << q << " quarters: " << text;
        }
        const int score_end = static_cast<int>(kit::on_screen(board_width / 2, q)) - ring;
        const std::string score_text =
            game_text(text_id::score_label, language::english) + std::string("-99999");
        EXPECT_LE(left + width_at(score_text, q), score_end) << "at " << q << " quarters";
    }
}

// The message box is as wide as its longest line and at most 800 units.
TEST(Texts, EnglishBoxTextsFitTheMessageBox) {
    for (const text_id id : {text_id::already_running, text_id::unsaved_at_close}) {
        const std::string text = game_text(id, language::english);
        EXPECT_LE(width_at(text, kit::quarters_1x) + 40, 800) << text;
    }
}
