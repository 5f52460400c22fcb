# The Qt-free platform layer's tests (scripts/test-windows.sh): built into single .exe files
# that need nothing from the compiler at run time, and run through Wine (add_test puts it in
# front). The program itself links the runtime as DLLs, so Qt (LGPL) is shipped as it was built.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
