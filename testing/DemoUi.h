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
    int markDrop;                // the pressed mark starts this far above its place (pixels)
    double markSlide;            // and slides down into it in this time (seconds)
    // A text field whose variable the movie loads from a data resource
    // (loadVariables of the key's hexadecimal name).
    Rect note;
    uint32_t noteKey;
    std::string noteText;
    // A bar between the title and the button with a linear gradient fill
    // from one colour at its left end to another at its right.
    Rect bar;
    uint32_t barLeftColour, barRightColour;
};
DemoMenu DemoMenuLayout();

// The menu movie ("CWS").
std::vector<uint8_t> DemoMenuMovie();

// The movie on a plate in the world (mode 2): a square stage of its own
// size (world players get 512 x 512), a light ground and a dark band with
// a word across it, on a plate of side `side` world units standing where
// the demo's camera sees it between the caption and the cube, its front
// face toward the camera. The plate's origin is the middle of its lower
// edge, its x runs across it and its z up it.
struct DemoPanel {
    struct Rect {
        int x0, y0, x1, y1;
    };
    uint32_t stage;           // pixels, square
    Rect band;                // stage pixels
    uint32_t groundColour, bandColour, textColour;  // 0xRRGGBB
    std::string word;
    int textSize;
    // A movie the panel's script loads into a clip of it by its key's name:
    // a bar in its own colour below the band.
    Rect mark;
    uint32_t markColour;
    uint32_t markKey;
    float side;               // world units
    float position[3];        // the plate's origin
    float rotation[3][3];     // rows: its x, y and z axes
    uint16_t descriptionKey;  // the players it is shown by
};
DemoPanel DemoPanelLayout();
std::vector<uint8_t> DemoPanelMovie();
std::vector<uint8_t> DemoPanelMarkMovie();
// A ".vsk" of type version 6, mode 2: the panel's movie on its plate.
std::vector<uint8_t> DemoUiPanel(uint32_t movieKey);

// The movie a screen player draws into its own texture (player flag
// 0x008): a 1280 x 720 stage in three columns (left, background, right)
// with a bar across the top of the middle one, shown on a flat board in
// the world whose material wears that texture. The board stands 8 units
// below the camera, facing it, 16:9 like the stage, below the character.
struct DemoScreenTexture {
    struct Rect {
        int x0, y0, x1, y1;
    };
    uint32_t stageWidth, stageHeight;
    Rect left, right, bar;  // stage pixels
    uint32_t leftColour, rightColour, barColour, groundColour;  // 0xRRGGBB
    uint32_t texelsBefore[2];  // the texture's own images' columns, before the player draws
    float width, height;       // the board's, world units
    float position[3];         // its centre
};
DemoScreenTexture DemoScreenTextureLayout();
std::vector<uint8_t> DemoScreenTextureMovie();

// A ".vsk" of type version 6, mode 1: the menu's, the panel's and the
// screen texture's movies, one screen player for the menu, a description
// of one world player and a screen player drawing into the texture by key.
std::vector<uint8_t> DemoUiTable(uint32_t movieKey, uint32_t panelMovieKey, uint32_t screenMovieKey,
                                 uint32_t screenTextureKey);
// The key map: file names to resource keys.
std::vector<uint8_t> DemoUiKeyMap(const std::vector<std::pair<std::string, uint32_t>>& entries);
// The bitmap font over the demo font's page (texture key pageKey): codes
// 32 to 126 in 8 x 8 cells, 6 x 8 each, design height 8.
std::vector<uint8_t> DemoUiFont(uint32_t pageKey);

}  // namespace qeltest
