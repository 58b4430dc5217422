# Debian packages the runner links. Each area adds its own here.

# GPU stand-in and window: SDL2, EGL and OpenGL (libglvnd's libOpenGL).
# SDL2 also shows the runner's message boxes.
pkg_check_modules(TAVRINE_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(TAVRINE_EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(TAVRINE_OPENGL REQUIRED IMPORTED_TARGET opengl)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_SDL2 PkgConfig::TAVRINE_EGL PkgConfig::TAVRINE_OPENGL)
# Xlib: a full-screen window placed by the program itself on an X server without a window manager.
pkg_check_modules(TAVRINE_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_X11)

# PNG images of texture blocks (decoding, and encoding of the built-in image blocks).
pkg_check_modules(TAVRINE_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_PNG)

# zlib: inflation of byte streams (src/io/Stream.cpp).
find_package(ZLIB REQUIRED)
target_link_libraries(tavrine_runtime PUBLIC ZLIB::ZLIB)

# Ogg Vorbis decoding of sounds, whole or streamed (src/audio).
pkg_check_modules(TAVRINE_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_VORBISFILE)

# json-c: the JSON document model and parser (src/io/Json.cpp).
pkg_check_modules(TAVRINE_JSONC REQUIRED IMPORTED_TARGET json-c)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_JSONC)
# libzip: archive extraction (src/io/Zip.cpp). Its headers only: the extraction opens libzip at its first use (see
# Zip.cpp), so neither it nor the libraries it needs (libcrypto, bzip2) are loaded at start-up. The target is
# global: the archive tests and the fuzz seeds, which write archives with libzip itself, link it.
pkg_check_modules(TAVRINE_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
target_include_directories(tavrine_runtime PRIVATE ${TAVRINE_LIBZIP_INCLUDE_DIRS})

# JPEG and GIF images of sprites added from files; FreeType for the fonts.
pkg_check_modules(TAVRINE_JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(GIF REQUIRED)
pkg_check_modules(TAVRINE_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_JPEG GIF::GIF PkgConfig::TAVRINE_FREETYPE)

# HTTP transfers of the HTTP client (src/platform/http).
# Its headers only: the transport opens libcurl at the first transfer (see HttpTransport.cpp), so neither it nor the
# libraries it needs are loaded at start-up.
pkg_check_modules(TAVRINE_CURL REQUIRED IMPORTED_TARGET libcurl)
target_include_directories(tavrine_runtime PRIVATE ${TAVRINE_CURL_INCLUDE_DIRS})

# PCRE 8.x (8-bit library, not in UTF-8 mode): the regular expressions of the RegExp object and of the String
# pattern members (src/objectmodel).
pkg_check_modules(TAVRINE_PCRE REQUIRED IMPORTED_TARGET libpcre)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_PCRE)

# utf8proc: the simple case mappings of the string built-ins.
pkg_check_modules(TAVRINE_UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
target_link_libraries(tavrine_runtime PUBLIC PkgConfig::TAVRINE_UTF8PROC)

# Box2D 2.4: rigid bodies, fixtures, joints and contacts of the physics world (src/physics).
find_package(box2d CONFIG REQUIRED)
target_link_libraries(tavrine_runtime PUBLIC box2d::box2d)

# The desktop's dialogs (src/platform/dialogs): GTK 3 is opened by name at the first dialog, never linked, so the
# program starts where it is missing (scripts/setup installs its run-time package, libgtk-3-0); the few functions
# called are declared there. Its X connection's error handlers are arranged with Xlib (linked above).
