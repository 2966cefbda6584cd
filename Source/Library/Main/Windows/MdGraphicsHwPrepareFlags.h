// The flags with which every hardware drawing routine tells its back end's
// draw preparation about a draw. Both Direct3D back ends take these; the
// Direct3D 9 one adds bits of its own (DrawPrepareFlagsD3D9).
#pragma once

#include <cstdint>

namespace MdLib {

enum DrawPrepareFlags : std::uint32_t {
  DRAW_PREPARE_TRANSPARENT = 0x1,        // the caller's transparency flag
  DRAW_PREPARE_WHOLE_PIXELS = 0x2,       // the image lands on whole pixels
  DRAW_PREPARE_UNTEXTURED = 0x20,        // an untextured primitive
  DRAW_PREPARE_FOG = 0x80,               // fog follows the front end's fog enable
  DRAW_PREPARE_NO_BLEND = 0x100,         // the blend part is skipped
  DRAW_PREPARE_LIGHTING = 0x200,
  DRAW_PREPARE_SPECULAR = 0x400,
  DRAW_PREPARE_Z3D = 0x800,              // the front end's 3-D Z settings instead of its 2-D ones
  DRAW_PREPARE_ADDRESS = 0x1000,         // the front end's address modes on all sixteen samplers
  DRAW_PREPARE_CULL = 0x4000,            // the front end's cull mode; without it cull none
  DRAW_PREPARE_TEXTURED = 0x8000,
  DRAW_PREPARE_TEXTURE_ALPHA = 0x10000,  // the texture's format has an alpha channel
  DRAW_PREPARE_TEXTURE_ALPHA_TEST = 0x20000,  // the texture's format asks for alpha testing
};

}  // namespace MdLib
