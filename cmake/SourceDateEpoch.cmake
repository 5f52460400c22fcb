# tk_source_date_epoch(<out-var> <source-dir>)
# The moment the sources stand for, in seconds since 1970: SOURCE_DATE_EPOCH when it is set,
# else the last commit's time, else (sources without their history) the newest changelog
# entry's. The package's file times and the manual page's date both come from here, so the same
# sources give the same bytes wherever and whenever they are built.
function(tk_source_date_epoch out source_dir)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    find_program(GIT git)
    if(GIT)
      execute_process(COMMAND ${GIT} -C ${source_dir} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE git_failed ERROR_QUIET)
      if(git_failed)
        set(epoch "")
      endif()
    endif()
  endif()
  if(epoch STREQUAL "")
    file(STRINGS ${source_dir}/packaging/changelog signature REGEX "^ -- " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" stamp "${signature}")
    execute_process(COMMAND date -u -d "${stamp}" +%s OUTPUT_VARIABLE epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()
