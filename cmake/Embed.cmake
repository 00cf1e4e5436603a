# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DHEADER=H -DNAME=N -P Embed.cmake
# Writes a C++ file defining N (the bytes of INPUT, then a zero) and N##Size
# as declared in the header H, so the binary carries the file itself.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
    "#include \"${HEADER}\"\n\nnamespace dravelin::tool {\n\n"
    "const unsigned char ${NAME}[] = {\n${bytes}0};\n"
    "const unsigned long ${NAME}Size = ${size};\n\n}  // namespace dravelin::tool\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
