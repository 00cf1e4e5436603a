# cmake -DWORK=folder -P CheckRoomsTest.cmake
# The rooms check on a small tree of two rooms, low below high: a tree that
# keeps the arrows passes, and each fault fails it with its one line.
cmake_minimum_required(VERSION 3.25)
set(check ${CMAKE_CURRENT_LIST_DIR}/../CheckRooms.cmake)
set(failed 0)

# run_case(NAME EXPECT "line" | PASS, then FILES path text ... [SEES_low room] [SEES_high room])
function(run_case name)
    cmake_parse_arguments(C "PASS" "EXPECT" "FILES;SEES_low;SEES_high" ${ARGN})
    set(root ${WORK}/${name})
    file(REMOVE_RECURSE ${root})
    set(files "")
    set(pairs ${C_FILES})
    while(pairs)
        list(POP_FRONT pairs path text)
        file(WRITE ${root}/${path} "${text}\n")
        list(APPEND files ${root}/${path})
    endwhile()
    file(WRITE ${root}/Rules.cmake
         "set(ROOT ${root})\nset(ROOMS low high)\n"
         "set(PATHS_low low/)\nset(SEES_low ${C_SEES_low})\nset(DECLARED_low Rules)\n"
         "set(PATHS_high high/)\nset(SEES_high ${C_SEES_high})\nset(DECLARED_high Rules)\n"
         "set(TESTS_high tests/high/)\nset(SUPPORT_high )\n"
         "set(FILES \"${files}\")\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${root}/Rules.cmake -P ${check}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(C_PASS)
        set(good FALSE)
        if(rc EQUAL 0)
            set(good TRUE)
        endif()
    else()
        string(FIND "${out}" "${C_EXPECT}\n" at)
        set(good FALSE)
        if(NOT rc EQUAL 0 AND at GREATER_EQUAL 0)
            set(good TRUE)
        endif()
    endif()
    if(NOT good)
        message("${name}: the check said (exit ${rc}):\n${out}")
        set(failed 1 PARENT_SCOPE)
    endif()
endfunction()

set(low_h low/Low.h "#pragma once")
set(high_h high/High.h "#pragma once\n#include \"low/Low.h\"")
run_case(arrows_kept PASS SEES_high low FILES ${low_h} ${high_h}
    tests/high/HighTest.cpp "#include \"high/High.h\"\n#include \"low/Low.h\"")
run_case(include_up SEES_high low FILES ${low_h} ${high_h}
    low/Bad.cpp "#include <vector>\n\n#include \"high/High.h\""
    EXPECT "low/Bad.cpp:3: #include \"high/High.h\" is against the arrows: the low room may see only no other room (Rules)")
run_case(include_of_no_room SEES_high low FILES ${low_h} ${high_h}
    high/Odd.cpp "#include \"elsewhere/Odd.h\""
    EXPECT "high/Odd.cpp:1: #include \"elsewhere/Odd.h\" is in no room")
run_case(seen_unused SEES_high low FILES ${low_h} high/High.h "#pragma once"
    EXPECT "Rules: the high room sees low but includes nothing of it: take low out of what it sees")
run_case(rooms_see_each_other SEES_low high SEES_high low FILES ${high_h}
    low/Low.h "#include \"high/High.h\""
    EXPECT "Rules: the low room sees itself through high: the arrows between rooms run one way")
run_case(file_in_no_room SEES_high low FILES ${low_h} ${high_h} stray/Stray.h "#pragma once"
    EXPECT "stray/Stray.h: in no room (the rooms are in cmake/Rooms.cmake and tool/CMakeLists.txt)")

if(failed)
    message(FATAL_ERROR "the rooms check did not judge its cases as it should")
endif()
