# Precompiled headers for the app: the Qt headers nearly every file of it
# parses. Compiled once, in a small target of its own, and reused by every app
# target (their compile flags are the same, which GCC checks; a mismatch only
# falls back to parsing). Measured per file, this takes about a quarter off
# compiling the app; for the engine and the core, whose time goes to code
# generation, a precompiled standard library or GoogleTest saved little.
option(VELMORA_PCH "Precompile the Qt headers the app's files share" ON)

set(VELMORA_PCH_APP <algorithm> <functional> <memory> <optional> <string> <vector>
  <QApplication> <QHBoxLayout> <QLabel> <QObject> <QPointer> <QPushButton> <QString> <QTimer>
  <QVBoxLayout> <QWidget>)
set(VELMORA_PCH_APP_TEST ${VELMORA_PCH_APP} <QTest> <QSignalSpy> <gmock/gmock.h> <gtest/gtest.h>)

# velmora_pch_source(NAME target LIBS libraries... HEADERS headers...)
function(velmora_pch_source)
  cmake_parse_arguments(P "" "NAME" "LIBS;HEADERS" ${ARGN})
  if(NOT VELMORA_PCH)
    return()
  endif()
  add_library(${P_NAME} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp)
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
  target_precompile_headers(${P_NAME} PRIVATE ${P_HEADERS})
endfunction()

# velmora_use_pch(target source): `target` reuses the headers `source` compiled.
function(velmora_use_pch target source)
  if(VELMORA_PCH)
    target_precompile_headers(${target} REUSE_FROM ${source})
  endif()
endfunction()
