# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DHEADER=H -DNAME=N [-DSCRIPT=F.js] [-DSTYLE=F.css]
#       -P Embed.cmake
# Writes a C++ file defining N (the bytes of INPUT, then a zero) and N##Size
# as declared in the header H, so the binary carries the file itself. A page
# that names SCRIPT in <script src="F.js"></script> or STYLE in
# <link rel="stylesheet" href="F.css"> gets that file inline there, so that
# pages share them and each is still served whole.
file(READ "${INPUT}" text)
function(inline file tag open close)
    file(READ "${file}" content)
    string(FIND "${text}" "${tag}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${INPUT} has no ${tag}")
    endif()
    string(REPLACE "${tag}" "${open}\n${content}${close}" joined "${text}")
    set(text "${joined}" PARENT_SCOPE)
endfunction()
if(DEFINED SCRIPT)
    get_filename_component(name "${SCRIPT}" NAME)
    inline("${SCRIPT}" "<script src=\"${name}\"></script>" "<script>" "</script>")
endif()
if(DEFINED STYLE)
    get_filename_component(name "${STYLE}" NAME)
    inline("${STYLE}" "<link rel=\"stylesheet\" href=\"${name}\">" "<style>" "</style>")
endif()
string(HEX "${text}" hex)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
    "#include \"${HEADER}\"\n\nnamespace dravelin::tool {\n\n"
    "const unsigned char ${NAME}[] = {\n${bytes}0};\n"
    "const unsigned long ${NAME}Size = ${size};\n\n}  // namespace dravelin::tool\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
