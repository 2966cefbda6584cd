// Where the Direct3D 11 back end's pictures go: one DXGI swap chain per
// output window (the library's main window is record 0), and the sub back
// buffer, a texture of exactly the library's screen size that the library
// draws into. Each flip copies that texture into the swap chain's back buffer
// at the place and scale the window mode asks for and presents it, so the
// library's logical screen size never depends on the window's client size,
// on a full-screen display mode or on window scaling.
//
// The rectangle arithmetic of the flip is a pair of pure functions, so that
// the placement can be checked without a device.
//
// Everything here runs on the main thread.
#pragma once

#include "MdGraphics.h"
#include "Win32D3D11.h"
#include "Win32Dxgi.h"

namespace MdLib {

constexpr int OUTPUT_WINDOW_D3D11_MAX = 256;

// One window that receives the back end's pictures.
struct OutputWindowD3D11 {
  int InUse;
  HWND Window;                     // as given at registration
  int MainTarget;                  // 1: the library's main window; 0: a window that only receives copies
  int FullScreen;                  // the swap chain was made for exclusive full screen
  IDXGISwapChain* SwapChain;       // an IDXGISwapChain1 when made through IDXGIFactory2
  DXGI_SWAP_CHAIN_DESC SwapChainDesc;   // read back after creation; lookups compare its OutputWindow
  IDXGIOutput* Output;             // the output that contains the window
  ID3D11Texture2D* BufferTexture;  // buffer 0 of the swap chain
  D3D11_TEXTURE2D_DESC BufferTextureDesc;
  ID3D11ShaderResourceView* BufferSRV;
  ID3D11RenderTargetView* BufferRTV;
};

struct OutputWindowTableD3D11 {
  OutputWindowD3D11 Windows[OUTPUT_WINDOW_D3D11_MAX];
  int Count;                       // records in use
  int MainFullScreen;              // the main swap chain is in full-screen state
};
extern OutputWindowTableD3D11 OutputWindowsD3D11;

// The texture of the library's screen size that the library draws into.
struct SubBackBufferD3D11State {
  int Width;
  int Height;
  ID3D11Texture2D* Texture;        // the sub back buffer itself
  ID3D11Texture2D* MSTexture;      // the multisample texture, or null
  ID3D11RenderTargetView* RTV;     // on MSTexture when it exists, else on Texture; null for a software screen
  ID3D11ShaderResourceView* SRV;   // on Texture
  DXGI_FORMAT Format;
  void* ConvertBuffer;             // library memory: the software screen in Format before upload
};
extern SubBackBufferD3D11State SubBackBufferD3D11;

// What the flip and the swap chain ask of the rest of the library, one entry
// each; the Direct3D 11 installation fills every entry but the layered
// window's, as the window layer shows no layered window. Each entry's null
// answer is the one for an absent facility.
struct D3D11ScreenHooks {
  // The screen is drawn in software while the device presents it: 1 with
  // the screen image (pixels, pitch in bytes) and its standard colour format
  // 0..4. Null: 0, the library draws into the sub back buffer.
  int (*querySoftwareScreen)(int* standardFormat, const void** pixels, int* pitch) = nullptr;
  // The flip source rectangle: 1 with the rectangle when one is set. Null: 0.
  int (*queryFlipSourceRect)(RECT* rect) = nullptr;
  // The requested multisample count and quality (the device capabilities'
  // kept pair). Null: count 1, quality 0.
  void (*queryMultiSample)(int* count, int* quality) = nullptr;
  // Stores the count and quality after they were fitted to the device. Null: nothing kept.
  void (*storeMultiSample)(int count, int quality) = nullptr;
  // Shows the locked screen image in the layered window of the transparent
  // window modes. Null: nothing is shown (no layered window exists).
  void (*presentToLayeredWindow)(const BASEIMAGE* image) = nullptr;
  // The device's texture format for a texture-format class (6: 16-bit
  // colour, 10: 16-bit alpha test). Null: DXGI_FORMAT_UNKNOWN, the class has no format.
  DXGI_FORMAT (*textureClassFormat)(int formatClass) = nullptr;
  // The pixel layout of a DXGI format. Null: null, the layout is not known
  // and a software screen that needs converting cannot be shown.
  const ColorFormat* (*colorFormatOfDxgiFormat)(DXGI_FORMAT format) = nullptr;
};
extern D3D11ScreenHooks D3D11Screen;

// ---- output windows ----------------------------------------------------------

// The record of `window`, registering it (swap chain and back-buffer views)
// when it has none; the record index, or -1 when all 256 are in use or the
// swap chain cannot be made.
int RegisterOutputWindowD3D11(HWND window, int mainTarget);
// Creates the swap chain of record `index`. 0 / -1.
int CreateOutputWindowD3D11(int index);
// Releases and creates the swap chain of record `index` again. 0 / -1.
int RecreateOutputWindowD3D11(int index);
// Resizes the swap-chain buffers of record `index`. 0 / -1.
int ResizeOutputWindowBufferD3D11(int index, int width, int height);
// Buffer 0 of the swap chain with a shader-resource and a render-target view. 0 / -1.
int SetupOutputWindowBufferD3D11(int index);
// Releases the back buffer's views and texture. 0, -1 for a bad index.
int ReleaseOutputWindowBufferD3D11(int index);
// Releases the record of `window` (when not null) or record `index`. 0 / -1.
int ReleaseOutputWindowD3D11(HWND window, int index);
// Puts the main swap chain into (1) or out of (0) full-screen state when it
// differs from the recorded state. 0.
int SetFullscreenStateD3D11(int fullScreen);

// ---- sub back buffer ---------------------------------------------------------

// 0 (also when it exists already), -1 without a device or on failure.
int CreateSubBackBufferD3D11();
// 0.
int ReleaseSubBackBufferD3D11();

// ---- the flip ------------------------------------------------------------------

// Everything the placement of the screen in the back buffer depends on.
struct FlipGeometryD3D11 {
  int ScreenWidth;
  int ScreenHeight;
  int Windowed;
  int ResolutionMode;              // the effective full-screen resolution mode 0..3
  int Emulation320x240;
  double ScaleX;                   // the window scale factors
  double ScaleY;
  int Maximised;
  int FreeSizing;                  // the image keeps its size when the window is resized
  int MaximisedClientWidth;
  int MaximisedClientHeight;
  int MarginX;                     // left out of the centring of a maximised window
  int MarginY;
  int Toolbar;                     // the window has a tool bar
  int ToolbarHeight;
  int WindowHeight;                // the window rectangle's height
  int FlipSourceSet;
  RECT FlipSource;
  RECT FullScreenDest;             // the front end's full-screen destination (modes 0, 1 and 3)
};

// The source rectangle in the screen and the destination in the back
// buffer. 0, -1 when a flip source rectangle clips to nothing.
int ComputeFlipRectsD3D11(const FlipGeometryD3D11& geometry, RECT* source, RECT* dest);
// Cuts a destination that passes the back buffer's right or bottom edge,
// shortening the source in proportion so that the visible part keeps its scale.
void ClipFlipRectsToBackBufferD3D11(RECT* source, RECT* dest, int backBufferWidth, int backBufferHeight);

// Presents one frame. 0 / -1.
int ScreenFlipD3D11();
// Clears the current draw targets and the depth buffer (area is not used). 0.
int ClearDrawScreenD3D11(const RECT* area);

}  // namespace MdLib
