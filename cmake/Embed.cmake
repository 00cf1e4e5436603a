# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DHEADER=H -DNAME=N [-DSCRIPT=FILE.js] -P Embed.cmake
# Writes a C++ file defining N (the bytes of INPUT, then a zero) and N##Size
# as declared in the header H, so the binary carries the file itself. With
# SCRIPT, INPUT's line <script src="SCRIPT's name"></script> becomes that
# script inline, so that pages share one script and are still served whole.
if(DEFINED SCRIPT)
    file(READ "${INPUT}" text)
    file(READ "${SCRIPT}" script)
    get_filename_component(script_name "${SCRIPT}" NAME)
    set(tag "<script src=\"${script_name}\"></script>")
    string(FIND "${text}" "${tag}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${INPUT} has no ${tag}")
    endif()
    string(REPLACE "${tag}" "<script>\n${script}</script>" text "${text}")
    string(HEX "${text}" hex)
else()
    file(READ "${INPUT}" hex HEX)
endif()
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
    "#include \"${HEADER}\"\n\nnamespace dravelin::tool {\n\n"
    "const unsigned char ${NAME}[] = {\n${bytes}0};\n"
    "const unsigned long ${NAME}Size = ${size};\n\n}  // namespace dravelin::tool\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
