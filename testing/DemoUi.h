#pragma once
// The demo's UI movies: the menu movie from the SWF writer, the ".vsk"
// table that plays it on the screen, the key map and the bitmap font its
// text fields draw with. Regions and colours are in stage pixels of a
// 1280 x 720 stage (the movie's own size).

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

struct DemoMenu {
    struct Rect {
        int x0, y0, x1, y1;
    };
    Rect panel, title, button, label, field, pressed;
    uint32_t panelColour, upColour, overColour, downColour, pressedColour, fieldColour;  // 0xRRGGBB
    uint32_t textColour, labelColour;
    std::string labelText;       // the button's label, in every state but the hit area
    int textSize;                // pixels
    std::string initialTitle;    // before the script's call
    std::string scriptTitle;     // what the demo's message script sets
    std::string titleFunction;   // the movie function it calls
};
DemoMenu DemoMenuLayout();

// The menu movie ("CWS").
std::vector<uint8_t> DemoMenuMovie();
// A ".vsk" of type version 6, mode 1: one movie, one screen player.
std::vector<uint8_t> DemoUiTable(uint32_t movieKey);
// The key map: file names to resource keys.
std::vector<uint8_t> DemoUiKeyMap(const std::vector<std::pair<std::string, uint32_t>>& entries);
// The bitmap font over the demo font's page (texture key pageKey): codes
// 32 to 126 in 8 x 8 cells, 6 x 8 each, design height 8.
std::vector<uint8_t> DemoUiFont(uint32_t pageKey);

}  // namespace qeltest
