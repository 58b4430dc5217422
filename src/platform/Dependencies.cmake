# Debian packages the runner links. Each area adds its own here.

# zlib: inflation of byte streams (src/io/Stream.cpp).
find_package(ZLIB REQUIRED)
target_link_libraries(tavrine_runtime PUBLIC ZLIB::ZLIB)
