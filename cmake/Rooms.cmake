# The tree in rooms. A room is a folder (or a few files) of one job; it sees
# the rooms it names, all of them below it, and through them what they see.
# It links the libraries of the rooms it sees and nothing else, and the build
# stops on an #include of a room it does not see, on a room it sees but does
# not use, and on a file in no room (cmake/CheckRooms.cmake). The tool's rooms
# are declared beside their libraries, in tool/CMakeLists.txt.

# dravelin_declare_room(ROOM PATHS path... [SEES room...] [LIBRARY target]
#                       [TESTS path... SUPPORT room...])
# PATHS are relative to the source folder: folders end in /, and a file is in
# the room whose path matches it longest. LIBRARY is what a room that sees
# this one links; TESTS are the folders of its tests, which also see the
# rooms of their shared helpers, SUPPORT.
function(dravelin_declare_room room)
    cmake_parse_arguments(R "" "LIBRARY" "PATHS;SEES;TESTS;SUPPORT" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY DRAVELIN_ROOMS ${room})
    file(RELATIVE_PATH declared ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
    foreach(key PATHS SEES TESTS SUPPORT LIBRARY)
        set_property(GLOBAL PROPERTY DRAVELIN_ROOM_${key}_${room} ${R_${key}})
    endforeach()
    set_property(GLOBAL PROPERTY DRAVELIN_ROOM_DECLARED_${room} ${declared})
endfunction()

# The libraries of the rooms given, for a room that sees them to link.
function(dravelin_room_libraries out)
    set(libraries "")
    foreach(room ${ARGN})
        get_property(library GLOBAL PROPERTY DRAVELIN_ROOM_LIBRARY_${room})
        list(APPEND libraries ${library})
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# The effect, from the host's interface up to its entry points. Its rooms
# build into one library, so they are kept apart by their includes alone;
# what others take from them is headers.
dravelin_declare_room(pixel PATHS pixel/)
dravelin_declare_room(host PATHS host/)
dravelin_declare_room(params PATHS params/ SEES host)
dravelin_declare_room(render PATHS render/ SEES params host)
dravelin_declare_room(entry PATHS entry/ SEES render params host)
dravelin_declare_room(registration PATHS registration/ SEES entry host)

# The stand-in host, in the layers of minihost/CMakeLists.txt.
dravelin_declare_room(minihost/worlds LIBRARY minihost_worlds SEES pixel host PATHS
    minihost/Depth.h minihost/World.h minihost/World.cpp minihost/WorldAccess.h
    minihost/ZeroedBytes.h minihost/ZeroedBytes.cpp)
dravelin_declare_room(minihost/pool LIBRARY minihost_pool
    PATHS minihost/ThreadPool.h minihost/ThreadPool.cpp)
dravelin_declare_room(minihost/testing LIBRARY minihost_probe PATHS minihost/testing/ SEES host)
dravelin_declare_room(minihost/sampler LIBRARY minihost_sampler PATHS minihost/sampler/
    SEES minihost/worlds host)
dravelin_declare_room(minihost LIBRARY minihost PATHS minihost/
    SEES minihost/sampler minihost/testing minihost/pool minihost/worlds host
    TESTS minihost/tests/ SUPPORT tests/support)
# The effect's own settings as the stand-in host sets them.
dravelin_declare_room(minihost/effect LIBRARY minihost PATHS minihost/effect/
    SEES minihost params host)

# What the tests of the effect and of the stand-in host share: a stand-in
# host that loads the built effect, and the rows of settings a test adds.
dravelin_declare_room(tests/support PATHS tests/support/ SEES minihost/effect minihost)
# The effect through the stand-in host, its render path's pieces on their
# own, and the Windows DLL.
dravelin_declare_room(tests PATHS tests/ SEES tests/support minihost/testing entry)
dravelin_declare_room(tests/unit PATHS tests/unit/
    SEES tests/support minihost/effect minihost render params pixel host)
dravelin_declare_room(tests/windows PATHS tests/windows/ SEES tests/support registration entry)

# The hosts that carry the effect inside them, and what measures it.
dravelin_declare_room(frei0r PATHS frei0r/ SEES minihost/effect minihost entry pixel
    TESTS frei0r/tests/ SUPPORT tests/support)
dravelin_declare_room(fuzz PATHS fuzz/HostFuzz.cpp
    SEES minihost/testing minihost entry params host)
dravelin_declare_room(bench PATHS bench/ SEES tests/support minihost/effect minihost/testing minihost)
# These two see the tool's rooms, and are left out of a build without them.
dravelin_declare_room(fuzz/tool PATHS fuzz/ToolFuzz.cpp
    SEES tool/preview tool/commands tool/session tool/media tool/imageio tool/cli
         tool/base pixel)
dravelin_declare_room(bench/preview PATHS bench/PreviewBench.cpp
    SEES tool/preview tool/session tool/imageio tool/image tests/support)

# A folder whose rooms this build does not declare (the tool where it is not
# built): its files are not checked here.
function(dravelin_rooms_left_out path)
    set_property(GLOBAL APPEND PROPERTY DRAVELIN_ROOMS_LEFT_OUT ${path})
endfunction()

# The check, over the rooms declared by the end of the configuration: it runs
# before the rooms' libraries build and again whenever a source changes (a new
# file is seen at the next build, through CONFIGURE_DEPENDS).
function(dravelin_rooms_check)
    get_property(rooms GLOBAL PROPERTY DRAVELIN_ROOMS)
    set(kept "")
    set(unbuilt "")
    foreach(room ${rooms})
        get_property(sees GLOBAL PROPERTY DRAVELIN_ROOM_SEES_${room})
        set(missing "")
        foreach(seen ${sees})
            if(NOT seen IN_LIST rooms)
                set(missing ${seen})
            endif()
        endforeach()
        if(missing STREQUAL "")
            list(APPEND kept ${room})
        else()
            get_property(paths GLOBAL PROPERTY DRAVELIN_ROOM_PATHS_${room})
            list(APPEND unbuilt ${paths})
        endif()
    endforeach()
    get_property(left_out GLOBAL PROPERTY DRAVELIN_ROOMS_LEFT_OUT)
    list(APPEND unbuilt ${left_out})
    set(rules "set(ROOT ${PROJECT_SOURCE_DIR})\nset(ROOMS ${kept})\nset(UNBUILT ${unbuilt})\n")
    # Every folder of the tree but the builds', so that a new one must be in a
    # room too (a new top folder is seen at the next configuration).
    file(GLOB tops LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
    set(globs "")
    foreach(top ${tops})
        string(FIND "${PROJECT_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/${top}/" holds_build)
        if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${top} AND NOT top MATCHES "^(build|\\.)"
           AND NOT holds_build EQUAL 0)
            list(APPEND globs ${PROJECT_SOURCE_DIR}/${top}/*.h ${PROJECT_SOURCE_DIR}/${top}/*.cpp
                 ${PROJECT_SOURCE_DIR}/${top}/*.rc)
        endif()
    endforeach()
    set(targets "")
    foreach(room ${kept})
        foreach(key PATHS SEES TESTS SUPPORT DECLARED)
            get_property(value GLOBAL PROPERTY DRAVELIN_ROOM_${key}_${room})
            string(APPEND rules "set(${key}_${room} ${value})\n")
        endforeach()
        get_property(library GLOBAL PROPERTY DRAVELIN_ROOM_LIBRARY_${room})
        list(APPEND targets ${library})
    endforeach()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
    string(APPEND rules "set(FILES \"${files}\")\n")
    # Rewritten only when the table or the list of files changes.
    set(table ${PROJECT_BINARY_DIR}/Rooms.cmake)
    file(CONFIGURE OUTPUT ${table} CONTENT "${rules}")
    set(stamp ${PROJECT_BINARY_DIR}/rooms.checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DRULES=${table} -P ${PROJECT_SOURCE_DIR}/cmake/CheckRooms.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${files} ${table} ${PROJECT_SOURCE_DIR}/cmake/CheckRooms.cmake
        COMMENT "Checking that each room includes only the rooms below it"
        VERBATIM)
    add_custom_target(dravelin_rooms_check DEPENDS ${stamp})
    # Everything else is built on these.
    list(APPEND targets dravelin_effect_objects)
    list(REMOVE_DUPLICATES targets)
    foreach(target ${targets})
        if(TARGET ${target})
            add_dependencies(${target} dravelin_rooms_check)
        endif()
    endforeach()
endfunction()
