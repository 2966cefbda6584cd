#pragma once

// Drawing the pictures: per band of ids, each picture laid out (PictureLayout.h) and then
// drawn by the path its kind needs (plain stretched, rotated, four corners, window frame,
// shape, text) in its blend mode and opacity, brightened by its tint and colour effects
// and darkened by the screen tone, with an additive second pass only when some colour
// offset is positive. The library's draw state is back at no blending and full bright
// after every picture.
//
// Main thread only, inside the scene's draw.

#include <cstdint>

struct Picture;

// The drawing band of a picture number: -2 below tile layer 0 (-100000 and less), -1
// between the tile layers (-99999 to -1), 0 below the windows (0 to 99999), 1 above them.
int Scene_PictureBand(std::int32_t number);

// Lays the picture out for this frame and, with draw set, draws it. A picture that the
// layout finds invisible changes no draw state.
void Pic_Draw(Picture& picture, bool draw);

// Draws the pictures of one id band of the running game's list in ascending id order:
// -2 ids -100000 and below, -1 ids -99999 to -1, 0 ids 0 to 99999, 1 ids 100000 and up;
// any other band draws nothing. In mask mode the mask use is switched off after the band.
void PicList_DrawLayer(int band);
// Band -2, drawn by the map after its panorama (the map switches the mask off itself).
void PicList_DrawBelowTiles();

// Installs the drawing and the image reload into the scene (SceneServices.PicList_DrawLayer,
// PicList_DrawBelowTiles, PicList_ReloadImages).
void PicDraw_InstallServices();
