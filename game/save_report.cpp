// save_report.cpp: tells the player when saving starts to fail and when it works again.
#include <cstdio>
#include <optional>
#include <string>

#include "game/game.h"
#include "view/view.h"

namespace {

// The last batch of saves had a write that failed; the game is telling the player so.
bool saves_failing = false;

}  // namespace

void report_saves() {
    const std::optional<save_failure> failure = take_save_failure();
    if (failure) {
        // The line on stderr once per run of failures; the status line after every failed save,
        // so that a command's own message never hides it.
        if (!saves_failing)
            std::fprintf(stderr, "velmora: cannot save %s: %s (the game goes on and tries again)\n",
                         failure->file.c_str(), failure->reason.c_str());
        status_message = game_text(text_id::saving_failed);
        needs_redraw = true;
    } else if (saves_failing) {
        std::fprintf(stderr, "velmora: saving works again, every file is written\n");
        status_message = game_text(text_id::saved_again);
        needs_redraw = true;
    }
    saves_failing = failure.has_value();
}

bool saves_failing_now() {
    return saves_failing;
}

std::optional<save_failure> save_again_at_close() {
    if (!saves_failing) return std::nullopt;
    begin_save_batch();
    save_all();
    end_save_batch();
    std::optional<save_failure> failure = take_save_failure();
    if (failure)
        std::fprintf(stderr, "velmora: cannot save %s: %s; the last moves are not saved\n",
                     failure->file.c_str(), failure->reason.c_str());
    else
        std::fprintf(stderr, "velmora: saving works again, every file is written\n");
    saves_failing = failure.has_value();
    return failure;
}

std::string unsaved_moves_text(const save_failure& failure, const std::string& folder_utf8) {
    return std::string(game_text(text_id::unsaved_at_close)) + "\n" +
           game_text(text_id::reason_label) + kit::gbk_from_utf8(failure.reason) + " (" +
           kit::gbk_from_utf8(failure.file) + ")\n" + game_text(text_id::folder_label) +
           kit::gbk_from_utf8(folder_utf8);
}

void reset_save_report() {
    saves_failing = false;
    take_save_failure();
}
