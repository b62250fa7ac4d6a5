# Every target of ours compiles with the same warning set; the build is kept warning-free.
add_library(gts_warnings INTERFACE)
target_compile_options(gts_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(GTS_WARNINGS_AS_ERRORS)
  target_compile_options(gts_warnings INTERFACE -Werror)
endif()
