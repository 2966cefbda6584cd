// The Direct3D 9 side of a Theora movie's frame surface: a YUV off-screen
// surface that the decoder may hold so that the device converts the picture
// to RGB as it stretches it onto a graph. The decoder keeps the surface's
// fields (format, FOURCC, lost flag, uploaded flag, the surface itself);
// this module clears them, gives the surface out, releases it, and writes
// one decoded frame into it in the surface's own layout.
//
// What it provides:
//  1. The state reset (format and FOURCC cleared), on Direct3D 9 and also on
//     Direct3D 11, whose graphs could otherwise be told of a surface.
//  2. The surface, and its release, on Direct3D 9 only.
//  3. The upload of a decoded 4:2:0 frame into a YV12, YUY2 or UYVY surface,
//     with up to three attempts at locking it; before each further attempt
//     the decoder is asked to make its surface again.
// With software rendering every operation does nothing and answers 0.
//
// Threads: the decoder prepares frames (and so uploads) on the main thread,
// or on a loading worker during an asynchronous open; with the asynchronous
// flag set, the lock, the unlock and the decoder's re-creation are handed to
// the main thread. The decode thread never uploads.
//
// No decoder of this program makes a surface: its re-creation only releases
// and clears, so an upload without a surface gives up after three attempts
// and the frames reach the screen through graphs.
#pragma once

#include "MdTheora.h"
#include "Win32D3D9.h"

namespace MdLib {

// Format 0 and FOURCC 0 on Direct3D 9 and 11. 0; -1 for a null decoder.
int ResetTheoraSurfaceStateD3D9(TheoraDecoder* decoder);
// The surface the decoder holds on Direct3D 9; null otherwise.
IDirect3DSurface9* GetTheoraSurfaceD3D9(TheoraDecoder* decoder);
// Direct3D 9: the lost flag is cleared and a held surface released (its
// slot becomes null). Elsewhere nothing. 0; -1 for a null decoder.
int ReleaseTheoraSurfaceD3D9(TheoraDecoder* decoder);
// Every Theora movie's surface, as the device that made it ends. 0.
int ReleaseMovieSurfacesD3D9();
// Writes the frame into the decoder's surface (Direct3D 9 only) and flags
// it uploaded. A frame whose chroma is not half the luma both ways, a
// surface of another format, or a frame with bad buffers or strides writes
// nothing and stays unflagged. Each side is written where the frame and the
// surface overlap. 0 (also after three failed attempts); -1 for a null
// argument.
int UploadTheoraFrameD3D9(TheoraDecoder* decoder, const TheoraFrameStockEntry* frame, int asyncFlag);

// Fills TheoraSurfaceBackEnd. 0.
int InstallDirect3D9Movie();

}  // namespace MdLib
