// game_fixture.h: a fresh game in a private temporary folder, driven through the kit's queues.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/game.h"
#include "kit/event_queues.h"
#include "view/view.h"

class GameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-game-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        restart();
        needs_redraw = false;
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    // Puts the game back to program start and starts it again from the files on disk.
    void restart() { start_game(); }

    // An empty folder and a first start in it.
    void fresh_start() {
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            std::filesystem::remove_all(entry.path());
        restart();
    }

    static void press(int x, int y, uint32_t button = kit::button_left) {
        kit::push_pointer_event({x, y, kit::pointer_down, button});
    }
    static void release(int x, int y, uint32_t button = kit::button_left) {
        kit::push_pointer_event({x, y, kit::pointer_up, button});
    }
    static void key(char code, uint32_t kind = kit::key_down) {
        kit::push_key_event({static_cast<uint32_t>(code), kind});
    }
    // A press and its release at one point, each read in its own frame.
    static void click(int x, int y, uint32_t button = kit::button_left) {
        press(x, y, button);
        input_step();
        release(x, y, button);
        input_step();
    }

  public:
    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

  protected:
    // The map cell at the view's top-left.
    static std::pair<int64_t, int64_t> top_left() {
        return {9 * (centre_block.x - 1) + view_origin.x, 9 * (centre_block.y - 1) + view_origin.y};
    }

    std::filesystem::path dir_;
    std::filesystem::path old_dir_;
};
