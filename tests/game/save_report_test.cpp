// save_report_test.cpp: a save that fails is shown on the status line and on stderr once, and so
// is the first save that works again; the game keeps its state and retries at every command.
#include <signal.h>
#include <sys/resource.h>

#include "tests/game/game_fixture.h"

namespace {

// "存档失败!" and "已存档".
const std::string saving_failed = "\xB4\xE6\xB5\xB5\xCA\xA7\xB0\xDC!";
const std::string saved_again = "\xD2\xD1\xB4\xE6\xB5\xB5";

// Every write of this process fails (EFBIG) while it lives: root writes into read-only folders,
// so the failure comes from the file size limit.
class writes_fail {
  public:
    writes_fail() {
        previous_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    }
    ~writes_fail() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    writes_fail(const writes_fail&) = delete;
    writes_fail& operator=(const writes_fail&) = delete;

  private:
    rlimit saved_{};
    sighandler_t previous_{};
};

// What the game writes on stderr meanwhile, through a pipe (a file would meet the size limit).
class stderr_capture {
  public:
    stderr_capture() {
        EXPECT_EQ(pipe(pipe_), 0);
        saved_ = dup(2);
        dup2(pipe_[1], 2);
    }
    ~stderr_capture() { finish(); }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

    std::string finish() {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            close(pipe_[1]);
            saved_ = -1;
            char buffer[4096];
            ssize_t got = 0;
            while ((got = read(pipe_[0], buffer, sizeof buffer)) > 0)
                text_.append(buffer, static_cast<size_t>(got));
            close(pipe_[0]);
        }
        return text_;
    }

  private:
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::string text_;
};

size_t lines_in(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(GameTest, FailedSavesAreShownOnceAndTheFirstGoodSaveSaysSo) {
    EXPECT_FALSE(saves_failing_now());
    const std::string progress_before = read_file("data.kx_ini");
    std::string failing_stderr;
    {
        stderr_capture said;
        writes_fail fail;
        for (int turn = 0; turn < 3; ++turn) {
            key('D');
            input_step();
            EXPECT_EQ(status_message, saving_failed) << "turn " << turn;
            EXPECT_TRUE(saves_failing_now());
            EXPECT_TRUE(needs_redraw);
        }
        // A command that sets its own message still ends on the failure's.
        click(15, 15);  // an opened cell of the solved origin block
        EXPECT_EQ(status_message, saving_failed);
        failing_stderr = said.finish();
    }
    EXPECT_EQ(lines_in(failing_stderr), 1u) << failing_stderr;
    EXPECT_NE(failing_stderr.find("data.kx_ini"), std::string::npos) << failing_stderr;
    EXPECT_NE(failing_stderr.find(std::strerror(EFBIG)), std::string::npos) << failing_stderr;
    EXPECT_EQ(read_file("data.kx_ini"), progress_before);  // the old file, whole
    EXPECT_EQ(view_origin.x, 12);                          // the state stays in memory

    testing::internal::CaptureStderr();
    key('D');
    input_step();
    EXPECT_EQ(status_message, saved_again);
    EXPECT_FALSE(saves_failing_now());
    key('D');
    input_step();
    const std::string recovered_stderr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_in(recovered_stderr), 1u) << recovered_stderr;
    EXPECT_EQ(read_file("data.kx_ini"), "14 9\n0 0 50");
    // After the recovery a good save is quiet again.
    EXPECT_EQ(status_message, saved_again);
}

// The window closes while the last save failed: one more try, which saves every move when the
// folder takes writes again and says why not when it still does not.
TEST_F(GameTest, AtCloseAFailedSaveIsTriedOnceMoreAndAFailureComesBackWithItsReason) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_again_at_close().has_value());  // saves were fine: nothing to do
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string progress_before = read_file("data.kx_ini");
    std::optional<save_failure> unsaved;
    std::string said;
    {
        stderr_capture capture;
        writes_fail fail;
        key('D');
        input_step();
        unsaved = save_again_at_close();
        said = capture.finish();
    }
    ASSERT_TRUE(unsaved.has_value());
    EXPECT_EQ(unsaved->reason, std::strerror(EFBIG));
    EXPECT_EQ(read_file("data.kx_ini"), progress_before);
    EXPECT_EQ(lines_in(said), 2u) << said;
    EXPECT_NE(said.find("the last moves are not saved"), std::string::npos) << said;

    // Still failing, so the next close tries again; this time the folder takes it: every move is
    // on disk, said on stderr, and nothing comes back.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_again_at_close().has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmora: saving works again, every file is written\n");
    EXPECT_EQ(read_file("data.kx_ini"), "10 9\n0 0 50");
}

TEST_F(GameTest, TheCloseBoxSaysWhatIsLostWhyAndWhereInThePlayersLanguage) {
    const save_failure failure{"0,-1.kx_block", "Permission denied"};
    player_language = language::english;
    EXPECT_EQ(unsaved_moves_text(failure, "/home/li/worlds/a"),
              "The last moves are not saved\nReason: Permission denied (0,-1.kx_block)\n"
              "Folder: /home/li/worlds/a");
    player_language = language::chinese;
    // 最后的操作没有保存 / 原因： / 文件夹：, and a folder's name in Chinese as GBK.
    EXPECT_EQ(unsaved_moves_text(failure, "/home/\xE6\x9D\x8E"),  // 李
              "\xD7\xEE\xBA\xF3\xB5\xC4\xB2\xD9\xD7\xF7\xC3\xBB\xD3\xD0\xB1\xA3\xB4\xE6\n"
              "\xD4\xAD\xD2\xF2\xA3\xBA"
              "Permission denied (0,-1.kx_block)\n"
              "\xCE\xC4\xBC\xFE\xBC\xD0\xA3\xBA/home/\xC0\xEE");
}

TEST_F(GameTest, AStartThatCannotSaveSaysSoBeforeTheFirstFrame) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    std::filesystem::current_path(dir_);
    stderr_capture capture;
    writes_fail fail;
    start_game();
    const std::string said = capture.finish();
    EXPECT_EQ(status_message, saving_failed);
    EXPECT_EQ(lines_in(said), 1u) << said;
}

}  // namespace
