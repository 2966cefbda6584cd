// The layer's OpenGL context: EGL's surfaceless platform under SDL's screenless
// video drivers, an SDL GL context on a hidden window on a desktop. The context
// is asked for as OpenGL 3.3 core and then checked for it, since a driver may
// hand back something else; whatever was made before a failure is released
// again, so a failed start leaves nothing behind and a later start begins anew.
#include "GlCore.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "PlatformPresent.h"
#include "SdlVideo.h"

namespace Platform::Gl {

namespace {

struct Core {
  std::atomic<bool> started{false};
  std::atomic<bool> forcedOff{false};
  bool headless = false;
  // Headless.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext eglContext = EGL_NO_CONTEXT;
  // Desktop.
  SDL_Window* hidden = nullptr;
  SDL_GLContext sdlContext = nullptr;
  ContextInfo info;
  // The first failed start said why on stderr.
  bool said = false;
};

Core& State() {
  static Core* core = new Core;
  return *core;
}

constexpr const char* kOffVideoThread = "the OpenGL context is only made and used on the video thread";

bool OnProcessMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// Whether the caller is the video thread, starting SDL video when nothing has
// yet and the caller is the process's main thread.
bool OnVideoThread(bool* videoFailed) {
  *videoFailed = false;
  if (Platform::User::UseVideo()) return Platform::User::IsVideoThread();
  *videoFailed = OnProcessMainThread();
  return false;
}

bool HasWord(const char* list, const char* word) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(word);
  for (const char* at = std::strstr(list, word); at != nullptr; at = std::strstr(at + 1, word)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

std::string EglError(const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
  return text;
}

// The display stays initialised: EGL hands every caller the same one for the
// platform, and terminating it unloads Mesa's driver, which leaves allocations
// behind that nothing can free; a later start takes it up again.
void ReleaseHeadless(Core& core) {
  if (core.display == EGL_NO_DISPLAY) return;
  eglMakeCurrent(core.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (core.eglContext != EGL_NO_CONTEXT) eglDestroyContext(core.display, core.eglContext);
  eglReleaseThread();
  core.eglContext = EGL_NO_CONTEXT;
}

void ReleaseDesktop(Core& core) {
  if (core.sdlContext != nullptr) {
    SDL_GL_MakeCurrent(core.hidden, nullptr);
    SDL_GL_DeleteContext(core.sdlContext);
  }
  if (core.hidden != nullptr) SDL_DestroyWindow(core.hidden);
  core.sdlContext = nullptr;
  core.hidden = nullptr;
}

// A context of EGL's surfaceless platform, current with no surface; empty on
// success, else why not.
std::string StartHeadless(Core& core) {
  if (!epoxy_has_egl()) return "EGL is not installed (libEGL.so.1 cannot be loaded)";
  // The client extensions say which platforms EGL offers, before any display.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasWord(client, "EGL_EXT_platform_base") || !HasWord(client, "EGL_MESA_platform_surfaceless")) {
    return "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
  }
  if (core.display == EGL_NO_DISPLAY) {
    const EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return EglError("EGL's surfaceless platform has no display");
    if (!eglInitialize(display, nullptr, nullptr)) return EglError("EGL's surfaceless display cannot be initialised");
    core.display = display;
  }
  const char* extensions = eglQueryString(core.display, EGL_EXTENSIONS);
  if (!HasWord(extensions, "EGL_KHR_surfaceless_context")) {
    return "EGL cannot make a context current without a surface (EGL_KHR_surfaceless_context)";
  }
  if (!HasWord(extensions, "EGL_KHR_create_context") && epoxy_egl_version(core.display) < 15) {
    return "EGL cannot ask for an OpenGL version and profile (EGL_KHR_create_context)";
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return EglError("EGL offers no desktop OpenGL");
  // Nothing is ever drawn to an EGL surface, so any configuration serves.
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!HasWord(extensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(core.display, wanted, &config, 1, &count) || count < 1) {
      return EglError("EGL has no configuration for desktop OpenGL");
    }
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION_KHR,
                               3,
                               EGL_CONTEXT_MINOR_VERSION_KHR,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                               EGL_NONE};
  core.eglContext = eglCreateContext(core.display, config, EGL_NO_CONTEXT, attributes);
  if (core.eglContext == EGL_NO_CONTEXT) return EglError("EGL gives no OpenGL 3.3 core context");
  if (!eglMakeCurrent(core.display, EGL_NO_SURFACE, EGL_NO_SURFACE, core.eglContext)) {
    return EglError("EGL cannot make the OpenGL context current");
  }
  return {};
}

// An SDL GL context on a hidden window of its own; empty on success, else why
// not. SDL's GL attributes are global: those set here are put back, so that
// SDL's renderers keep making the contexts they ask for.
std::string StartDesktop(Core& core) {
  const SDL_GLattr kept[] = {SDL_GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION,
                             SDL_GL_CONTEXT_PROFILE_MASK};
  int before[3] = {};
  for (int index = 0; index < 3; ++index) SDL_GL_GetAttribute(kept[index], &before[index]);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  std::string reason;
  core.hidden = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (core.hidden == nullptr) {
    reason = std::string("SDL cannot make an OpenGL window: ") + SDL_GetError();
  } else {
    core.sdlContext = SDL_GL_CreateContext(core.hidden);
    if (core.sdlContext == nullptr) reason = std::string("SDL gives no OpenGL 3.3 core context: ") + SDL_GetError();
  }
  for (int index = 0; index < 3; ++index) SDL_GL_SetAttribute(kept[index], before[index]);
  return reason;
}

// Checks what the current context is and keeps its strings; empty when it is
// OpenGL 3.3 core or better.
std::string CheckContext(Core& core) {
  if (!epoxy_is_desktop_gl()) return "the context is not desktop OpenGL";
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (major * 10 + minor < 33 || (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
    return std::string("the context is not OpenGL 3.3 core (given ") + (version != nullptr ? version : "no version") + ")";
  }
  core.info.renderer = renderer != nullptr ? renderer : "";
  core.info.version = version != nullptr ? version : "";
  core.info.major = major;
  core.info.minor = minor;
  core.info.software = IsSoftwareRasteriser(renderer);
  core.info.headless = core.headless;
  return {};
}

StartResult Refuse(Core& core, std::string reason) {
  if (!core.said) {
    core.said = true;
    std::fprintf(stderr, "OpenGL is not available (%s): graphics are drawn in software\n", reason.c_str());
  }
  return StartResult{false, std::move(reason)};
}

}  // namespace

StartResult Start() {
  Core& core = State();
  bool videoFailed = false;
  if (!OnVideoThread(&videoFailed)) {
    if (videoFailed) return Refuse(core, "SDL video cannot start");
    return StartResult{false, kOffVideoThread};
  }
  // The settings' switch wins even over a context made earlier: nothing new
  // is built on it, while those that hold it already keep it.
  if (core.forcedOff) return Refuse(core, "switched off in the graphics settings");
  if (core.started) return StartResult{true, {}};
  const char* driver = SDL_GetCurrentVideoDriver();
  core.headless = driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
  std::string reason = core.headless ? StartHeadless(core) : StartDesktop(core);
  if (reason.empty()) reason = CheckContext(core);
  if (!reason.empty()) {
    if (core.headless) {
      ReleaseHeadless(core);
    } else {
      ReleaseDesktop(core);
    }
    core.info = ContextInfo{};
    return Refuse(core, std::move(reason));
  }
  core.started = true;
  return StartResult{true, {}};
}

bool IsStarted() { return State().started; }

bool Query(ContextInfo* info) {
  Core& core = State();
  if (!core.started || !Platform::User::IsVideoThread()) return false;
  *info = core.info;
  return true;
}

bool MakeCurrentOnWindow(SDL_Window* window) {
  Core& core = State();
  if (!core.started || core.headless || window == nullptr || !Platform::User::IsVideoThread()) return false;
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return false;
  return SDL_GL_MakeCurrent(window, core.sdlContext) == 0;
}

bool MakeCurrentOffscreen() {
  Core& core = State();
  if (!core.started || !Platform::User::IsVideoThread()) return false;
  if (core.headless) return eglMakeCurrent(core.display, EGL_NO_SURFACE, EGL_NO_SURFACE, core.eglContext) == EGL_TRUE;
  return SDL_GL_MakeCurrent(core.hidden, core.sdlContext) == 0;
}

void Shutdown() {
  Core& core = State();
  if (!core.started || !Platform::User::IsVideoThread()) return;
  if (core.headless) {
    ReleaseHeadless(core);
  } else {
    ReleaseDesktop(core);
  }
  core.info = ContextInfo{};
  core.started = false;
}

bool IsSoftwareRasteriser(const char* glRenderer) {
  if (glRenderer == nullptr) return false;
  // Mesa's rasterisers name themselves so; a hardware driver built on LLVM
  // names LLVM too, so LLVM alone says nothing.
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (std::strstr(glRenderer, name) != nullptr) return true;
  }
  return false;
}

bool OffersDirect3D(Direct3DOffer offer) {
  if (offer == Direct3DOffer::Never) return false;
  if (!Start().started) return false;  // the start said why
  if (offer == Direct3DOffer::Always) return true;
  std::string renderer = GetGraphicsOptions().profile.renderer;
  if (renderer.empty()) {
    ContextInfo info;
    if (!Query(&info)) return false;
    renderer = info.renderer;
  }
  return !IsSoftwareRasteriser(renderer.c_str());
}

unsigned CompileShader(unsigned stage, const std::string& source, const std::string& what) {
  const GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "The GLSL program %s does not compile: %s\n", what.c_str(), log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

bool LinkProgram(unsigned program, unsigned vertex, unsigned pixel, const std::string& what) {
  glLinkProgram(program);
  glDetachShader(program, vertex);
  glDetachShader(program, pixel);
  glDeleteShader(vertex);
  glDeleteShader(pixel);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return true;
  char log[1024] = {};
  glGetProgramInfoLog(program, sizeof log, nullptr, log);
  std::fprintf(stderr, "The GLSL program %s does not link: %s\n", what.c_str(), log);
  glDeleteProgram(program);
  return false;
}

}  // namespace Platform::Gl

namespace Platform {

void SetForceNoGl(bool on) { Gl::State().forcedOff = on; }

bool GetForceNoGl() { return Gl::State().forcedOff; }

}  // namespace Platform
