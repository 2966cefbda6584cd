#pragma once

// The saveable game-system state: everything that belongs to one play of the game but to
// no map, character or picture. It owns the common-event interpreter and holds the colour
// tone and flash, the screen filters and snapshots, the message and choice window
// settings, the current music, the party's extra data, key assignments, the play time,
// panorama and fog settings and many small values that event commands set and other parts
// of the engine read.
//
// The record is written in one current layout and read back from any older one: the
// reader skips what an older save lacks, leaving those fields as they were. Every count
// and length in a save is checked against the bytes that are left before anything is
// sized from it, so a damaged or hostile save only raises the stream's overrun flag.
//
// One global instance for the running game; game snapshots hold copies (plain copy
// assignment copies everything, the interpreter included). Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/GraphGeneration.h"
#include "interpreter/EventInterpreter.h"

// The version the save writer stamps into a save file: the layout written here.
inline constexpr std::int32_t SysState_SaveVersion = 140;
// The longest text a 16-bit length can carry back to a reader (the reader takes the
// length, which counts the terminating NUL, as signed).
inline constexpr std::int32_t SysState_MaxShortTextBytes = 32766;

struct GameSystemState {
    // Added to the scene's update accumulator each frame.
    float speedFactor = 1.0f;
    EventInterpreter commonInterpreter;
    std::array<std::uint8_t, 2> flagBytes{};
    std::int32_t playTimeSeconds = 0;
    std::int32_t valueAfterPlayTime = 0;
    std::int32_t playTimeRemainderMs = 0;  // not saved
    std::int32_t currentBgm = -1;          // system-database BGM entry that plays
    std::int32_t currentBgs = -1;
    std::int32_t timerFrameSum = 0;        // not saved
    // Frames counted in the last second and frames drawn in it, as the frame counters
    // publish them. Not saved.
    std::int32_t internalFps = 0;
    std::int32_t drawFps = 0;
    std::int32_t windowValue0 = 0;         // stored and restored only
    std::int32_t messageWindowX = -1;      // -1: default position
    std::int32_t messageWindowY = -1;
    std::int32_t choiceWindowX = -1;
    std::int32_t choiceWindowY = -1;
    std::int32_t choiceDecideSound = -1;
    std::int32_t choiceCursorSound = -1;
    std::int32_t choiceCancelSound = -1;
    std::int32_t nextChoiceCursor = 0;

    // Colour tone, each -255..255: negative darkens, positive brightens. A fade holds
    // its target and start; toneFadeLeft -1 means no fade runs.
    std::array<std::int16_t, 3> tone{};
    std::array<std::int16_t, 3> toneTarget{};
    std::array<std::int16_t, 3> toneStart{};
    std::int16_t toneFadeLeft = -1;
    std::int16_t toneFadeFrames = -1;
    std::array<std::int16_t, 3> flash{};
    std::int16_t flashLeft = -1;
    std::int16_t flashFrames = -1;

    std::int32_t frameSkipLevel = 0;
    std::int32_t systemTextSize = 28;
    std::array<std::int32_t, 3> panorama{-1, 0, 0};  // entry (-1 none), speed x, speed y
    std::array<std::int32_t, 3> fog{-1, 0, 0};
    std::int32_t fogBlendMode = 0;
    std::int32_t fogOpacity = 255;
    std::int16_t partyDisplay = 0;
    std::int32_t keyRepeatDelay = 16;
    std::int32_t keyRepeatInterval = 5;
    std::int32_t lastSaveSlot = -1;  // not saved
    // 1 in a snapshot's state once its save file was written or read back. Not saved.
    std::int32_t savedFlag = 0;
    std::uint8_t moveDuringEvents = 0;
    std::array<std::int16_t, 2> messageCursorOffsets{};
    // 1: the scene draws the map; 0: it shows the runtime state's frozen map copy.
    std::uint8_t mapDrawing = 1;  // not saved
    std::int16_t followerSpacing = 2;
    std::int32_t interpreterKeyState = 0;  // not saved
    std::array<std::int16_t, 2> overlaySizes{};
    std::int32_t messageSpeed = 120;
    std::int32_t textWait = 1000000;
    std::int32_t messageWindowValue = 1;
    std::uint8_t choiceSkin = 1;
    std::int32_t scrollLock = 0;
    std::int32_t shadowSetting = 0;
    std::int32_t windowMouse = 0;
    std::int32_t transitionImage = -1;
    std::int32_t transitionFrames = 20;
    std::uint8_t transitionFlag = 0;
    std::vector<std::string> partyGraphics;
    std::vector<std::int32_t> followerDisplay = std::vector<std::int32_t>(5, -1);
    // Choice cursor blend, panorama parallax, fog parallax, two key-polling values.
    std::array<std::int32_t, 5> fiveValues{};
    std::array<std::int32_t, 3> buttonKeys{144, 145, 146};
    std::array<std::int32_t, 3> buttonPads{16, 32, 64};
    std::int32_t frameCounter = 0;
    std::string messagePrefix;
    std::string messageSuffix;
    std::int32_t bgmVolumePercent = 100;
    std::int32_t bgsVolumePercent = 100;
    std::int32_t seVolumePercent = 100;
    std::string bgmFile;
    std::string bgsFile;
    std::array<std::int32_t, 3> bgmPlayValues{};
    std::array<std::int32_t, 3> bgsPlayValues{};
    std::string panoramaFile;
    std::string fogFile;
    std::array<std::string, 3> keptStrings;  // stored and restored only
    std::uint8_t mouseCursorShown = 1;
    std::uint8_t partyWalking = 1;
    std::int32_t characterYOffset = 0;
    std::int32_t overlayMode = 1;
    std::int32_t routeImmediate = 0;
    std::int32_t rubySize = 10;
    std::int32_t tileMode = 0;
    std::array<std::vector<std::int32_t>, 4> tileLists;  // not saved
    // Tile mode 1 draws the map from these images (filled by the special-system command;
    // not saved): image i is file mode1FileNames[i], drawn at its x and y offset; its size
    // is width x 10000 + height, written by the drawer when it loads the image.
    std::vector<std::string> mode1FileNames;
    std::vector<std::int32_t> mode1XOffsets;
    std::vector<std::int32_t> mode1YOffsets;
    std::vector<std::int32_t> mode1Sizes;
    std::int32_t pictureValue = 0;
    std::int32_t smoothDrawing = 0;
    std::int32_t textThickness = 5;
    std::int32_t tileLayersOutOfSaves = 0;
    std::int32_t moveSpeedPercentX = 100;
    std::int32_t moveSpeedPercentY = 100;
    std::int32_t cameraOffsetX = 0;
    std::int32_t cameraOffsetY = 0;
    std::array<std::uint8_t, 2> inputFlags{1, 1};
    std::array<std::vector<std::int32_t>, 2> tileRowLists;  // not saved
    // Frames of each tile-mode-1 image (stacked top to bottom) and the animation counts
    // each frame lasts; a value below 1 counts as 1. Not saved.
    std::vector<std::int32_t> mode1FrameCounts;
    std::vector<std::int32_t> mode1FrameDurations;
    std::int32_t rowDrawing = 0;

