# The protections the program is built with, as a distribution builds its own packages. The
# program reads pages written by strangers, so a memory fault in it should end the process, not
# run someone's code.
#
# Linux: the flags of `dpkg-buildflags` with hardening=+all, asked of the tool itself where it
# is installed so that they follow Debian's (or Ubuntu's) choices: stack protector (strong),
# _FORTIFY_SOURCE with format-string checks, full RELRO with immediate binding, PIE (the
# compiler's default there). Without the tool, the same flags written out. Control-flow
# protection (-fcf-protection) is added where the compiler has it and the tool did not give it.
# The optimisation and debug flags stay those of the build type; _FORTIFY_SOURCE is left out of
# the Debug build, which does not optimise (glibc warns and fortifies nothing there).
# The sanitizer and fuzz builds keep their own instrumentation and take none of this.
#
# Windows (mingw-w64): ASLR with high entropy and DEP are the linker's defaults (the Windows
# build script checks every shipped file for them). The stack protector is added here, its
# run-time support (libssp) linked statically after every library of the link so that each
# finds it (the compiler is not asked to link the DLL it would otherwise add), and the source
# folder's name is kept out of the binary as on Linux.
option(TUNEKITE_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT TUNEKITE_HARDENING OR TUNEKITE_SANITIZE OR TUNEKITE_FUZZ OR TUNEKITE_TSAN)
  return()
endif()

include(CheckCXXCompilerFlag)

if(MINGW)
  add_compile_options(-fstack-protector-strong -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  string(APPEND CMAKE_C_STANDARD_LIBRARIES " -l:libssp.a")
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -l:libssp.a")
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
function(tk_buildflags out name fallback)
  if(DPKG_BUILDFLAGS)
    # Run in the source folder: the tool maps that folder to "." in debug information and
    # __FILE__ (-ffile-prefix-map), so the binary does not depend on where it was built.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${name}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  else()
    set(flags "${fallback}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The build type decides optimisation and debug information.
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

set(compile "-fstack-protector-strong -Wformat -Werror=format-security -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
tk_buildflags(cflags CFLAGS "${compile}")
tk_buildflags(cxxflags CXXFLAGS "${compile}")
tk_buildflags(cppflags CPPFLAGS "-Wdate-time -D_FORTIFY_SOURCE=2")
tk_buildflags(ldflags LDFLAGS "-Wl,-z,relro -Wl,-z,now")

# A build folder outside the sources gets a fixed name in the binary too.
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" binary_inside)
if(NOT binary_inside)
  list(APPEND cflags "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
  list(APPEND cxxflags "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()

if(NOT cxxflags MATCHES "-fcf-protection")
  check_cxx_compiler_flag(-fcf-protection TK_HAVE_CF_PROTECTION)
  if(TK_HAVE_CF_PROTECTION)
    list(APPEND cflags -fcf-protection)
    list(APPEND cxxflags -fcf-protection)
  endif()
endif()

foreach(flag IN LISTS cppflags)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
  else()
    add_compile_options(${flag})
  endif()
endforeach()
foreach(flag IN LISTS cflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:C>:${flag}>")
endforeach()
foreach(flag IN LISTS cxxflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
endforeach()
add_link_options(${ldflags})
