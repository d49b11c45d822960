// texts.cpp: every text the game shows, in Chinese (the game's own, GBK bytes) and in English.
#include <cstddef>
#include <iterator>

#include "view/view.h"

language player_language = language::chinese;

namespace {

struct both {
    const char* chinese;  // GBK bytes
    const char* english;  // ASCII, which GBK holds as it is
};

// In the order of text_id. The English texts are short enough for the status line at every
// scale (tests/view/texts_test.cpp measures them).
constexpr both texts[] = {
    {initial_status_message, "\"A,W,S,D\" move the view"},
    {"\xB7\xD6\xCA\xFD:", "Score:"},                                       // 分数:
    {"\xB4\xCB\xB4\xA6\xD2\xD1\xBE\xAD\xB1\xEA\xBC\xC7/\xB7\xAD\xBF\xAA",  // 此处已经标记/翻开
     "Already flagged/opened"},
    {"\xB4\xA5\xB7\xA2\xB5\xD8\xC0\xD7-25\xB7\xD6!", "Hit a mine -25!"},  // 触发地雷-25分!
    {"\xB4\xCB\xB4\xA6\xD2\xD1\xBE\xAD\xB1\xEA\xBC\xC7!", "Already flagged!"},  // 此处已经标记!
    {"\xCE\xDE\xD0\xA7\xB5\xC4\xB1\xEA\xBC\xC7!", "Can't flag an open cell!"},  // 无效的标记!
    {"\xB1\xEA\xBC\xC7\xB5\xD8\xC0\xD7+3\xB7\xD6!", "Flagged a mine +3!"},  // 标记地雷+3分!
    {"\xB1\xEA\xBC\xC7\xB4\xED\xCE\xF3-30\xB7\xD6!", "Wrong flag -30!"},    // 标记错误-30分!
    {"\xB4\xE6\xB5\xB5\xCA\xA7\xB0\xDC!", "Saving failed!"},                // 存档失败!
    {"\xD2\xD1\xB4\xE6\xB5\xB5", "Saved again"},                            // 已存档
    {"\xB4\xCB\xC4\xBF\xC2\xBC\xD6\xD0"                                     // 此目录中
     "\xD2\xD1\xD3\xD0\xD2\xBB\xBE\xD6\xD3\xCE\xCF\xB7"                     // 已有一局游戏
     "\xD4\xDA\xD4\xCB\xD0\xD0",                                            // 在运行
     "A game is already running in this folder"},
    {"\xD7\xEE\xBA\xF3\xB5\xC4\xB2\xD9\xD7\xF7\xC3\xBB\xD3\xD0\xB1\xA3\xB4\xE6",  // 最后的操作没有保存
     "The last moves are not saved"},
    {"\xD4\xAD\xD2\xF2\xA3\xBA", "Reason: "},          // 原因：
    {"\xCE\xC4\xBC\xFE\xBC\xD0\xA3\xBA", "Folder: "},  // 文件夹：
};
static_assert(std::size(texts) == static_cast<size_t>(text_id::count));

}  // namespace

const char* game_text(text_id id, language in) {
    const both& entry = texts[static_cast<size_t>(id)];
    return in == language::english ? entry.english : entry.chinese;
}
