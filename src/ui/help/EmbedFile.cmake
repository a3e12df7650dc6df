# Writes OUTPUT, a C++ source defining kHelpPage and kHelpPageSize with the bytes of INPUT.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT} "// Generated from index.htm; do not edit.\n#include \"ui/HelpPage.h\"\n"
     "const unsigned char kHelpPage[] = {${bytes}};\nconst size_t kHelpPageSize = ${size};\n")
