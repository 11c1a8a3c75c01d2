# The Windows build (scripts/build-windows): MinGW-w64 with the dependencies scripts/windows-deps
# cross-built from Debian's sources.

# Wide-character Win32 calls throughout; windows.h without min/max macros or rarely used parts.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
# GMime is a static library: its own dependencies (GLib's import libraries, iconv, zlib) come from
# its package file's private part.
set(PKG_CONFIG_ARGN --static)
# The MinGW runtime's DLLs, which the program's folder ships and Wine finds through WINEPATH.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE BL_MINGW_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE BL_MINGW_WINPTHREAD OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(BL_MINGW_GCC_DLL_DIR "${BL_MINGW_LIBSTDCXX}" DIRECTORY)
get_filename_component(BL_MINGW_DLL_DIR "${BL_MINGW_WINPTHREAD}" DIRECTORY)
