// save_report.cpp: tells the player when saving starts to fail and when it works again.
#include <cstdio>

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

void reset_save_report() {
    saves_failing = false;
    take_save_failure();
}
