# Run by cpack once it made the Debian package (CPACK_POST_BUILD_SCRIPTS). Makes the package
# again from the same files with dpkg-deb, so that the same sources give the same bytes wherever
# and whenever they are built, and writes SHA256SUMS beside it.
#
# CPack stamps the archive members, the gzip headers and every folder with the moment it ran.
# Here every file takes the time SOURCE_DATE_EPOCH names (the last commit's when it is unset,
# else the newest changelog entry's: cmake/SourceDateEpoch.cmake), and dpkg-deb, which
# honours that variable too, writes the members in sorted order, owned by root, compressed
# with gzip (deterministic, without a time stamp in its header).
set(sums "")
set(debs ${CPACK_PACKAGE_FILES})
list(FILTER debs INCLUDE REGEX "\\.deb$")
if(NOT debs)
  return()
endif()

include(${CPACK_TK_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
tk_source_date_epoch(epoch ${CPACK_TK_SOURCE_DIR})

find_program(DPKG_DEB dpkg-deb)
foreach(deb IN LISTS debs)
  if(DPKG_DEB)
    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    # Unpacked here, under whatever umask the caller has: the modes are set again as Debian's
    # packaging sets them (dh_fixperms), which are also those the install rules give.
    execute_process(COMMAND find ${tree} ( -type d -o -perm /u+x ) -exec chmod 0755 {} +
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find ${tree} -type f ! -perm /u+x -exec chmod 0644 {} +
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find ${tree} -exec touch -h -d @${epoch} {} +
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                            ${DPKG_DEB} --root-owner-group -Zgzip -z9 --build ${tree} ${deb}.new
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${deb}.new ${deb})
    file(REMOVE_RECURSE ${tree})
  else()
    message(WARNING "dpkg-deb not found: ${deb} is left as CPack made it, with this moment's time stamps")
  endif()
  get_filename_component(name ${deb} NAME)
  file(SHA256 ${deb} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
# cpack copies the packages from its working folder into this one once this script ends.
if(NOT CPACK_OUTPUT_FILE_PREFIX)
  set(CPACK_OUTPUT_FILE_PREFIX ${CPACK_PACKAGE_DIRECTORY})
endif()
file(WRITE ${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS.new "${sums}")
file(RENAME ${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS.new ${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS)
