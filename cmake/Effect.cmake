# The effect: the same sources make the Linux shared library and Dravelin.aex.
# Only the standard library is used.
set(DRAVELIN_EFFECT_SOURCES
    ${PROJECT_SOURCE_DIR}/host/SuiteHolder.cpp
    ${PROJECT_SOURCE_DIR}/entry/About.cpp
    ${PROJECT_SOURCE_DIR}/entry/GlobalSetup.cpp
    ${PROJECT_SOURCE_DIR}/entry/MainEntry.cpp
    ${PROJECT_SOURCE_DIR}/params/ParamsSetup.cpp
    ${PROJECT_SOURCE_DIR}/params/ParamReadout.cpp
    ${PROJECT_SOURCE_DIR}/registration/PluginData.cpp
    ${PROJECT_SOURCE_DIR}/render/WipeGeometry.cpp
    ${PROJECT_SOURCE_DIR}/render/FloatSampler.cpp
    ${PROJECT_SOURCE_DIR}/render/Kernels.cpp
    ${PROJECT_SOURCE_DIR}/render/RenderDriver.cpp)

# Object library: linked into the shared library, and into hosts that carry
# the effect inside them (frei0r plug-ins, fuzz targets).
add_library(dravelin_effect_objects OBJECT ${DRAVELIN_EFFECT_SOURCES})
target_include_directories(dravelin_effect_objects PUBLIC ${PROJECT_SOURCE_DIR})

add_library(dravelin_effect SHARED $<TARGET_OBJECTS:dravelin_effect_objects>)
target_include_directories(dravelin_effect PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(dravelin_effect PROPERTIES OUTPUT_NAME Dravelin PREFIX "")
if(WIN32)
    set_target_properties(dravelin_effect PROPERTIES SUFFIX ".aex")
    include(${CMAKE_CURRENT_LIST_DIR}/Pipl.cmake)
elseif(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    # A sanitized library takes the sanitizer runtime from the executable
    # that loads it, so its symbols stay undefined at link time.
    target_link_options(dravelin_effect PRIVATE -Wl,--no-undefined)
endif()

# Where an install puts the effect library. The tool looks for it there,
# relative to its own folder, so an install can be moved as a whole.
set(DRAVELIN_EFFECT_INSTALL_DIR lib/dravelin)
if(NOT WIN32)
    install(TARGETS dravelin_effect LIBRARY DESTINATION ${DRAVELIN_EFFECT_INSTALL_DIR} COMPONENT tool)
endif()
