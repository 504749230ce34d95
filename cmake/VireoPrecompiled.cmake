# Precompiled headers: Qt, FFmpeg and GoogleTest headers are parsed once per target instead of once
# per source file, which is most of the compile time of this project. Turn them off with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON.
#
# vireo_precompile(<target> <kind>...) with kinds: core (QtCore), widgets (QtWidgets and QtGui),
# test (GoogleTest).
function(vireo_precompile target)
  set(headers <QtCore/QtCore>)
  if("widgets" IN_LIST ARGN)
    list(APPEND headers <QtWidgets/QtWidgets>)
  endif()
  if("test" IN_LIST ARGN)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
