# The property-list resource of Dravelin.aex: registration/PiplGen.cpp writes
# the bytes that registration/Pipl.h encodes from the effect's identity, and
# the resource compiler embeds them. In a cross build the generator is built
# with the build machine's own compiler, so nothing cross-compiled has to run.
set(DRAVELIN_PIPL_DIR ${PROJECT_BINARY_DIR}/pipl)
set(DRAVELIN_PIPL_FILE ${DRAVELIN_PIPL_DIR}/Dravelin.pipl)
set(DRAVELIN_PIPL_INPUTS
    ${PROJECT_SOURCE_DIR}/registration/PiplGen.cpp
    ${PROJECT_SOURCE_DIR}/registration/Pipl.h
    ${PROJECT_SOURCE_DIR}/entry/Identity.h
    ${PROJECT_BINARY_DIR}/generated/entry/Version.h)

if(CMAKE_CROSSCOMPILING)
    find_program(DRAVELIN_BUILD_CXX NAMES c++ g++ clang++
                 DOC "C++20 compiler of the build machine, for build tools")
    if(NOT DRAVELIN_BUILD_CXX)
        message(FATAL_ERROR "no C++ compiler for the build machine (set DRAVELIN_BUILD_CXX)")
    endif()
    set(DRAVELIN_PIPL_GEN ${DRAVELIN_PIPL_DIR}/dravelin_pipl_gen)
    set(DRAVELIN_BUILD_CXX_FLAGS -std=c++20 -Wall -Wextra -Wshadow)
    if(DRAVELIN_WERROR)
        list(APPEND DRAVELIN_BUILD_CXX_FLAGS -Werror)
    endif()
    add_custom_command(
        OUTPUT ${DRAVELIN_PIPL_GEN}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${DRAVELIN_PIPL_DIR}
        COMMAND ${DRAVELIN_BUILD_CXX} ${DRAVELIN_BUILD_CXX_FLAGS} -I${PROJECT_SOURCE_DIR}
                -I${PROJECT_BINARY_DIR}/generated
                ${PROJECT_SOURCE_DIR}/registration/PiplGen.cpp -o ${DRAVELIN_PIPL_GEN}
        DEPENDS ${DRAVELIN_PIPL_INPUTS}
        COMMENT "Building the property-list generator for the build machine"
        VERBATIM)
else()
    add_executable(dravelin_pipl_gen ${PROJECT_SOURCE_DIR}/registration/PiplGen.cpp)
    target_include_directories(dravelin_pipl_gen PRIVATE ${PROJECT_SOURCE_DIR})
    set(DRAVELIN_PIPL_GEN dravelin_pipl_gen)
endif()

add_custom_command(
    OUTPUT ${DRAVELIN_PIPL_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DRAVELIN_PIPL_DIR}
    COMMAND ${DRAVELIN_PIPL_GEN} ${DRAVELIN_PIPL_FILE}
    DEPENDS ${DRAVELIN_PIPL_GEN} ${DRAVELIN_PIPL_INPUTS}
    COMMENT "Generating the property list Dravelin.pipl"
    VERBATIM)

enable_language(RC)
set(DRAVELIN_RC ${PROJECT_SOURCE_DIR}/registration/Dravelin.rc)
set_source_files_properties(${DRAVELIN_RC} PROPERTIES OBJECT_DEPENDS ${DRAVELIN_PIPL_FILE})
target_sources(dravelin_effect PRIVATE ${DRAVELIN_RC})
# windres looks for the data file in the include directories.
target_include_directories(dravelin_effect PRIVATE ${DRAVELIN_PIPL_DIR})
