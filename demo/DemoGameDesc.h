#pragma once

// The demo game's description, on top of the writer's starter game: a small field to walk
// that shows what the player does so far. Figures with four facings and walking
// patterns (the hero and a walker pacing its route, both outlined so they stand out from
// the grass), animated autotiles (a pond whose water ripples inside its sandy shore, beds
// of swaying flowers), a pond that blocks, a panorama through the open sky, a sign to
// read, a sun picture that fades in and sinks, a greeting with a choice in framed windows
// (the window skin, choice cursor and page cursor of the system database), a MIDI song for
// the field and a sound effect on every answer. demo_gamedata writes it at build time; the
// end-to-end tests play it.

#include <array>
#include <cstdint>
#include <vector>

#include "ImageWriter.h"
#include "PlayableGameWriter.h"

namespace Demo {

// What the start event leaves: variable 0 = 2026, variable 1 = 1 (it runs while
// variable 1 is 0).
inline constexpr std::int32_t WelcomeVariable = 2000000;
inline constexpr std::int32_t WelcomeValue = 2026;
inline constexpr std::int32_t WelcomeDoneVariable = 2000001;

// The start event also shows picture 1, a 64 x 64 sun with its top-right corner at
// (SunX, SunY), fading in over 60 frames; 60 frames after the show it moves 40 pixels
// down over 120 frames. It stays clear of the sky's left half and of the message window.
inline constexpr std::int32_t SunPicture = 1;
inline constexpr std::int32_t SunX = 628;
inline constexpr std::int32_t SunY = 12;

// From the start a second common event frames the message area with picture 10 (the
// window skin drawn as a window frame), shows a message with a choice of three and waits
// for the answer. Confirm takes the choice under the cursor; Cancel answers the last one,
// "Rest" (the choice's cancel case). The answer erases the frame, plays sound effect 0 and
// shows its own result: the walker flashes white (WalkerFlashFrames), the field turns to
// the evening's colour tone (EveningTone, over EveningFrames, and stays), or the field
// dims for a rest (RestTone over RestFadeFrames, held RestWaitFrames, then back over
// RestFadeFrames). Last the answer goes to variable 2 as 1 to 3. It runs while variable 2
// is 0.
inline constexpr std::int32_t ChoiceVariable = 2000002;
inline constexpr std::array<const char*, 3> ChoiceLabels = {"Watch the walker", "Look at the sky", "Rest"};
inline constexpr std::int32_t CancelAnswer = 3;
inline constexpr int WalkerFlashFrames = 60;
inline constexpr std::array<std::int32_t, 3> EveningTone = {110, 85, 70};   // percent per channel
inline constexpr int EveningFrames = 60;
inline constexpr std::array<std::int32_t, 3> RestTone = {40, 40, 60};
inline constexpr int RestFadeFrames = 20;
inline constexpr int RestWaitFrames = 50;
// The choice window's place (system values 3 and 4): its centre x and its top, right of
// the hero and above the message frame, clear of the hero and the sign.
inline constexpr std::int32_t ChoiceCentreX = 480;
inline constexpr std::int32_t ChoiceTop = 168;

// The message frame: picture 10 at (FrameX, FrameY), FrameWidth x FrameHeight, top-left
// anchored, opaque, around the message text (which starts at (16, 304)).
inline constexpr std::int32_t FramePicture = 10;
inline constexpr int FrameX = 8;
inline constexpr int FrameY = 292;
inline constexpr int FrameWidth = 624;
inline constexpr int FrameHeight = 176;

// The window images (system database type 10): data 0 the page cursor, data 1 the skin,
// data 2 the choice cursor. The skin is MakeWindowSkin(SkinPart, the three colours); the
// choice cursor MakeChoiceCursor(CursorPart, CursorFrames, CursorColours); the page
// cursor MakePageCursor(PageCursorSize, PageCursorFrames, PageCursorColour).
inline constexpr const char* SkinFile = "SystemFile/Window.png";
inline constexpr const char* CursorFile = "SystemFile/Cursor.png";
inline constexpr const char* PageCursorFile = "SystemFile/PageCursor.png";
inline constexpr int SkinPart = 8;
inline constexpr GameData::RgbaPixel SkinBorder{232, 232, 248, 255};
inline constexpr GameData::RgbaPixel SkinLight{96, 128, 200, 255};
inline constexpr GameData::RgbaPixel SkinFill{16, 32, 88, 255};
inline constexpr int CursorPart = 8;
inline constexpr int CursorFrames = 2;
inline constexpr std::array<GameData::RgbaPixel, CursorFrames> CursorColours = {
    GameData::RgbaPixel{248, 224, 96, 255}, GameData::RgbaPixel{248, 248, 160, 255}};
inline constexpr int PageCursorSize = 16;
inline constexpr int PageCursorFrames = 4;
inline constexpr GameData::RgbaPixel PageCursorColour{248, 224, 96, 255};

// The field: map 1, 20 x 15 tiles of 32 pixels; the player starts at tile (10, 8); map
// event 0 walks four tiles right from tile (4, 10) and back, for ever. Tile rows 0 to 2
// are open sky (no tile on layer 0, the empty base tile above), where the panorama shows
// and nobody walks.
inline constexpr int FieldMap = 1;
inline constexpr int StartX = 10;
inline constexpr int StartY = 8;
inline constexpr int WalkerX = 4;
inline constexpr int WalkerY = 10;
inline constexpr int SkyRows = 3;

// The ground: layer 0 holds grass tiles 1 to GrassVariants of the base image (drawn by
// GameData::GrassPixel, variant = tile - 1): tile 1 + (x x 3 + y) % 3 at (x, y).
inline constexpr int GrassVariants = 3;

// The pond: within tiles PondLeft to PondRight across and PondTop to PondBottom down,
// all but the top-right and the bottom-left corner tiles (InPond), of the animated water
// autotile (layer 1, tile id 1, "MapChip/Water.png": MakeWaterAutotile with WaterFrames
// frames), which blocks every step. Each cell holds the corner code of its place in the
// pond, as the map-chip command would join it (0214 at the top-left, 4444 inside, 4344
// under the cut top-right corner).
inline constexpr int WaterFrames = 4;
inline constexpr int PondLeft = 13;
inline constexpr int PondRight = 17;
inline constexpr int PondTop = 9;
inline constexpr int PondBottom = 12;
inline constexpr bool InPond(int x, int y)
{
    const bool inBox = x >= PondLeft && x <= PondRight && y >= PondTop && y <= PondBottom;
    const bool cutCorner = (x == PondRight && y == PondTop) || (x == PondLeft && y == PondBottom);
    return inBox && !cutCorner;
}

// A bed of flowers (tile id 2, "MapChip/Flowers.png": MakeFlowerAutotile with
// FlowerFrames frames) covers tile row FlowerRow, the first row under the sky, from edge
// to edge on layer 1 (code 2222 in every cell).
inline constexpr int FlowerFrames = 4;
inline constexpr int FlowerRow = SkyRows;

// Map event 1, a sign at tile (SignX, SignY): confirm in front of it reads it (a framed
// message), then sound effect 0; flowers then cover tiles PatchX to PatchX + 2 across and
// PatchY to PatchY + 2 down on layer 2, and the hero flashes.
inline constexpr int SignX = 7;
inline constexpr int SignY = 6;
inline constexpr int PatchX = 2;
inline constexpr int PatchY = 5;

// Map event 2, a screen at tile (ScreenX, ScreenY): confirm in front of it plays a short
// movie with a tone as picture MoviePicture on the screen's own tile, its top-left corner
// at (MovieX, MovieY) and a tile's size (the field is one screen and never scrolls, so the
// tile's place on the map is its place on the screen), waits MovieWaitFrames and takes it
// away.
inline constexpr int ScreenX = 16;
inline constexpr int ScreenY = 5;
inline constexpr std::int32_t MoviePicture = 2;
inline constexpr const char* MovieFile = "Picture/Screen.ogv";
inline constexpr int MovieWidth = 32;
inline constexpr int MovieHeight = 32;
inline constexpr int MovieX = ScreenX * 32;
inline constexpr int MovieY = ScreenY * 32;
inline constexpr int MovieWaitFrames = 250;
// The screen's script: show the movie picture, wait, erase it, end.
std::vector<GameData::CommandDesc> ScreenCommands();

// The peak of the movie's 440 Hz tone, chosen so that the tone sounds within a few
// decibels of the field's song (both measured as the player plays them).
inline constexpr float MovieToneAmplitude = 0.08f;

// The field's music: BGM entry 0, "BGM/Field.mid" (a looping tune in standard MIDI,
// played through the MIDI module); sound effect 0, "SE/Decide.wav".
inline constexpr const char* SongFile = "BGM/Field.mid";
inline constexpr const char* DecideSoundFile = "SE/Decide.wav";

// The figures' looks, and the outline that rings every figure (GameData::OutlineCells).
inline constexpr GameData::FigureLook HeroLook{{120, 72, 24, 255}, {248, 208, 168, 255}, {200, 40, 40, 255},
                                               {40, 56, 136, 255}};
inline constexpr GameData::FigureLook WalkerLook{{24, 24, 24, 255}, {224, 176, 136, 255}, {232, 176, 48, 255},
                                                 {96, 72, 48, 255}};
inline constexpr GameData::RgbaPixel FigureOutline{8, 8, 16, 255};

// The panorama's band of tile row `row`: a blue that pales towards the horizon.
GameData::RgbaPixel SkyBand(int row);

GameData::PlayableGameDesc DemoGame();

}  // namespace Demo