    // Screen filters: FilterScreen is the off-screen graph the frame is drawn into while
    // filters are on (-1 until needed). Each filter has end values, start values and the
    // frames left and total of a change of hue/saturation/brightness and of blur.
    std::int32_t filterScreen = -1;  // not saved
    GraphGeneration filterScreenGeneration = 0;   // the graph generation it was made in
    std::int32_t filterActive = 0;
    std::int32_t mapHsbMode = 0;
    std::int32_t screenHsbMode = 0;
    std::int32_t mapHue = 0, mapSaturation = 0, mapBrightness = 0, mapBlur = 0, mapHsbLeft = 0, mapBlurLeft = 0;
    std::int32_t screenHue = 0, screenSaturation = 0, screenBrightness = 0, screenBlur = 0, screenHsbLeft = 0,
                 screenBlurLeft = 0;
    std::int32_t mapHueStart = 0, mapSaturationStart = 0, mapBrightnessStart = 0, mapBlurStart = 0,
                 mapHsbFrames = 0, mapBlurFrames = 0;
    std::int32_t screenHueStart = 0, screenSaturationStart = 0, screenBrightnessStart = 0, screenBlurStart = 0,
                 screenHsbFrames = 0, screenBlurFrames = 0;

    // Snapshots of the map as drawn and of the whole screen (soft images kept between
    // captures, graphs made from them; -1 none). Not saved.
    std::int32_t mapSnapshotImage = -1;
    std::int32_t screenSnapshotImage = -1;
    std::int32_t mapSnapshot = -1;
    std::int32_t screenSnapshot = -1;
    // The graph generations the two snapshot graphs were made in.
    GraphGeneration mapSnapshotGeneration = 0;
    GraphGeneration screenSnapshotGeneration = 0;
    std::int32_t mapSnapshotRequest = 0;
    std::int32_t screenSnapshotRequest = 0;
    std::int32_t mapSnapshotTaken = 0;
    std::int32_t screenSnapshotTaken = 0;

    std::int32_t tileMaskSetting = 0;
    std::array<std::int32_t, 2> choiceOffsets{-999, -999};
    std::string unnamedString;
    std::vector<std::string> fontFaces = std::vector<std::string>(5);
    std::string slot4Face;                  // not saved
    std::array<std::int32_t, 5> slotFlags{};  // not saved
    // Message language saved with the game: -1 none, 0 Japanese, positive English.
    std::int32_t savedLanguage = -1;
};

// The running game's instance.
extern GameSystemState SystemState;

// Builds the state: the common-event interpreter restarted with the auto-start common
// events, every field at its default, then SysState_Reset.
void SysState_Construct(GameSystemState& state);
// The screen-size dependent values, volumes, filters, font lists and language; the
// frame-skip level (clamped to 0..2 and written back to the engine setting) and the
// global instance's speed factor. Runs on construction and at every restart pass.
void SysState_Reset(GameSystemState& state);
// Deletes the snapshot soft images and graphs and the filter screen, and empties the
// strings, lists and the interpreter.
void SysState_Destroy(GameSystemState& state);

// Appends the record to the SaveStreamCursor (only advancing in its measure-only mode).
// Always true.
bool SysState_SaveWrite(const GameSystemState& state);
// Reads the record of the loaded save's format version (SaveFormatVersion) from the
// SaveStreamCursor. False, with the overrun flag set, when the data ends early or a count
// or length cannot be there; the fields read before keep their new values.
bool SysState_SaveRead(GameSystemState& state);

// The map chip size in pixels (16, 32, 40 or 48; 32 otherwise) and the pixel scale that
// start-up chose for the screen (EngineSettings.pixelScale: 2 for a game of 320 x 240,
// or snapped to it, drawn at double size, else 1).
std::int32_t SysState_ChipSize();
std::int32_t SysState_PixelScale();
